#pragma once

#include "Inspecting/InspectorInformation.h"
#include "Inspecting/InspectorSelectionSummer.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vf {

class ArchiveCache;
class CopyProviders;
class InspectorCard;
class InspectorRows;
class UserDefaults;

// What the Information rows need of the inspector they are in.
class InspectorInformationHost {
public:
    // A click on a Where row: shows `folder` with `item` selected.
    virtual void showFolder(const URL& folder, const URL& item) = 0;

protected:
    ~InspectorInformationHost() = default;
};

// The words under the inspector's picture: the title and subtitle, the Information rows of one
// item or the count and summed sizes of several, and the Media rows the Media card fills, each
// set of rows in its collapsible card once the cards are made. Main thread.
class InspectorInformationSection final : public QObject {
    Q_OBJECT
public:
    // Adds its labels and rows to `column`, the layout of `parent`; the host must outlive this.
    InspectorInformationSection(InspectorInformationHost& host, InspectorSelectionSummer::Read readSelectionSizes,
                                QVBoxLayout& column, QWidget* parent);
    ~InspectorInformationSection() override;

    QLabel* title() const noexcept { return m_title; }
    QLabel* subtitle() const noexcept { return m_subtitle; }
    InspectorRows* rows() const noexcept { return m_rows; }
    InspectorCard* card() const noexcept { return m_card; }
    InspectorRows* mediaRows() const noexcept { return m_mediaRows; }
    InspectorCard* mediaCard() const noexcept { return m_mediaCard; }
    // The Information card, or its rows before the cards are made: what stands in the column.
    QWidget* holder() const;

    // Puts the Information and Media rows in cards that keep their collapsed state in `defaults`,
    // which must outlive this. Only the first call makes them.
    void makeCards(UserDefaults& defaults);
    void setInformationVisible(bool visible);
    void setMediaVisible(bool visible);
    // Whether the Information rows are up within `view`.
    bool isShowingInformation(const QWidget* view) const;
    static QString partialExplanation();

    // One item's title, subtitle and rows; `name` stands for its title when given. Returns where
    // the Dimensions row belongs, none when the item is not media.
    std::optional<std::size_t> showItem(const FileEntry& item, const InspectorInformation::FolderSizeLookup& folderSize,
                                        const InspectorInformation::CanMeasure& canMeasure,
                                        const InspectorInformation::Lookups& lookups,
                                        const InspectorInformation::Media& media, const std::optional<QString>& name);
    // Several items: their count, and what their sizes add up to as far as they are known. The
    // same items again keep their last totals up while they are summed anew.
    void showSelection(const std::vector<FileEntry>& items, bool sameItems,
                       const InspectorInformation::FolderSizeLookup& folderSize,
                       const InspectorInformation::CanMeasure& canMeasure, const CopyProviders& copies,
                       const ArchiveCache* archives);
    // Nothing is shown: no title, no rows.
    void clear();
    // A summing of what was shown before never reaches the rows.
    void stopSumming();
    bool isSumming() const { return m_summer->isRunning(); }

private:
    void showRows(const std::vector<InspectorRowText>& rows);
    QWidget* whereValue(const InspectorWhere& where);
    void showSelectionSizes(const InspectorSelectionSizes& sizes, std::size_t count);

    InspectorInformationHost& m_host;
    QWidget* m_parent;
    QLabel* m_title;
    QLabel* m_subtitle;
    InspectorRows* m_rows;
    InspectorRows* m_mediaRows;
    InspectorCard* m_card = nullptr;
    InspectorCard* m_mediaCard = nullptr;
    InspectorSelectionSummer* m_summer;
};

} // namespace vf
