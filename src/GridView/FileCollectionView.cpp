/*
 * Turns Qt's item view into a surface whose geometry comes from a CollectionLayout, while a host
 * decides on moves, renames, drags and drops. The layout works in content coordinates: painting
 * subtracts the scroll offset and hit tests add it. updateGeometries() keeps the layout's count
 * and the scroll bar's range in step with the model. Input is offered to the host first where it
 * has a say, and the base class handles the rest. A click-to-rename timer is armed on release and
 * cancelled by a later press, key or context menu.
 */
#include "GridView/FileCollectionView.h"

#include "GridView/FileCollectionViewDelegate.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

namespace vf {

// CollectionLayout is abstract, so the view only refers to the caller's object, which must outlive
// it.
FileCollectionView::FileCollectionView(CollectionLayout& layout, FileCollectionHost& host, QWidget* parent)
    : QAbstractItemView(parent), m_layout(layout), m_host(host)
{
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setVerticalScrollMode(ScrollPerPixel);
    // The hidden bar still holds the scroll position of a layout that scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int FileCollectionView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

int FileCollectionView::horizontalOffset() const
{
    return m_layout.scrollsSideways() ? horizontalScrollBar()->value() : 0;
}

// The model can have more rows than the layout was prepared for; such a row has no frame yet and
// gets an empty rectangle. toAlignedRect() rounds outwards, so a fractional frame is fully
// covered.
QRect FileCollectionView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_layout.itemCount)
        return {};
    return m_layout.frame(index.row()).translated(-offset()).toAlignedRect();
}

void FileCollectionView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_layout.itemCount)
        return;
    const QRectF frame = m_layout.frame(index.row());
    const double spacing = m_layout.pitch() - frame.height();
    const int height = viewport()->height();
    const int top = verticalOffset();
    // Stays as it is when the item is already in full view and no position was asked for.
    // Otherwise the item comes in with one line gap beside it: in a viewport 300 high at 0, a
    // frame from 280 to 380 with a gap of 20 gives 400 - 300 = 100.
    int target = top;
    // Taking off the first frame's top keeps the layout's upper margin: with that top at 10, an
    // item at 210 scrolls to 200, and item 0 scrolls to 0.
    if (hint == PositionAtTop)
        target = int(frame.top() - m_layout.frame(0).top());
    else if (hint == PositionAtBottom)
        target = int(std::ceil(frame.bottom()) - height);
    else if (hint == PositionAtCenter)
        target = int(frame.center().y() - height / 2.0);
    else if (frame.top() < top)
        target = int(frame.top() - spacing);
    else if (frame.bottom() > top + height)
        target = int(std::ceil(frame.bottom() + spacing) - height);
    verticalScrollBar()->setValue(target);
}

QModelIndex FileCollectionView::indexAt(const QPoint& point) const
{
    if (!model())
        return {};
    const std::optional<int> found = m_layout.index(QPointF(point) + offset());
    return found ? model()->index(*found, 0, rootIndex()) : QModelIndex();
}

std::pair<int, int> FileCollectionView::visibleRange() const
{
    const QRectF shown(offset(), QSizeF(viewport()->size()));
    return m_layout.indexes(shown);
}

// Prepares the layout unconditionally, where updateGeometries() does so only for a new count or a
// width that matters. The scroll range is set afterwards because it depends on the prepared
// content size.
void FileCollectionView::relayout()
{
    m_layout.setWidth(viewport()->width());
    m_layout.prepare(model() ? model()->rowCount(rootIndex()) : 0);
    updateGeometries();
    viewport()->update();
}

