/*
 * Draws and drives one column of the strip: a list of equally high rows, the painter of a row, the
 * choice of where a wheel gesture goes, and the handle that changes a column's width. The list
 * derives from QListView but keeps out of its layout: a row's place is its number times one cached
 * height, less the scroll bar's value, and painting, hit testing, selection and scrolling share
 * that arithmetic. Input is first turned into calls on the pane or its controller, and what
 * neither claims falls back to QListView. A pane without a controller still works as a plain list.
 * A changed row height takes effect only through doItemsLayout or a new model, which drop the
 * cached one.
 */
#include "ColumnView/ColumnBrowserViews.h"

#include "Browser/BrowserServices.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "ColumnView/ColumnPane.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "Queue/CopyFetchJob.h"
#include "ThemeView/ThemeRowView.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/FileViewKey.h"
#include "Views/MatchedName.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHoverEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vf {

// Settles the direction once per gesture and keeps it, so a slanted swipe cannot jump between list
// and strip. A first delta of (3, -10) gives 10 < 3, false, and the list scrolls; a later (8, 2)
// in the same gesture still goes to the list. A tie counts as vertical.
bool ColumnScrollView::routesToStrip(Qt::ScrollPhase phase, QPoint delta)
{
    // A gesture starts, or a wheel without phases: judged afresh.
    if (phase == Qt::ScrollBegin || phase == Qt::NoScrollPhase)
        horizontalGesture.reset();
    // A zero delta shows no direction, so the choice stays open until the first event that moves.
    if (!horizontalGesture && (delta.x() != 0 || delta.y() != 0))
        horizontalGesture = std::abs(delta.y()) < std::abs(delta.x());
    // Still undecided means the list gets the event.
    return horizontalGesture.value_or(false);
}

// Call it after the event has been routed: the end event itself must still go where the rest of
// its gesture went.
void ColumnScrollView::handled(Qt::ScrollPhase phase)
{
    // Qt ends a gesture, its momentum included, with one end phase.
    if (phase == Qt::ScrollEnd)
        horizontalGesture.reset();
}

// The pane is kept as a guarded link, and the handlers below test it before use.
ColumnTableView::ColumnTableView(ColumnPane& owner) : pane(&owner)
{
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    // verticalOffset takes the bar's value as pixels; scrolling per item would turn it into a row
    // number and misplace the rows.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    // paintEvent below draws no drop indicator; the pane judges the target in validateDrop.
    setDropIndicatorShown(false);
    // The margin lies outside the viewport, so the row arithmetic, done in viewport coordinates,
    // does not include it.
    setViewportMargins(0, 4, 0, 4);
}

int ColumnTableView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Asks the delegate for the first row's height once and uses it for every row; zero or less means
// not measured yet. The result is at least 1 when a delegate answers, because rowAt and moveCursor
// divide by it. With no rows the delegate is asked with an invalid index.
int ColumnTableView::rowHeight() const
{
    if (m_rowHeight <= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = model() ? model()->index(0, 0, rootIndex()) : QModelIndex();
        m_rowHeight = itemDelegate() ? std::max(itemDelegate()->sizeHint(option, first).height(), 1) : 20;
    }
    return m_rowHeight;
}

// Takes a viewport position and may return a row past the last one, so callers clamp or check it.
// With rows 24 high, a content position of -1 or -24 gives row -1 and -25 gives -2, where plain
// division would put -1 in row 0.
int ColumnTableView::rowAt(int y) const
{
    const int at = y + verticalOffset();
    // Rounds down below zero as well: a point above the first row is no row.
    return at < 0 ? -1 - (-at - 1) / rowHeight() : at / rowHeight();
}

