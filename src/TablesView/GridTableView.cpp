/*
 * Keeps a rectangular cell selection as a set of rows, a set of columns, an anchor and a caret,
 * and drives it from mouse, keys and commands. Presses, drags, autoscroll ticks, arrow keys and
 * Select All end in select(), which clamps the cell and rebuilds the rectangle, while
 * restoreSelection() writes the sets directly. Both finish in changed(), which repaints and tells
 * the owner. Header clicks take a separate path: they rewrite the list of sort descriptors and
 * report it without touching rows. Menu entries and shortcuts are dispatched back to the table as
 * named commands.
 */
#include "TablesView/GridTableView.h"

#include "Platform/ResumeContext.h"
#include "Support/Sounds.h"
#include "TablesView/GridCellView.h"
#include "TablesView/GridHeaderView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace vf {

namespace {

// In milliseconds, so a pointer held outside the viewport scrolls about 20 times a second.
constexpr int kAutoscrollInterval = 50;

// Both ends are included and either may be the larger: span(5, 3) gives {3, 4, 5}, so a drag up or
// left works like one down or right.
GridTableView::IndexSet span(int from, int to)
{
    GridTableView::IndexSet set;
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        set.insert(set.end(), i);
    return set;
}

// The table's own handling of a command, as its menu items and keys ask for it.
bool dispatch(GridTableView& table, const QByteArray& action)
{
    // The table is looked up when the dispatcher asks for its responders, so one destroyed by then
    // gives an empty list instead of a dangling pointer.
    const CommandDispatcher dispatcher([table = QPointer<GridTableView>(&table)] {
        return table ? std::vector<CommandResponder*>{table.data()} : std::vector<CommandResponder*>{};
    });
    return dispatcher.perform(CommandItem(action));
}

// One step toward a pointer beyond the viewport's edge, longer the farther it is.
void scrollToward(QScrollBar* bar, int position, int extent)
{
    const int beyond = position < 0 ? position : position > extent ? position - extent : 0;
    if (beyond == 0)
        return;
    // 45 px past the bottom edge gives 1 + 45 / 20 = 3 single steps down; 5 px above the top gives
    // one step up.
    const int steps = 1 + std::abs(beyond) / 20;
    bar->setValue(bar->value() + (beyond < 0 ? -steps : steps) * bar->singleStep());
}

} // namespace

GridTableView::GridTableView(QWidget* parent)
    : QTableView(parent)
{
    // Cells paint their own selection from the rows and columns kept here.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setSortingEnabled(false);
    setWordWrap(false);
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    // Tab moves the focus on, as it does from the other views of the preview.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    setItemDelegate(new GridCellDelegate(this));

    auto* header = new GridHeaderView(this);
    // Installing a header makes QTableView connect its own slots to it, so the disconnect calls
    // below have to come after this.
    setHorizontalHeader(header);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 stands for no column, so no arrow shows until a sort is set.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Qt's table selects (and scrolls to) the column at a header press; here a press only sorts.
    disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(header, &QHeaderView::sectionEntered, this, nullptr);
    connect(header, &QHeaderView::sectionClicked, this, &GridTableView::headerClicked);

    m_autoscroll.setInterval(kAutoscrollInterval);
    connect(&m_autoscroll, &QTimer::timeout, this, &GridTableView::autoscroll);
}

GridTableView::~GridTableView() = default;

// The selection is the product of the two sets, so rows without columns, or columns without rows,
// select no cell.
bool GridTableView::isCellSelected(int row, int column) const
{
    return m_selectedRows.contains(row) && m_selectedColumns.contains(column);
}

// Also the precondition for the clamping in select(): with no rows or columns the upper bound
// would be -1, below the lower one.
bool GridTableView::hasCells() const
{
    return model() && model()->rowCount() > 0 && model()->columnCount() > 0;
}

std::optional<GridCellPosition> GridTableView::cellAt(const QPoint& position) const
{
    // Rows and columns past the viewport's edge still answer: a drag beyond it reaches them.
    const int row = rowAt(position.y());
    const int column = columnAt(position.x());
    // A point below the last row or right of the last column misses, even when its other
    // coordinate hits.
    if (row < 0 || column < 0)
        return std::nullopt;
    return GridCellPosition{row, column};
}

// Reports even when the same cells were selected again; the owner's callback runs before this
// returns.
void GridTableView::changed()
{
    viewport()->update();
    if (onSelectionChanged)
        onSelectionChanged();
}

// With the anchor at row 2, column 1, extending to row 0, column 3 gives rows {0, 1, 2} and
// columns {1, 2, 3}. Callers may pass a cell just outside the table, such as row -1 from an Up key
// on the first row, because it is clamped.
void GridTableView::select(int row, int column, bool extending)
{
    assertMainThread();
    if (!isEnabled() || !hasCells())
        return;
    const GridCellPosition cell{std::clamp(row, 0, model()->rowCount() - 1),
                                std::clamp(column, 0, model()->columnCount() - 1)};
    // Extending with nothing selected has no anchor to keep, so it starts a new selection at the
    // cell.
    if (!extending || !m_anchor)
        m_anchor = cell;
    m_caret = cell;
    m_selectedColumns = span(m_anchor->column, m_caret->column);
    m_selectedRows = span(m_anchor->row, m_caret->row);
    changed();
}

