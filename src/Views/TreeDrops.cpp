/*
 * Turns a pointer position over a tree into a drop target, and carries the owner's verdict back to
 * the drag event, mostly through FileDrop.
 */
#include "Views/TreeDrops.h"

#include "Views/FileDrop.h"

#include <QAbstractItemView>
#include <QDropEvent>

namespace vf::TreeDrops {

Spot spotAt(const QAbstractItemView& view, QPoint at)
{
    const QModelIndex index = view.indexAt(at);
    if (!index.isValid())
        return {};
    Spot spot;
    spot.onItem = FileDrop::isOnRow(view.visualRect(index), at.y());
    const QModelIndex row = index.siblingAtColumn(0);
    // A drop between top-level rows gives their parent, the invalid index, so the item can be
    // empty even though a row was hit.
    spot.item = spot.onItem ? row : row.parent();
    return spot;
}

void answer(QDragMoveEvent& event, Qt::DropAction action, const std::function<void()>& clearMark, const QRect& area)
{
    if (action == Qt::IgnoreAction && clearMark)
        clearMark();
    if (action == Qt::IgnoreAction || area.isEmpty()) {
        FileDrop::answer(event, action);
        return;
    }
    event.setDropAction(action);
    event.accept(area);
}

void finish(QDropEvent& event, bool accepted, const std::function<void()>& endDrag)
{
    if (endDrag)
        endDrag();
    FileDrop::finishDrop(event, accepted);
}

} // namespace vf::TreeDrops