QModelIndex FileCollectionView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    if (!model() || m_layout.itemCount == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int count = m_layout.itemCount;
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    const int row = current.row();
    const int columns = m_layout.perLine();
    // At least one line, so that paging still moves in a viewport lower than one item. A height of
    // 500 with a pitch of 120 gives 4 lines, which is 20 items at 5 per line.
    const int pageRows = std::max(1, int(viewport()->height() / m_layout.pitch()));
    int next = row;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = row + 1;
        break;
    case MoveUp:
        next = row - columns;
        break;
    // With 14 items in 5 columns, row 8 goes to 13, row 9 has nothing below and also goes to 13,
    // and row 12 stays because it is on the last line.
    case MoveDown:
        // From a row above the last, Down goes to the last item when the cell below is empty.
        next = row + columns < count ? row + columns : (row / columns < (count - 1) / columns ? count - 1 : row);
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    case MovePageUp:
        next = std::max(0, row - pageRows * columns);
        break;
    case MovePageDown:
        next = std::min(count - 1, row + pageRows * columns);
        break;
    }
    // A step off either end, such as Up from the first line, leaves the cursor where it is.
    if (next < 0 || next >= count)
        next = row;
    return model()->index(next, 0, rootIndex());
}

// Selects what the rectangle, given in viewport coordinates, touches. Neighbouring hits are joined
// into one range, so hits on 2, 3 and 5 become 2 to 3 and 5 to 5.
void FileCollectionView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    const QRectF area = QRectF(rect.normalized()).translated(offset());
    const auto [first, last] = m_layout.indexes(area);
    QItemSelection selection;
    int runStart = -1;
    // Runs one step past the range so that a run reaching its end is closed too; the test of i
    // against last keeps that extra step from asking for a frame.
    for (int i = first; i <= last; ++i) {
        // The area grows by 1 to the right and below because QRectF::intersects() is false for a
        // rectangle without width or height.
        const bool hit = i < last && m_layout.frame(i).intersects(area.adjusted(0, 0, 1, 1));
        if (hit && runStart < 0)
            runStart = i;
        if (!hit && runStart >= 0) {
            selection.select(model()->index(runStart, 0, rootIndex()), model()->index(i - 1, 0, rootIndex()));
            runStart = -1;
        }
    }
    // Applied even when nothing was hit, so a clearing flag over empty space drops the selection.
    selectionModel()->select(selection, flags);
}

QRegion FileCollectionView::visualRegionForSelection(const QItemSelection&) const
{
    // Only the visible rows are ever drawn: redrawing them is cheaper than measuring the selection.
    return viewport()->rect();
}

void FileCollectionView::updateGeometries()
{
    m_layout.setWidth(viewport()->width());
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count != m_layout.itemCount || m_layout.shouldInvalidate(viewport()->width()))
        m_layout.prepare(count);
    // Read only after prepare(), since pitch and content size may change with it.
    const double pitch = m_layout.pitch();
    const QSizeF content = m_layout.contentSize();
    QScrollBar* along = m_layout.scrollsSideways() ? horizontalScrollBar() : verticalScrollBar();
    along->setSingleStep(std::max(1, int(pitch / 3)));
    along->setPageStep(m_layout.scrollsSideways() ? viewport()->width() : viewport()->height());
    // Rounding the content up keeps its last fraction reachable: 1000.4 in a viewport of 300 gives
    // a range up to 701. Content that fits gives 0.
    if (m_layout.scrollsSideways())
        horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.width())) - viewport()->width()));
    else
        verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.height())) - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void FileCollectionView::paintEvent(QPaintEvent*)
{
    if (!model() || !paintItem)
        return;
    QPainter painter(viewport());
    const QPointF shift = offset();
    const auto [first, last] = visibleRange();
    // Covers the whole visible range whatever part was exposed, and hands each frame over in
    // viewport coordinates.
    for (int row = first; row < last; ++row)
        paintItem(painter, row, m_layout.frame(row).translated(-shift));
}

void FileCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

// False means the key was no move, was held with Control or Meta, or was refused by the host;
// keyPressEvent() then tries its next step.
bool FileCollectionView::move(int key, bool plain, bool extend)
{
    // Home and End select the first and the last item, as in the list.
    const std::optional<Direction> direction = GridMoves::direction(key);
    return direction && plain && m_host.move(*direction, extend);
}