// Takes the sets unclamped and with gaps, as they can be after a sort has moved the selected rows
// apart, and works on a disabled table too. Rows {1, 4} with column {2} put anchor and caret at
// row 1, column 2; the next extending select() makes a full rectangle from there again.
void GridTableView::restoreSelection(IndexSet rows, IndexSet columns)
{
    assertMainThread();
    m_selectedColumns = std::move(columns);
    m_selectedRows = std::move(rows);
    if (!m_selectedRows.empty() && !m_selectedColumns.empty()) {
        m_anchor = GridCellPosition{*m_selectedRows.begin(), *m_selectedColumns.begin()};
        m_caret = m_anchor;
    } else {
        m_anchor.reset();
        m_caret.reset();
    }
    changed();
}

GridSortDescriptor GridTableView::sortDescriptorPrototype(int column)
{
    return {QString::number(column), true};
}

void GridTableView::setSortDescriptors(std::vector<GridSortDescriptor> descriptors)
{
    assertMainThread();
    // Setting an equal list is silent. An owner that wants the same sort reported again has to
    // clear the list first, as GridView::show() does.
    if (descriptors == m_sortDescriptors)
        return;
    // The member already holds the new list when the callback runs, so the callback can read it
    // through sortDescriptors().
    std::vector<GridSortDescriptor> old = std::exchange(m_sortDescriptors, std::move(descriptors));
    bool isColumn = false;
    const int column = m_sortDescriptors.empty() ? -1 : m_sortDescriptors.front().key.toInt(&isColumn);
    // An empty list, a key that is not a number and a column the model does not have all clear the
    // arrow; the descriptors themselves are kept as given.
    if (isColumn && column >= 0 && model() && column < model()->columnCount())
        horizontalHeader()->setSortIndicator(column, m_sortDescriptors.front().ascending ? Qt::AscendingOrder
                                                                                         : Qt::DescendingOrder);
    else
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (onSortDescriptorsChanged)
        onSortDescriptorsChanged(old);
}

void GridTableView::headerClicked(int section)
{
    // A click on the first sort column flips it; any other column goes first, ascending, and the
    // earlier ones follow.
    const GridSortDescriptor prototype = sortDescriptorPrototype(section);
    std::vector<GridSortDescriptor> descriptors = m_sortDescriptors;
    if (!descriptors.empty() && descriptors.front().key == prototype.key) {
        descriptors.front().ascending = !descriptors.front().ascending;
    } else {
        // The column's older entry goes first, so header clicks keep one entry per column. From
        // column 0 ascending, a click on 2 gives 2, 0; another click on 2 turns it descending; a
        // click on 0 then gives 0 ascending, 2 descending.
        std::erase_if(descriptors, [&](const GridSortDescriptor& d) { return d.key == prototype.key; });
        descriptors.insert(descriptors.begin(), prototype);
    }
    setSortDescriptors(std::move(descriptors));
}

void GridTableView::copy()
{
    assertMainThread();
    if (onCopy)
        onCopy();
}

// The table changes no cells, so cut and paste just beep.
void GridTableView::cut()
{
    Sounds::beep();
}

void GridTableView::paste()
{
    Sounds::beep();
}

void GridTableView::selectAll()
{
    assertMainThread();
    if (!isEnabled() || !hasCells())
        return;
    // The first call plants the anchor at the top left and the second extends to the last cell.
    // The owner is therefore told twice, and the caret ends at the bottom right.
    select(0, 0, false);
    select(model()->rowCount() - 1, model()->columnCount() - 1, true);
}

// The names include the colon. A new command has to be added here, in validateCommand() and in
// performCommand().
bool GridTableView::respondsTo(const QByteArray& action) const
{
    return action == "copy:" || action == "cut:" || action == "paste:" || action == "selectAll:";
}

// The answer is both written into the item and returned; menu() uses the returned value. Copy
// needs both sets filled, since one alone selects no cell.
bool GridTableView::validateCommand(CommandItem& item)
{
    const QByteArray& action = item.action;
    if (action == "copy:")
        item.enabled = isEnabled() && !m_selectedRows.empty() && !m_selectedColumns.empty();
    else if (action == "cut:" || action == "paste:")
        item.enabled = false;
    else if (action == "selectAll:")
        item.enabled = isEnabled() && hasCells();
    else
        item.enabled = true;
    return item.enabled;
}

void GridTableView::performCommand(const CommandItem& item)
{
    if (item.action == "copy:")
        copy();
    else if (item.action == "cut:")
        cut();
    else if (item.action == "paste:")
        paste();
    else if (item.action == "selectAll:")
        selectAll();
}

