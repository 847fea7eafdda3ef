#pragma once

#include "Platform/CommandDispatcher.h"
#include "PreviewsView/PreviewKeyOwner.h"

#include <QPoint>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMenu;

namespace vf {

// A cell by display row and column number.
struct GridCellPosition {
    int row = 0;
    int column = 0;
    friend bool operator==(const GridCellPosition&, const GridCellPosition&) = default;
};

// The sort a header click asks for: the column's key (its number in decimal) and the direction.
struct GridSortDescriptor {
    QString key;
    bool ascending = true;
    friend bool operator==(const GridSortDescriptor&, const GridSortDescriptor&) = default;
};

// A table whose selection is a rectangle of cells, not rows: Qt's selection model is off and the
// table keeps rows and columns itself, so selected columns and whole rows never mix. It handles
// mouse, arrow keys, Escape, the copy and select-all commands and its context menu, and reports to
// its owner through callbacks. Header clicks become sort descriptors; sorting itself is the
// owner's (Qt's own sorting would reorder the model under the owner's display order). Main thread
// only.
class GridTableView : public QTableView, public CommandResponder, public PreviewKeyOwner {
    Q_OBJECT
public:
    using IndexSet = std::set<int>;

    explicit GridTableView(QWidget* parent = nullptr);
    ~GridTableView() override;

    const IndexSet& selectedRows() const noexcept { return m_selectedRows; }
    const IndexSet& selectedColumns() const noexcept { return m_selectedColumns; }
    const std::optional<GridCellPosition>& anchor() const noexcept { return m_anchor; }
    const std::optional<GridCellPosition>& caret() const noexcept { return m_caret; }
    // True from a press in the table until the release: the owner defers moving rows meanwhile.
    bool isSelecting() const noexcept { return m_isSelecting; }
    bool isCellSelected(int row, int column) const;
    // In a preview window the arrows are the table's, and Escape while something is selected.
    bool keepsKey(const QKeyEvent& event) const override;

    // Called after every change of the selection made here.
    std::function<void()> onSelectionChanged;
    // Called by the copy command.
    std::function<void()> onCopy;
    // Called at every mouse release.
    std::function<void()> onSelectionEnded;
    // Called whenever the sort descriptors change, with the ones before.
    std::function<void(const std::vector<GridSortDescriptor>& old)> onSortDescriptorsChanged;

    // The rectangle from the anchor (kept when extending) to the clamped cell.
    void select(int row, int column, bool extending);
    // Sets the selection directly; anchor and caret become the lowest corner, or none when either
    // set is empty.
    void restoreSelection(IndexSet rows, IndexSet columns);

    const std::vector<GridSortDescriptor>& sortDescriptors() const noexcept { return m_sortDescriptors; }
    // Shows the first descriptor's column in the header and reports the change before returning.
    void setSortDescriptors(std::vector<GridSortDescriptor> descriptors);
    // What a click on a column's header puts first: its key, ascending.
    static GridSortDescriptor sortDescriptorPrototype(int column);

    void copy();
    void cut();
    void paste();
    void selectAll() override;

    // "copy:", "cut:", "paste:" and "selectAll:", as the window's dispatcher asks them.
    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

    // A new menu of "Copy" and "Select All" for a right-click at `position` (viewport
    // coordinates); a click outside the selection first selects the clicked cell.
    std::unique_ptr<QMenu> menu(const QPoint& position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool hasCells() const;
    std::optional<GridCellPosition> cellAt(const QPoint& position) const;
    void changed();
    void headerClicked(int section);
    void autoscroll();
    bool performShortcut(QKeyEvent* event);

    IndexSet m_selectedRows;
    IndexSet m_selectedColumns;
    std::optional<GridCellPosition> m_anchor;
    std::optional<GridCellPosition> m_caret;
    bool m_isSelecting = false;
    std::vector<GridSortDescriptor> m_sortDescriptors;
    // While a drag is held outside the viewport, steps the scrolling and extends the selection.
    QTimer m_autoscroll;
    QPoint m_dragPosition;
};

} // namespace vf