void ColumnTableView::setModel(QAbstractItemModel* newModel)
{
    // Setting the same model again would make the connections below a second time.
    if (newModel == model())
        return;
    // Every link from the old model goes; the base class links the new one again.
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QListView::setModel(newModel);
    // The new model's rows may measure differently; the height is read again on the next use.
    m_rowHeight = 0;
    if (!newModel)
        return;
    // Insertions come through rowsInserted; removals, resets and moves of rows land here.
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &ColumnTableView::rowsChanged);
    connect(newModel, &QAbstractItemModel::rowsMoved, this, &ColumnTableView::rowsChanged);
    connect(newModel, &QAbstractItemModel::modelReset, this, &ColumnTableView::rowsChanged);
    connect(newModel, &QAbstractItemModel::layoutChanged, this, &ColumnTableView::rowsChanged);
}

// Passes over QListView's version, which would schedule its layout. New rows need only a new
// scroll range and a repaint.
void ColumnTableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    rowsChanged();
}

// The scroll range is left alone here because the rows still count; it follows on rowsRemoved.
void ColumnTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The list's own version would lay out every row again.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

// The list's own resize, scroll and size hint read its layout, which never runs here.
void ColumnTableView::resizeEvent(QResizeEvent* event)
{
    // The base version calls updateGeometries, which carries the new height into the scroll range.
    QAbstractItemView::resizeEvent(event);
}

void ColumnTableView::scrollContentsBy(int dx, int dy)
{
    // The base version repaints the viewport, and paintEvent then reads the new offset from the
    // bar.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

QSize ColumnTableView::viewportSizeHint() const
{
    return QAbstractItemView::viewportSizeHint();
}

// Only the column with the focus tells assistive tools about its current row, since other columns
// keep a current row of their own.
void ColumnTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // A list's accessible child is its row.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

// Both arguments hold only what changed: growing a selection from rows 3–5 to 3–9 announces row 6.
void ColumnTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        // The first row of each, as a list tells it; never every index of a big range.
        if (!selected.isEmpty()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(selected.first().top());
            QAccessible::updateAccessibility(&event);
        }
        if (!deselected.isEmpty()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(deselected.first().top());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

// When rows went away, the smaller range makes the scroll bar pull its value back, so the repaint
// does not start past the end.
void ColumnTableView::rowsChanged()
{
    updateGeometries();
    viewport()->update();
}

// The height is dropped before the base class runs, because that calls updateGeometries, which
// measures it again for the new range.
void ColumnTableView::doItemsLayout()
{
    m_rowHeight = 0;
    QAbstractItemView::doItemsLayout();
    viewport()->update();
}

void ColumnTableView::updateGeometries()
{
    const int viewportHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(rowHeight());
    bar->setPageStep(viewportHeight);
    // The largest value puts the last row at the bottom: 100 rows of 24 in a viewport of 600 give
    // 2400 - 600 = 1800. The product is taken in 64 bits and capped, as a huge folder could
    // overflow an int; rows that fit give 0.
    bar->setRange(0, std::max(0, int(std::min<qint64>(qint64(rowCount()) * rowHeight(), INT_MAX)) - viewportHeight));
    horizontalScrollBar()->setRange(0, 0);
    // The base class places open editors by visualRect, so it comes after the range has settled
    // the offset.
    QAbstractItemView::updateGeometries();
}

int ColumnTableView::horizontalOffset() const
{
    return 0;
}

int ColumnTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// No row can be hidden: each keeps its slot in the arithmetic, and a hidden one would leave a gap.
bool ColumnTableView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

// Gives viewport coordinates, which may lie off screen: row 10 at height 24 with an offset of 100
// starts at 140. An index that is invalid, stale or under another parent gives an empty rectangle,
// which scrollTo and the hover repaint take as nothing to do.
QRect ColumnTableView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0 || index.row() >= rowCount())
        return {};
    return QRect(0, index.row() * rowHeight() - verticalOffset(), viewport()->width(), rowHeight());
}

// The whole width of a row counts as a hit, and the space below the last row gives an invalid
// index. Only x is held to the viewport; y may lie outside it, which setSelection needs when one
// end of a range has scrolled away.
QModelIndex ColumnTableView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    if (!model() || row < 0 || row >= rowCount() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    return model()->index(row, 0, rootIndex());
}

void ColumnTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    // Back from viewport to content coordinates, the unit of the scroll bar's value.
    const int top = rect.top() + verticalOffset();
    const int viewportHeight = viewport()->height();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + rect.height() - viewportHeight;
        break;
    case PositionAtCenter:
        value = top + rect.height() / 2 - viewportHeight / 2;
        break;
    // Moves as little as possible, and not at all for a row in full view. A row at 480, 24 high,
    // in a viewport of 400 scrolled to 0 gives 504 - 400 = 104.
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + rect.height() > value + viewportHeight)
            value = top + rect.height() - viewportHeight;
        break;
    }
    // The bar holds the value to its range, so centring a row near either end needs no check here.
    verticalScrollBar()->setValue(value);
}

// Without a current row the count starts at -1: Down lands on row 0, Up on the last row, and Page
// Down on the last row of the first page.
QModelIndex ColumnTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (!model() || count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // At least one row, so the page keys still move in a viewport lower than a row. With 10 rows
    // and a page of 6, Page Down from row 7 aims at 13 and is clamped to 9.
    const int page = std::max(viewport()->height() / rowHeight(), 1);
    int to = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        to = row < 0 ? count - 1 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        to = row + 1;
        break;
    case MovePageUp:
        to = row - page;
        break;
    case MovePageDown:
        to = row < 0 ? page - 1 : row + page;
        break;
    case MoveHome:
        to = 0;
        break;
    case MoveEnd:
        to = count - 1;
        break;
    // Sideways moves change columns, which keyPressEvent hands to the controller; the cursor
    // itself stays.
    case MoveLeft:
    case MoveRight:
        return current;
    }
    // Past either end the cursor stays at the end it reached.
    return model()->index(std::clamp(to, 0, count - 1), 0, rootIndex());
}

// Turns a rectangle into a range of rows without asking the layout. Its corners may come in either
// order, as when a range is extended upward, hence the min and max.
void ColumnTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || !model())
        return;
    const int count = rowCount();
    QItemSelection selection;
    const int top = rowAt(std::min(rect.top(), rect.bottom()));
    const int bottom = rowAt(std::max(rect.top(), rect.bottom()));
    if (state() == DragSelectingState) {
        // A band takes the rows it crosses.
        const int first = std::max(top, 0);
        // A band wholly below the rows selects none: over rows 7 to 9 of a list of 5, first is 7
        // and last is 4.
        const int last = std::min(bottom, count - 1);
        if (first <= last)
            selection.select(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
    } else {
        // A click or a key: the rows from the one at one corner to the one at the other, both there.
        const QModelIndex from = indexAt(QPoint(0, std::min(rect.top(), rect.bottom())));
        const QModelIndex to = indexAt(QPoint(0, std::max(rect.top(), rect.bottom())));
        // If either end is missing or disabled nothing is selected, rather than part of the range.
        if (from.isValid() && to.isValid() && (model()->flags(from) & Qt::ItemIsEnabled)
            && (model()->flags(to) & Qt::ItemIsEnabled))
            selection.select(from, to);
    }
    // An empty selection is passed on too: together with a clearing command it is what deselects
    // the rows.
    selectionModel()->select(selection, command);
}

QRegion ColumnTableView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int height = viewport()->height();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Only the part on screen: a range may hold a million rows.
        const int top = std::max(range.top() * rowHeight() - verticalOffset(), -rowHeight());
        // Cut one row beyond each edge. With rows of 24, an offset of 2400 and a viewport of 600,
        // a range over rows 0 to 999999 becomes -24 to 624.
        const int bottom = std::min((range.bottom() + 1) * rowHeight() - verticalOffset(), height + rowHeight());
        if (top < bottom)
            region += QRect(0, top, viewport()->width(), bottom - top);
    }
    return region;
}

