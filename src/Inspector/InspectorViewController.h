#pragma once

#include "Copies/CopyProviders.h"
#include "Inspecting/InspectorInformation.h"
#include "Inspecting/InspectorMediaDetails.h"
#include "Inspecting/InspectorSelectionSummer.h"
#include "Inspector/InspectorPreviewBox.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QUrl;

namespace vf {

class Clipboard;
class AlertWindow;
class ArchiveCache;
class FlippedView;
class InfoEditor;
class InspectorCard;
class InspectorDeveloperCards;
class InspectorDeveloperWiring;
class InspectorEditingCards;
class InspectorInformationSection;
class InspectorMediaCard;
class InspectorRows;
class InspectorTagsCard;
class InspectorViewHost;
class NotificationCenter;
class QuickLookPreviewView;
class SummaryView;
class TagStore;
class UndoManager;
class UserDefaults;
struct Notification;

// The inspector column of a browser window: the compact card of one item (the folder shown when
// nothing is selected), or the count and total size of several. It hosts one collaborator per
// part of the column and tells each what is shown. Main thread only.
class InspectorViewController final : public QWidget {
    Q_OBJECT
public:
    using FolderSizeLookup = InspectorInformation::FolderSizeLookup;
    using CanMeasure = InspectorInformation::CanMeasure;
    using PreviewScheduler = InspectorPreviewBox::Scheduler;
    static constexpr int richBoxHeight = InspectorPreviewBox::richBoxHeight;

    explicit InspectorViewController(QWidget* parent = nullptr,
                                     PreviewScheduler scheduler = InspectorPreviewBox::delayedScheduler(),
                                     InspectorSelectionSummer::Read readSelectionSizes = &InspectorSelectionSizes::read);
    ~InspectorViewController() override;

    // Set by the window before every show: showing a folder with an item selected, opening a
    // folder, opening a container's files.
    std::function<void(const URL& folder, const URL& item)> onShowFolder;
    std::function<void(const URL& url)> onOpenFolder;
    std::function<void(const QString& container)> onOpenContainer;
    // Whether an item is a placeholder of a server or container copy; such an item shows its icon.
    std::function<bool(const FileEntry& entry)> isPlaceholder;
    // The icon the box shows for an item; by default the desktop's icon for its path.
    std::function<QIcon(const FileEntry& entry)> iconFor;
    // Where items lie (server and container copies, opened archives) for the title and rows.
    InspectorInformation::Lookups lookups;

    // Makes the cards, which keep their collapsed state in `defaults`; it must outlive this.
    void setDefaults(UserDefaults& defaults);
    // Where items lie, for the sums of several items and the Tags card; until then, in no copy.
    // The archives must outlive this.
    void setCopies(const CopyProviders& copies, const ArchiveCache* archives);
    // Makes the Tags card over the store, which must outlive this; its "VellFilesTagsChanged"
    // shows the shown items' tags again. Changes are undone with the window's undo manager, and
    // a failed one is shown on the window `errorWindow` gives.
    void setTags(TagStore& tags, UserDefaults& defaults, std::function<UndoManager*()> undoManager,
                 std::function<std::shared_ptr<AlertWindow>()> errorWindow);
    // Makes the Comments, Open With and Sharing & Permissions cards of one item; their
    // confirmations are shown on the window `alertWindow` gives.
    void setEditor(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow);
    InfoEditor* infoEditor() const noexcept;
    InspectorCard* commentsCard() const noexcept;
    InspectorCard* openWithCard() const noexcept;
    InspectorCard* permissionsCard() const noexcept;
    // Redraws the icons when "VellFilesIconsLoaded" names a shown item.
    void observeIcons(NotificationCenter& center);

    // Makes the rich preview of an item, none for the compact card; the preview calls `fallback`
    // when it later finds it cannot show the file. Unset, every item gets the compact card.
    using MakePreview = InspectorPreviewBox::MakePreview;
    MakePreview makePreview;
    // Gives the inspector its Media card, whose facts `read` gives; a photo's position is copied to
    // `clipboard` (which must outlive this) and its map link handed to `openMap`.
    void setMediaReader(CopyProviders copies, InspectorMediaDetails::Read read, Clipboard& clipboard,
                        std::function<void(const QUrl&)> openMap);

    // Gives the inspector its container, Compose and project cards.
    void setDeveloperCards(std::unique_ptr<InspectorDeveloperCards> cards);
    // Follows the container engine ("VellFilesContainersChanged") and fetched files of
    // container copies ("VellFilesContainerFilesFetched").
    void observeDeveloperChanges(NotificationCenter& center);
    // The window hands over "VellFilesGitStatusDidChange": the project card's git facts follow.
    void gitStatusChanged(const Notification& notification);
    SummaryView* summary() const;
    InspectorDeveloperWiring* developer() const noexcept { return m_developer; }

    // The pane's selected entries in order; `folder` is the entry of the folder it shows, none
    // for other contents, and `folderName` the name the window gives it. Neither function is kept.
    void show(const std::vector<FileEntry>& entries, const std::optional<FileEntry>& folder,
              const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
              const std::optional<QString>& folderName = std::nullopt);
    using QWidget::show;
    void stopPreviewing();

    // What is shown, for the window and tests.
    const std::vector<URL>& shownURLs() const noexcept { return m_shownURLs; }
    QuickLookPreviewView* preview() const noexcept;
    QString titleText() const;
    QString subtitleText() const;
    QLabel* iconView() const noexcept;
    QScrollArea* scrollView() const noexcept { return m_scroll; }
    FlippedView* column() const noexcept { return m_column; }
    InspectorRows* informationRows() const noexcept;
    InspectorCard* informationCard() const noexcept;
    // Whether the Information rows are up.
    bool isShowingInformation() const;
    // The picture box's collaborator, the box and its rich preview.
    InspectorPreviewBox* pictureBox() const noexcept { return m_box.get(); }
    QWidget* previewBox() const noexcept;
    QWidget* richPreview() const noexcept;
    // The Media card's collaborator (none until a reader is given), its rows and its card.
    InspectorMediaCard* media() const noexcept { return m_media.get(); }
    InspectorRows* mediaRows() const noexcept;
    InspectorCard* mediaCard() const noexcept;
    // Whether the sizes of several items are being summed.
    bool isSumming() const;
    InspectorTagsCard* tagsCard() const noexcept { return m_tags.get(); }

private:
    void showNothing();
    void showSingleItem(const FileEntry& item, const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                        const std::optional<QString>& name);

    // First, so it goes last: the collaborators may still ask it as they go.
    std::unique_ptr<InspectorViewHost> m_host;
    QScrollArea* m_scroll;
    FlippedView* m_column;
    std::unique_ptr<InspectorPreviewBox> m_box;
    std::unique_ptr<InspectorInformationSection> m_information;
    std::vector<URL> m_shownURLs;
    std::optional<QString> m_shownName;
    std::unique_ptr<InspectorMediaCard> m_media;
    CopyProviders m_copies;
    const ArchiveCache* m_archives = nullptr;
    std::unique_ptr<InspectorTagsCard> m_tags;
    InspectorDeveloperWiring* m_developer = nullptr;
    // Last, so it goes first: it saves a comment being typed while its fields still exist.
    std::unique_ptr<InspectorEditingCards> m_editing;
};

} // namespace vf
