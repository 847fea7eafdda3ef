#pragma once

#include "Copies/CopyProviders.h"
#include "PathBar/PathSuggestions.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QListView;

namespace vf {

class ArchiveCache;
class FolderNames;
class IconCache;

// The floating panel the suggestions hang in: never the active window, never focused.
class SuggestionPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 14;
    explicit SuggestionPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What one row shows: the folder's display name (typed characters bold while the shown name is
// the folder's own) and the folder holding it.
struct SuggestionCell {
    PathSuggestion suggestion;
    QString title;
    QString location;
    bool isRowSelected = false;

    void configure(const PathSuggestion& suggestion, const CopyProviders& copies, const ArchiveCache& archives,
                   FolderNames& names);
    // The UTF-16 ranges of the title drawn semibold: the matched characters, only while the title
    // is the folder's own name, ignoring positions past its end.
    std::vector<std::pair<int, int>> boldRanges() const;
};

// The suggestions for a typed path in a borderless floating panel under the path bar, one row per
// folder and a footer of key hints. Typing stays in the path field: the panel takes no focus and
// the field's keys move its highlight. Main thread only.
class PathSuggestionList final : public QObject {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    static constexpr int maxVisibleRows = 9;
    static constexpr int chromeHeight = 31;
    static constexpr int minimumWidth = 420;
    static constexpr int gap = 6;

    PathSuggestionList(CopyProviders copies, const ArchiveCache& archives, FolderNames& names, IconCache& icons,
                       QObject* parent = nullptr);
    ~PathSuggestionList() override;

    // The panel's frame for rows under a view's rectangle on screen, shifted left into the
    // screen's available area when it would pass its right edge.
    static QRect frame(const QRect& below, int rows, const std::optional<QRect>& available);

    void show(std::vector<PathSuggestion> items, const QString& text, bool highlightFirst, QWidget* below);
    void close();
    void move(int delta);
    std::optional<PathSuggestion> selected() const;

    const std::vector<PathSuggestion>& items() const noexcept { return m_items; }
    const std::optional<QString>& forText() const noexcept { return m_forText; }
    bool hasChosen = false;
    std::function<void(const PathSuggestion&)> onPick;

    bool isVisible() const;
    SuggestionPanel* panel() const noexcept { return m_panel; }
    QListView* table() const noexcept { return m_table; }
    QLabel* footer() const noexcept { return m_footer; }
    // The row as it is drawn now.
    SuggestionCell cell(int row) const;

private:
    class Model;
    class Delegate;

    void rowClicked(int row);

    QPointer<SuggestionPanel> m_panel;
    QListView* m_table;
    QLabel* m_footer;
    Model* m_model;
    std::vector<PathSuggestion> m_items;
    std::optional<QString> m_forText;
    int m_selectedRow = -1;
    CopyProviders m_copies;
    const ArchiveCache& m_archives;
    FolderNames& m_names;
    IconCache& m_icons;
};

} // namespace vf
