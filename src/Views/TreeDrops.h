#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <Qt>

#include <functional>

class QAbstractItemView;
class QDragMoveEvent;
class QDropEvent;

namespace vf {

// The drop side the file trees share (the sidebar, the folder tree and the list's outline): where
// over a row a drop lands, and how the drag events are answered once the tree's owner has judged
// them. Main thread only.
namespace TreeDrops {

// Where a drop lands: onto a row (its first column), or between rows into their parent.
struct Spot {
    QModelIndex item;
    bool onItem = false;
};
// The spot under a point of the view's viewport; below the last row there is none (no item).
Spot spotAt(const QAbstractItemView& view, QPoint at);

// Answers a drag over the tree with the operation a drop would do; a refused one (none) first
// takes the tree's drop mark away with `clearMark` (when given). An accepted drag is answered
// for `area` as a whole when it is not empty.
void answer(QDragMoveEvent& event, Qt::DropAction action, const std::function<void()>& clearMark = {},
            const QRect& area = {});

// Ends a drop the owner took or refused: `endDrag` ends the tree's own drag (its mark, its
// scrolling), then the drop ends as in every file view: another program is only ever told its
// files were copied, the move being this program's own job.
void finish(QDropEvent& event, bool accepted, const std::function<void()>& endDrag);

} // namespace TreeDrops
} // namespace vf
