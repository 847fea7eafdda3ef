/*
 * Turns key presses and drags over a sidebar tree into calls to the owner's callbacks and paints
 * where a drop would land. Each drag move works out a place from the pointer, stores it as the
 * drop target and then lets validateDrop judge or move it; a drop repeats these steps before
 * acceptDrop is called. The stored target is what paintEvent() draws, so changing it also asks for
 * a repaint.
 */
#include "Sidebar/SidebarOutlineView.h"

#include "Views/TreeDrops.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace vf {

SidebarOutlineView::SidebarOutlineView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // The view measures one row and uses its height for all, so the delegate has to give every row
    // the same height.
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own indicator stays off because paintEvent() draws the mark.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void SidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReturn && onReturn()) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarOutlineView::startDrag(Qt::DropActions)
{
    const QModelIndex row = currentIndex();
    QMimeData* data = dragData && row.isValid() ? dragData(row) : nullptr;
    if (!data)
        return;
    // QDrag::setMimeData takes ownership of the data, so dragData has to return a new object for
    // each drag.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (execDrag)
        execDrag(*drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
}

SidebarOutlineView::DropProposal SidebarOutlineView::proposal(const QPoint& at) const
{
    DropProposal proposal;
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return proposal;
    const QRect rect = visualRect(index);
    // Section rows take drops between their rows from the top; rows in the middle take drops
    // onto them and between rows near their edges.
    if (!index.parent().isValid()) {
        proposal.item = index;
        proposal.childIndex = 0;
        return proposal;
    }
    // A quarter of the height counts as edge, but at least 2 pixels. In a row 24 high the margin
    // is 6: offsets 0 to 5 from the top mean before the row, 6 to 17 onto it, 18 to 23 after it.
    const int margin = std::max(2, rect.height() / 4);
    if (at.y() - rect.top() < margin) {
        proposal.item = index.parent();
        proposal.childIndex = index.row();
    } else if (rect.bottom() - at.y() < margin) {
        proposal.item = index.parent();
        // Child indexes count the gaps between rows, so the gap after row 2 is 3, the same as the
        // one before row 3.
        proposal.childIndex = index.row() + 1;
    } else {
        proposal.item = index;
        proposal.childIndex = -1;
    }
    return proposal;
}

SidebarOutlineView::DropProposal SidebarOutlineView::proposal(const QDropEvent& event) const
{
    DropProposal dropped = proposal(event.position().toPoint());
    dropped.info = FileDrop::infoOf(event);
    return dropped;
}

void SidebarOutlineView::setDropTarget(const QModelIndex& item, int childIndex)
{
    // Held as a persistent index, so the target follows its row when the model moves it and turns
    // invalid on a reset.
    m_dropItem = item;
    m_dropChild = childIndex;
    // A place outside the rows has an invalid item but is still a target, so a separate flag tells
    // it from having none.
    m_hasDropTarget = true;
    viewport()->update();
}

void SidebarOutlineView::clearDropTarget()
{
    m_dropItem = QPersistentModelIndex();
    m_dropChild = -1;
    m_hasDropTarget = false;
    viewport()->update();
}

void SidebarOutlineView::endDrag()
{
    stopAutoScroll();
    // Undoes the DraggingState set by dragMoveEvent(), since the base class's drag handlers are
    // not called.
    setState(QAbstractItemView::NoState);
    clearDropTarget();
    if (onDragEnd)
        onDragEnd();
}

void SidebarOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    // Runs before accept(), which overrides whatever answer the move handling gave; Qt sends no
    // moves to a widget that ignored the enter event.
    dragMoveEvent(event);
    // Accepted while it carries anything the sidebar reads, so that moves over rows are seen.
    event->accept();
}

void SidebarOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    setState(QAbstractItemView::DraggingState);
    DropProposal proposed = proposal(*event);
    // Stored before validation, so that validateDrop can replace it through setDropTarget(); in
    // the other order its choice would be overwritten.
    setDropTarget(proposed.item, proposed.childIndex);
    const Qt::DropAction action = validateDrop ? validateDrop(proposed) : Qt::IgnoreAction;
    TreeDrops::answer(*event, action, [this] { clearDropTarget(); });
}

void SidebarOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    endDrag();
    event->accept();
}

void SidebarOutlineView::dropEvent(QDropEvent* event)
{
    DropProposal dropped = proposal(*event);
    setDropTarget(dropped.item, dropped.childIndex);
    const Qt::DropAction action = validateDrop ? validateDrop(dropped) : Qt::IgnoreAction;
    bool accepted = false;
    // If validateDrop cleared the target, nothing is dropped, even when it returned an action.
    if (action != Qt::IgnoreAction && acceptDrop && m_hasDropTarget) {
        // Takes the place as validation left it: if the pointer was on a row with -1 and
        // validateDrop chose the section at 0, acceptDrop gets the section and 0.
        dropped.item = m_dropItem;
        dropped.childIndex = m_dropChild;
        accepted = acceptDrop(dropped);
    }
    TreeDrops::finish(*event, accepted, [this] { endDrag(); });
}

void SidebarOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!m_hasDropTarget || !m_dropItem.isValid())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QModelIndex item = m_dropItem;
    if (m_dropChild < 0) {
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(QRectF(visualRect(item)).adjusted(10, 1, -10, -1), 6, 6);
        return;
    }
    // A line between two rows of the parent.
    const int rows = model() ? model()->rowCount(item) : 0;
    // For a collapsed or empty parent the line stays under the parent's own row, as there is no
    // gap to show.
    int y = visualRect(item).bottom();
    if (rows > 0 && isExpanded(item)) {
        // An index past the end is held to the last row and drawn at its bottom: with 3 rows,
        // child 1 gives the top of row 1 and child 3 the bottom of row 2.
        const QModelIndex below = model()->index(std::min(m_dropChild, rows - 1), 0, item);
        const QRect rect = visualRect(below);
        y = m_dropChild < rows ? rect.top() : rect.bottom();
    }
    painter.setPen(QPen(accent, 2));
    painter.drawLine(QPoint(14, y), QPoint(viewport()->width() - 14, y));
}

} // namespace vf