// Draws only the rows the event's area touches: at an offset of 100 with rows of 24, an area from
// 0 to 599 covers rows 4 to 29. Both ends are clamped, so a short or empty list needs no case of
// its own.
void ColumnTableView::paintEvent(QPaintEvent* event)
{
    if (!model() || !itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = std::max(rowAt(area.top()), 0);
    const int last = std::min(rowAt(area.bottom()), rowCount() - 1);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // One option serves all rows; each starts from this saved state, or one row's selected or
    // focus flag would carry over to the next.
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        // An item's flags can disable a row in an enabled view but cannot enable one in a disabled
        // view.
        if (enabled) {
            const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
        // The row's own background; the delegate draws the selection.
        QStyle::State kept = option.state;
        option.state &= ~QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        option.state = kept;
        itemDelegate()->paint(&painter, option, index);
    }
}

bool ColumnTableView::viewportEvent(QEvent* event)
{
    // The row under the pointer, drawn as such; the view's own record of it is private.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex under = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (under != m_hover) {
            // The old row is repainted before the index is replaced, or its highlight would stay
            // on screen. The index is persistent, so it follows its row when rows are inserted
            // above it.
            viewport()->update(visualRect(m_hover));
            m_hover = under;
            viewport()->update(visualRect(m_hover));
        }
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        viewport()->update(visualRect(m_hover));
        m_hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

// The order decides who wins: column moves, then the first pick in an unselected list, then the
// controller's keys, and last the list's own handling.
void ColumnTableView::keyPressEvent(QKeyEvent* event)
{
    clickToRename.cancel();
    ColumnBrowserViewController* controller = pane ? pane->controller() : nullptr;
    if (!controller) {
        QListView::keyPressEvent(event);
        return;
    }
    // Other modifiers are masked out. On macOS arrow keys carry the keypad flag, so comparing the
    // full set would miss them; it also makes Alt+Right count as plain Right.
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) && held == Qt::NoModifier) {
        if (event->key() == Qt::Key_Right)
            controller->moveRight(*pane);
        else
            controller->moveLeft(*pane);
        event->accept();
        return;
    }
    // With nothing selected, Down picks the first row and Up the last, wherever the current row is.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && held == Qt::NoModifier
        && !selectionModel()->hasSelection() && !pane->entries().empty()) {
        pane->selectRow(event->key() == Qt::Key_Down ? 0 : int(pane->entries().size()) - 1);
        event->accept();
        return;
    }
    if (const std::optional<FileViewKey> key = FileViewKey::from(*event)) {
        if (controller->handleKey(*key, *pane)) {
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Collects the facts for a rename by click before the base class sees the press, since that
// changes the selection and the decision needs the selection as it was.
void ColumnTableView::mousePressEvent(QMouseEvent* event)
{
    clickToRename.cancel();
    m_renameCandidate.reset();
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // The row is checked against the pane's entries as well as the model, because it indexes them
    // below.
    if (pane && pressed.isValid() && event->button() == Qt::LeftButton
        && std::size_t(pressed.row()) < pane->entries().size()) {
        ClickToRename::Press press;
        press.windowActive = isActiveWindow();
        press.viewHasFocus = hasFocus();
        press.modifiers = event->modifiers();
        press.row = pressed.row();
        press.column = 0;
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            press.selectedRows.append(index.row());
        const FileEntry& entry = pane->entries()[std::size_t(pressed.row())];
        const int start = visualRect(pressed).left() + ColumnCellView::textStart();
        const int textWidth = QFontMetrics(font()).horizontalAdvance(entry.displayName());
        const int x = int(event->position().x()) - start;
        // A press on the icon or the margin is left of the name, and the press then carries no
        // position in it.
        if (x >= 0) {
            press.xInName = x;
            press.nameWidth = textWidth;
        }
        if (ClickToRename::nameRow(press))
            m_renameCandidate = entry.url();
    }
    m_pressPosition = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void ColumnTableView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    clickToRename.cancel();
    // Taken and cleared in one step, so a press can arm a rename once at most.
    const std::optional<URL> candidate = std::exchange(m_renameCandidate, std::nullopt);
    const QPoint moved = event->position().toPoint() - m_pressPosition;
    // Four pixels or more count as a drag: a move of (3, 2) is about 3.6 and still a click, while
    // (4, 0) is not.
    if (!candidate || std::hypot(moved.x(), moved.y()) >= 4)
        return;
    QPointer<ColumnTableView> self(this);
    const URL armed = *candidate;
    // Waits out the double-click time, so that a second click can cancel the rename and open the
    // item. The view may be gone or have lost the focus by then, so the callback checks again.
    clickToRename.arm(QApplication::doubleClickInterval(), [self, armed] {
        if (!self || !self->pane || !self->isActiveWindow() || !self->hasFocus())
            return;
        std::vector<URL> selected;
        for (const FileEntry& entry : self->pane->selectedEntries())
            selected.push_back(entry.url());
        // Renames only if the pressed item is still the sole selection when the time is up.
        if (selected == std::vector<URL> {armed})
            self->pane->renameClicked(armed);
    });
}

// The first click may have armed a rename; it is cancelled so that opening does not also start an
// edit.
void ColumnTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    clickToRename.cancel();
    m_renameCandidate.reset();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && pane && pane->controller()) {
        pane->controller()->open(*pane);
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ColumnTableView::contextMenuEvent(QContextMenuEvent* event)
{
    clickToRename.cancel();
    // If the focus was elsewhere, focusInEvent now reports this column as active, before the menu
    // is built.
    setFocus(Qt::MouseFocusReason);
    // The selection is settled before the controller makes the menu. A click on a selected row
    // keeps a multiple selection, one on another row selects just that row, and one on empty space
    // clears the selection.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        clearSelection();
    else if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    ColumnBrowserViewController* controller = pane ? pane->controller() : nullptr;
    if (QMenu* menu = controller ? controller->menu(*pane) : nullptr)
        menu->popup(event->globalPos());
    event->accept();
}

void ColumnTableView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    if (pane && pane->controller())
        pane->controller()->paneBecameActive(*pane);
}

void ColumnTableView::wheelEvent(QWheelEvent* event)
{
    QScrollBar* sideways = strip ? strip() : nullptr;
    if (!sideways) {
        QListView::wheelEvent(event);
        return;
    }
    // Only the direction is judged, so the two deltas may stand in for each other although their
    // units differ.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    const Qt::ScrollPhase phase = event->phase();
    // The strip's scroll bar gets the event itself, with its phase and deltas intact.
    if (wheel.routesToStrip(phase, delta))
        QCoreApplication::sendEvent(sideways, event);
    else
        QListView::wheelEvent(event);
    wheel.handled(phase);
}

void ColumnTableView::startDrag(Qt::DropActions)
{
    if (!pane)
        return;
    const std::vector<URL> urls = pane->dragItems();
    if (urls.empty())
        return;
    // The actions the list offers are ignored; the mask starts from copy and move, and if nothing
    // is left of it no drag starts.
    const Qt::DropActions mask = FileDrop::sourceMask(Qt::CopyAction | Qt::MoveAction, urls,
                                                      pane->controller() ? pane->controller()->services().copies()
                                                                         : CopyProviders());
    if (!mask)
        return;
    if (!pane->controller()) {
        FileDrop::startDrag(this, urls, mask, DragFacts::nextSequence(), execDrag, CopyProviders());
        return;
    }
    BrowserServices& services = pane->controller()->services();
    FileDrop::startDrag(this, urls, mask, DragFacts::nextSequence(), execDrag, services.copies(),
                        CopyFetchJob::listedIn(services.transfers()));
}

void ColumnTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (FileDrop::urls(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    // The move handler gives the first answer, but the entry is then accepted whatever it was. Qt
    // sends further moves only to a widget that accepted the entry, and a column that refuses at
    // its edge may still take the drop on a row inside.
    dragMoveEvent(event);
    event->accept();
}

// An empty result stands for the column's own folder, the target for blank space as well.
std::optional<int> ColumnTableView::dropRow(QPoint point) const
{
    // Between two rows the drop goes to the column's folder.
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !FileDrop::isOnRow(visualRect(index), point.y()))
        return std::nullopt;
    return index.row();
}

void ColumnTableView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action =
        pane ? pane->validateDrop(FileDrop::infoOf(*event), dropRow(event->position().toPoint())) : Qt::IgnoreAction;
    viewport()->update();
    FileDrop::answer(*event, action);
}

void ColumnTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (pane)
        pane->endDrop();
    viewport()->update();
    event->accept();
}

void ColumnTableView::dropEvent(QDropEvent* event)
{
    const FileDrop::DragInfo info = FileDrop::infoOf(*event);
    const std::optional<int> row = dropRow(event->position().toPoint());
    // Validated again at the drop, as keys or position may have changed since the last move;
    // acceptDrop runs only if that passes.
    const bool accepted = pane && pane->validateDrop(info, row) != Qt::IgnoreAction && pane->acceptDrop(info, row);
    // Ends the drag state for a refused drop too, and before the outcome is reported.
    if (pane)
        pane->endDrop();
    viewport()->update();
    FileDrop::finishDrop(*event, accepted);
}

bool ColumnTableView::event(QEvent* event)
{
    // With filter text Backspace edits the filter of the root column; the window's Back waits.
    if (event->type() == QEvent::ShortcutOverride && pane && pane->controller()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier
            && pane->controller()->keepsBackspace(*pane)) {
            // Accepting the override makes Qt deliver Backspace as a key press instead of firing
            // the shortcut.
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

// Each callback may be empty; paint then leaves out the part it feeds.
ColumnCellView::ColumnCellView(Entry entry, Icon icon, Dimmed dimmed, Matches matches, QObject* parent)
    : QStyledItemDelegate(parent),
      m_entry(std::move(entry)),
      m_icon(std::move(icon)),
      m_dimmed(std::move(dimmed)),
      m_matches(std::move(matches))
{
}

// Takes the density's base and adds the text's growth over 13 points, rounded up: density 1 with
// text of 15 gives 24 + 2 = 26, and text of 11 gives 22. A density outside 0 to 2 uses the nearest
// one.
int ColumnCellView::rowHeight(int density, double nameTextSize)
{
    static constexpr int bases[] = {20, 24, 30};
    return bases[std::clamp(density, 0, 2)] + int(std::ceil(nameTextSize - 13));
}

// mousePressEvent uses this to tell how far into the name a press fell, so it must stay in step
// with the icon size set in paint.
int ColumnCellView::textStart()
{
    // The style's margin, a 16-point icon and the gap after it.
    return 4 + 16 + 6;
}

QSize ColumnCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The table caches this height, so a change shows only after it lays out again.
    size.setHeight(m_rowHeight);
    return size;
}

// Works from back to front: the background over the full row, then icon and name in a rectangle
// narrowed for the chevron and the badge, then the badge, then a folder's chevron.
void ColumnCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileEntry* entry = m_entry ? m_entry(index.row()) : nullptr;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.textElideMode = Qt::ElideMiddle;
    opt.decorationSize = QSize(16, 16);
    if (entry && m_icon) {
        opt.icon = m_icon(*entry);
        opt.features |= QStyleOptionViewItem::HasDecoration;
    }
    painter->save();
    // The chevron's room stays free of the name.
    const QRect full = opt.rect;
    opt.rect.setRight(full.right() - chevronWidth - 6);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The selection fills the whole row; the cell paints over it without its own background.
    QStyleOptionViewItem back = option;
    back.rect = full;
    // The style paints the background only when the theme has not drawn the row.
    if (!ThemeRowView::drawRow(painter, back))
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &back, painter, widget);
    opt.state &= ~QStyle::State_HasFocus;
    opt.backgroundBrush = Qt::NoBrush;
    const std::optional<GitBadge> git = entry && gitBadge ? gitBadge(*entry) : std::nullopt;
    QRectF badgeRect;
    if (git) {
        const QSizeF size = GitBadgePainter::intrinsicSize(git);
        // A QRect's right edge is its last pixel, hence the + 1 before the gap of 2. With a right
        // edge of 199 and a badge 10 wide, the badge starts at 188 and the name ends at 187.
        badgeRect = QRectF(opt.rect.right() + 1 - 2 - size.width(), opt.rect.top(), size.width(), opt.rect.height());
        opt.rect.setRight(int(badgeRect.left()) - 1);
    }
    // Fades the icon and name only: the background is already down, and the opacity is back at 1
    // before badge and chevron.
    if (entry && m_dimmed && m_dimmed(*entry))
        painter->setOpacity(0.45);
    QStyleOptionViewItem content = opt;
    // Without the flag the style does not paint a second selection over the background, but it
    // would also use the normal text colour, so the highlighted one goes in through the palette.
    content.state &= ~QStyle::State_Selected;
    if (option.state & QStyle::State_Selected) {
        content.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        content.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::HighlightedText));
    }
    if (const QList<int> matched = entry && m_matches ? m_matches(*entry) : QList<int>(); !matched.isEmpty())
        MatchedName::paint(painter, content, matched);
    else
        style->drawControl(QStyle::CE_ItemViewItem, &content, painter, widget);
    painter->setOpacity(1);
    if (git) {
        GitBadgePainter::Style badgeStyle;
        badgeStyle.emphasized = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
        badgeStyle.palette = option.palette;
        badgeStyle.dark = GitColors::isDark(option.palette);
        GitBadgePainter::paint(*painter, badgeRect, *git, badgeStyle);
    }
    if (entry && entry->isFolder()) {
        // The chevron needs the focus too, so it is bright only in the column that has it.
        const bool emphasized = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active)
                                && widget && widget->hasFocus();
        QColor tint = emphasized ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::PlaceholderText);
        QPen pen(tint, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(pen);
        const double cx = full.right() - 2 - chevronWidth / 2.0;
        const double cy = full.center().y() + 0.5;
        QPainterPath chevron;
        chevron.moveTo(cx - 2, cy - 4.5);
        chevron.lineTo(cx + 2.5, cy);
        chevron.lineTo(cx - 2, cy + 4.5);
        painter->drawPath(chevron);
    }
    painter->restore();
}