// Scrolls no further than needed to show the item with its margin. With items 100 high and a pitch
// of 110 the margin is 14, so in a viewport 300 high at 0 an item from 500 to 600 scrolls to 314.
void FileCollectionView::reveal(int row)
{
    if (row < 0 || row >= m_layout.itemCount)
        return;
    const double margin = 4 + (m_layout.pitch() - m_layout.frame(0).height());
    const QRectF frame = m_layout.frame(row).adjusted(0, -margin, 0, margin);
    const int top = verticalOffset();
    const int height = viewport()->height();
    // An item of the first line shows the content's top with it.
    if (frame.top() < top)
        verticalScrollBar()->setValue(row < m_layout.perLine() ? 0 : int(std::floor(frame.top())));
    else if (frame.bottom() > top + height)
        verticalScrollBar()->setValue(int(std::ceil(frame.bottom())) - height);
}

void FileCollectionView::keyPressEvent(QKeyEvent* event)
{
    m_clickToRename.cancel();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plain = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) == 0;
    if (move(event->key(), plain, (modifiers & Qt::ShiftModifier) != 0)) {
        event->accept();
        return;
    }
    // Control and Meta arrows are no moves: they go on to the window, never to the item view's cursor.
    const std::optional<Direction> direction = GridMoves::direction(event->key());
    if (!plain && direction && GridMoves::isStep(*direction)) {
        event->ignore();
        return;
    }
    if (const std::optional<FileViewKey> key = FileViewKey::from(*event)) {
        if (m_host.handleKey(*key)) {
            event->accept();
            return;
        }
        // Typed text the host did not want goes to the parent, because the base class would start
        // its own keyboard search with it.
        if (key->kind == FileViewKey::typed) {
            event->ignore();
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

void FileCollectionView::mousePressEvent(QMouseEvent* event)
{
    m_clickToRename.cancel();
    // Kept in content coordinates, so the point stays on the same item when the view scrolls.
    lastMouseDownPoint = event->position() + offset();
    // Whether this press may rename is decided before it changes the selection.
    const QModelIndex pressed = indexAt(event->position().toPoint());
    const bool renamable = pressed.isValid() && event->button() == Qt::LeftButton
                           && m_host.nameClicked(*lastMouseDownPoint, event->modifiers(), pressed.row());
    // A persistent index follows its item when rows shift and turns invalid when the item is
    // removed, which the release and the timer both check.
    m_renameCandidate = renamable ? QPersistentModelIndex(pressed) : QPersistentModelIndex();
    m_pressPosition = event->position().toPoint();
    // Set only while the base class handles the press, so that selection code running inside that
    // call can read the modifiers.
    pressModifiers = event->modifiers();
    QAbstractItemView::mousePressEvent(event);
    pressModifiers.reset();
}

void FileCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractItemView::mouseReleaseEvent(event);
    m_clickToRename.cancel();
    // Taking the candidate out lets one press arm at most one rename. A movement of (3, 2) is
    // about 3.6 and still arms; (3, 3) is about 4.2 and does not.
    const QPersistentModelIndex candidate = std::exchange(m_renameCandidate, QPersistentModelIndex());
    const QPoint moved = event->position().toPoint() - m_pressPosition;
    // A press that moved 4 points or more arms nothing.
    if (!candidate.isValid() || std::hypot(moved.x(), moved.y()) >= 4)
        return;
    // Waiting out the double-click interval gives a second press time to cancel. By then the item
    // may be gone or the focus elsewhere, so both are checked again.
    m_clickToRename.arm(QApplication::doubleClickInterval(), [this, candidate] {
        if (candidate.isValid() && isActiveWindow() && hasFocus())
            m_host.renameClicked(candidate.row());
    });
}

void FileCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click opens; it never renames.
    m_clickToRename.cancel();
    // Without this, the release that ends the double click could arm a rename.
    m_renameCandidate = QPersistentModelIndex();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && onDoubleClick) {
        onDoubleClick(index.row());
        event->accept();
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void FileCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    m_clickToRename.cancel();
    const QModelIndex index = indexAt(event->pos());
    // A click on a selected item keeps the whole selection for the menu, one on another item
    // selects just that, and one on empty space clears it. This happens before the menu opens.
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    else if (!index.isValid())
        clearSelection();
    if (onContextMenu)
        onContextMenu(event->globalPos());
    event->accept();
}

