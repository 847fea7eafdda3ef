#pragma once

#include "Dev/GitStatusBadge.h"

#include "Model/FileEntry.h"
#include "Views/ClickToRename.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollBar;

namespace vf {

class ColumnPane;

// Holds the columns and the preview column side by side; the controller lays them out by hand.
class ColumnStripView final : public QWidget {
public:
    using QWidget::QWidget;
};

// Which way one wheel gesture scrolls: between the columns or within one column's list. A
// gesture with phases is judged once, at its start, and keeps its way through its momentum; a
// wheel without phases is judged event by event.
class ColumnScrollView {
public:
    // Whether the event goes to the strip (horizontal) rather than the list.
    bool routesToStrip(Qt::ScrollPhase phase, QPoint delta);
    // After the event was handled: a gesture that ended forgets its way.
    void handled(Qt::ScrollPhase phase);

    std::optional<bool> horizontalGesture;
};

// A column's list: one name per row, no editing by the view itself. Arrows Left and Right move
// between the columns, other reported keys go to the controller, the rest to the list.
// Every row has the delegate's height, so where a row lies is arithmetic: rows that come or go
// cost no layout of the rows that stay (QListView's own layout places every row again after each
// change, which a big folder read in batches pays at every batch), and a paint draws only the
// rows it shows. It stays a QListView for what else a list is, its accessible rows among them,
// but none of the list's own geometry is used.
class ColumnTableView final : public QListView {
public:
    explicit ColumnTableView(ColumnPane& pane);

    // The height of every row: the delegate's for the first row, asked again at each layout.
    int rowHeight() const;
    // The row at this height of the viewport, whether or not there is one.
    int rowAt(int y) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void setModel(QAbstractItemModel* model) override;

    QPointer<ColumnPane> pane;
    ClickToRename clickToRename;
    ColumnScrollView wheel;
    // Where the strip scrolls when a gesture goes sideways.
    std::function<QScrollBar*()> strip;
    // The row marked as the target of a drop over it.
    std::optional<int> dropTarget;
    // Runs a drag this list started (QDrag::exec unless set).
    std::function<Qt::DropAction(class QDrag& drag, Qt::DropActions mask)> execDrag;
    void beginDrag() { startDrag(Qt::CopyAction | Qt::MoveAction); }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<int> dropRow(QPoint point) const;
    // The rows changed: a new scroll range and a new picture, nothing laid out.
    void rowsChanged();
    int rowCount() const;

    mutable int m_rowHeight = 0;
    QPersistentModelIndex m_hover;

    std::optional<URL> m_renameCandidate;
    QPoint m_pressPosition;
};

// Paints a column's row: the icon and the name as the list draws them, dimmed items at 45 %,
// and a chevron after folders.
class ColumnCellView final : public QStyledItemDelegate {
public:
    using Entry = std::function<const FileEntry*(int row)>;
    using Icon = std::function<QIcon(const FileEntry&)>;
    using Dimmed = std::function<bool(const FileEntry&)>;
    // The characters of a row's name that matched the pane's filter.
    using Matches = std::function<QList<int>(const FileEntry&)>;

    ColumnCellView(Entry entry, Icon icon, Dimmed dimmed, Matches matches, QObject* parent);

    // The row's git state, drawn before the chevron; unset or none draws nothing.
    std::function<std::optional<GitBadge>(const FileEntry&)> gitBadge;

    static constexpr int chevronWidth = 10;
    // 20, 24 or 30 points for densities 0, 1 and 2 (clamped), plus the text size above 13.
    static int rowHeight(int density, double nameTextSize);
    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const noexcept { return m_rowHeight; }
    // Where the name's text starts in a row, from the row's left edge.
    static int textStart();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Entry m_entry;
    Icon m_icon;
    Dimmed m_dimmed;
    Matches m_matches;
    int m_rowHeight = 20;
};

// The resize handle at a column's right edge. Alt or Ctrl (the copy modifier of drops, since
// several window managers take Alt+drag for themselves) resizes every column.
class ColumnDividerView final : public QWidget {
public:
    explicit ColumnDividerView(QWidget* parent = nullptr);

    std::function<void(double distance, bool all, double widthAtStart)> onDrag;
    std::function<void()> onDoubleClick;
    std::function<double()> startWidth;
    double dragOrigin = 0;
    double widthAtStart = 0;

    static bool resizesAll(Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace vf