ColumnDividerView::ColumnDividerView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
}

// Either key is enough. On macOS Qt reports Command as the control modifier.
bool ColumnDividerView::resizesAll(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & (Qt::AltModifier | Qt::ControlModifier)) != 0;
}

void ColumnDividerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Just the last pixel column is drawn; the rest of the width is there to be grabbed.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette().color(QPalette::Mid));
}

void ColumnDividerView::mousePressEvent(QMouseEvent* event)
{
    // Measured in the window, not in the handle: the handle moves along with the column's edge,
    // and a position relative to it would shift during the drag.
    dragOrigin = event->scenePosition().x();
    widthAtStart = startWidth ? startWidth() : 0;
    event->accept();
}

void ColumnDividerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Reports the whole distance since the press with the starting width, so steps do not add up
    // rounding. Pressed at 300 with a width of 230, a pointer at 340 reports 40 and 230. Modifiers
    // are read on each move, so the choice can change during a drag.
    if (onDrag)
        onDrag(event->scenePosition().x() - dragOrigin, resizesAll(event->modifiers()), widthAtStart);
    event->accept();
}

// Replaces the base handler, which would treat the double click as another press.
void ColumnDividerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (onDoubleClick)
        onDoubleClick();
    event->accept();
}

} // namespace vf