void FileCollectionView::startDrag(Qt::DropActions)
{
    const std::vector<URL> urls = m_host.dragItems();
    if (urls.empty())
        return;
    const Qt::DropActions mask = m_host.dragMask(urls);
    if (!mask)
        return;
    // Taken after both checks, so a drag that never starts uses up no number.
    m_lastDragSequence = DragFacts::nextSequence();
    FileDrop::startDrag(this, urls, mask, m_lastDragSequence, execDrag, m_host.dragCopies(), m_host.dragFetch());
}

void FileCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Taken whenever it carries files, so that moves over folder items are seen.
    if (FileDrop::urls(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Comes after dragMoveEvent(), whose answer may have refused the drop at this point.
    event->accept();
}

void FileCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    const FileDrop::DragInfo info = FileDrop::infoOf(*event);
    const QPoint position = event->position().toPoint();
    // The first event of a drag, told by its sequence number, registers one listener; later moves
    // only update the stored position.
    if (!m_restingDrag || m_restingDrag->info.sequence != info.sequence) {
        forgetDrag();
        const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
        QPointer<FileCollectionView> self(this);
        // Validates again at the last known position when facts arrive while the pointer rests and
        // no move event comes. The QPointer covers a view destroyed before the call.
        const int listener = facts->listen([self] {
            if (self && self->m_restingDrag)
                self->validateDrag(self->m_restingDrag->info, self->m_restingDrag->position);
        });
        m_restingDrag = RestingDrag {info, position, facts, listener};
    }
    m_restingDrag->info = info;
    m_restingDrag->position = position;
    FileDrop::answer(*event, validateDrag(info, position));
}

Qt::DropAction FileCollectionView::validateDrag(const FileDrop::DragInfo& info, QPoint position)
{
    const QModelIndex index = indexAt(position);
    // No row means the pointer is over the background.
    const Qt::DropAction action =
        m_host.validateDrop(info, index.isValid() ? std::optional<int>(index.row()) : std::nullopt);
    viewport()->update();
    return action;
}

void FileCollectionView::forgetDrag()
{
    if (!m_restingDrag)
        return;
    // The facts are held weakly and may already be gone, in which case there is nothing to
    // unregister from.
    if (const std::shared_ptr<DragFacts> facts = m_restingDrag->facts.lock())
        facts->unlisten(m_restingDrag->listener);
    m_restingDrag.reset();
}

void FileCollectionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    forgetDrag();
    m_host.endDrop();
    viewport()->update();
    event->accept();
}

void FileCollectionView::dropEvent(QDropEvent* event)
{
    // Comes first, so that facts arriving during the drop no longer trigger a validation.
    forgetDrag();
    const QModelIndex index = indexAt(event->position().toPoint());
    const FileDrop::DragInfo info = FileDrop::infoOf(*event);
    const std::optional<int> row = index.isValid() ? std::optional<int>(index.row()) : std::nullopt;
    // Validated afresh at the drop point; acceptDrop() is not called when the answer is to ignore.
    // endDrop() follows either way.
    const bool accepted = m_host.validateDrop(info, row) != Qt::IgnoreAction && m_host.acceptDrop(info, row);
    m_host.endDrop();
    viewport()->update();
    FileDrop::finishDrop(*event, accepted);
}

void FileCollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    m_host.focusChanged();
}

void FileCollectionView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    m_host.focusChanged();
}

bool FileCollectionView::event(QEvent* event)
{
    // With filter text Backspace edits the filter; the window's Back binding waits.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && m_host.keepsBackspace()) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead
            // of firing the shortcut.
            event->accept();
            return true;
        }
    }
    // The view can keep its focus while its window becomes active or inactive, so the host is told
    // here as well.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        m_host.focusChanged();
    return QAbstractItemView::event(event);
}

} // namespace vf