std::unique_ptr<QMenu> GridTableView::menu(const QPoint& position)
{
    assertMainThread();
    // The selection is settled before the entries are made, because whether Copy is enabled is
    // read from it below.
    if (const auto cell = cellAt(position); cell && !isCellSelected(cell->row, cell->column))
        select(cell->row, cell->column, false);
    auto menu = std::make_unique<QMenu>(this);
    const std::pair<QString, QByteArray> items[] = {{tr("Copy"), "copy:"}, {tr("Select All"), "selectAll:"}};
    for (const auto& [title, action] : items) {
        QAction* entry = menu->addAction(title);
        entry->setData(action);
        CommandItem asked(action);
        entry->setEnabled(validateCommand(asked));
        connect(entry, &QAction::triggered, this, [this, action] { dispatch(*this, action); });
    }
    return menu;
}

void GridTableView::mousePressEvent(QMouseEvent* event)
{
    assertMainThread();
    // A right press leaves the selection alone here; menu() decides whether it moves.
    if (event->button() != Qt::LeftButton)
        return;
    // Set before select(), so the owner already sees isSelecting() during the callback, and set
    // even when the press hits no cell, so a drag may start on empty space.
    m_isSelecting = true;
    setFocus(Qt::MouseFocusReason);
    m_dragPosition = event->position().toPoint();
    if (const auto cell = cellAt(m_dragPosition))
        select(cell->row, cell->column, event->modifiers().testFlag(Qt::ShiftModifier));
}

void GridTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is one more click, never an activation or an edit.
    mousePressEvent(event);
}

void GridTableView::mouseMoveEvent(QMouseEvent* event)
{
    assertMainThread();
    if (!m_isSelecting || !event->buttons().testFlag(Qt::LeftButton))
        return;
    m_dragPosition = event->position().toPoint();
    if (viewport()->rect().contains(m_dragPosition))
        m_autoscroll.stop();
    else if (!m_autoscroll.isActive())
        m_autoscroll.start();
    // Runs at once rather than at the next tick, so the selection follows the pointer. Inside the
    // viewport nothing scrolls and this just extends to the cell under it.
    autoscroll();
}

void GridTableView::autoscroll()
{
    if (!m_isSelecting) {
        m_autoscroll.stop();
        return;
    }
    // Scrolling comes before the cell lookup, so the selection reaches the rows and columns just
    // brought into view.
    scrollToward(verticalScrollBar(), m_dragPosition.y(), viewport()->height());
    scrollToward(horizontalScrollBar(), m_dragPosition.x(), viewport()->width());
    if (const auto cell = cellAt(m_dragPosition))
        select(cell->row, cell->column, true);
}

void GridTableView::mouseReleaseEvent(QMouseEvent* event)
{
    assertMainThread();
    if (event->button() != Qt::LeftButton)
        return;
    m_autoscroll.stop();
    // Cleared before the callback, in which the owner may move the rows it held back during the
    // drag.
    m_isSelecting = false;
    if (onSelectionEnded)
        onSelectionEnded();
}

// True means the key was one of these commands, whether or not it could run; the caller then keeps
// it from Qt's own handling.
bool GridTableView::performShortcut(QKeyEvent* event)
{
    static const std::pair<QKeySequence::StandardKey, const char*> commands[] = {
        {QKeySequence::Copy, "copy:"},
        {QKeySequence::Cut, "cut:"},
        {QKeySequence::Paste, "paste:"},
        {QKeySequence::SelectAll, "selectAll:"},
    };
    for (const auto& [key, action] : commands) {
        if (event->matches(key)) {
            // A key whose command is disabled beeps, as a disabled menu item's key does.
            if (!dispatch(*this, action))
                Sounds::beep();
            return true;
        }
    }
    return false;
}

bool GridTableView::keepsKey(const QKeyEvent& event) const
{
    // Shift is not in the mask, so Shift with an arrow stays with the table and extends the
    // selection.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    case Qt::Key_Escape:
        return !m_selectedRows.empty() || !m_selectedColumns.empty();
    default:
        return false;
    }
}

void GridTableView::keyPressEvent(QKeyEvent* event)
{
    assertMainThread();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // Qt's own Ctrl+C would copy the current index alone; the commands go through the table.
        if (!performShortcut(event))
            QTableView::keyPressEvent(event);
        return;
    }
    int rowStep = 0;
    int columnStep = 0;
    switch (event->key()) {
    case Qt::Key_Escape:
        restoreSelection({}, {});
        return;
    case Qt::Key_Left: columnStep = -1; break;
    case Qt::Key_Right: columnStep = 1; break;
    case Qt::Key_Down: rowStep = 1; break;
    case Qt::Key_Up: rowStep = -1; break;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    // Without a caret the step starts from row 0, column 0: a first Down selects row 1, a first
    // Right column 1, and a first Up is clamped to the top left cell.
    const GridCellPosition from = m_caret.value_or(GridCellPosition{});
    select(from.row + rowStep, from.column + columnStep, modifiers.testFlag(Qt::ShiftModifier));
    // Reads the caret again instead of the requested cell, because select() may have clamped it.
    if (m_caret && model())
        scrollTo(model()->index(m_caret->row, m_caret->column), QAbstractItemView::EnsureVisible);
}

void GridTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns when the menu closes, so the local pointer keeps the menu alive exactly as
    // long as it is shown.
    std::unique_ptr<QMenu> shown = menu(event->pos());
    shown->exec(event->globalPos());
}

} // namespace vf
