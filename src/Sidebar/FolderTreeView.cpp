/*
 * Sets up a tree view's look and passes its menu, drag and drop events to callbacks the owner
 * sets, so it holds no folder logic itself. Drag moves and drops both build a proposal from the
 * event position and ask validateDrop; a drop then goes on to acceptDrop. A missing callback
 * counts as a refusal or as nothing to do. Leaving, dropping and finishing an own drag share
 * endDrag as the place where the owner can clean up.
 */
#include "Sidebar/FolderTreeView.h"

#include "Views/TreeDrops.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>

#include <algorithm>

namespace vf {
namespace {

// The row's own drawing shows the selection; the style must not also fill the disclosure area.
class PlainBranches final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == QStyle::SH_ItemView_ShowDecorationSelected)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

FolderTreeView::FolderTreeView(QWidget* parent) : QTreeView(parent)
{
    // setStyle takes no ownership, so the view is made the style's parent and deletes it with
    // itself.
    auto* style = new PlainBranches;
    style->setParent(this);
    setStyle(style);
    setHeaderHidden(true);
    setIndentation(indentationPerLevel);
    setIconSize(QSize(iconPoints + 4, iconPoints + 4));
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops land on rows only, so Qt's line between rows would promise a place that dropEvent
    // refuses.
    setDropIndicatorShown(false);
    // A negative delay turns off Qt's own expanding of a row under a hovering drag.
    setAutoExpandDelay(-1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAccessibleName(tr("Folder tree"));
    header()->setStretchLastSection(true);
}

void FolderTreeView::expandWithoutLoading(const QModelIndex& index)
{
    // expand emits its signal before returning, so the owner's handler sees isApplyingExpansion()
    // as true. Putting back the earlier value instead of false keeps the flag set when calls nest.
    const bool was = std::exchange(m_applying, true);
    expand(index);
    m_applying = was;
}

void FolderTreeView::collapseQuietly(const QModelIndex& index)
{
    const bool was = std::exchange(m_applying, true);
    collapse(index);
    m_applying = was;
}

void FolderTreeView::selectOnly(const QModelIndex& index)
{
    // There is no selection model until a model has been set.
    if (!selectionModel())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QMenu* FolderTreeView::menuAt(const QPoint& point)
{
    if (!m_menu)
        m_menu = new QMenu(this);
    // One menu serves each click, so the entries of the previous row must go before the owner
    // fills it.
    m_menu->clear();
    if (fillMenu)
        fillMenu(*m_menu, indexAt(point));
    return m_menu;
}

void FolderTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuAt(event->pos());
    // popup returns at once; the menu outlives this call because the view owns it.
    if (!menu->isEmpty())
        menu->popup(event->globalPos());
    event->accept();
}

void FolderTreeView::startDrag(Qt::DropActions)
{
    const QModelIndex current = currentIndex();
    // The drag carries the current row alone, and only if the model flags it as draggable.
    if (!current.isValid() || !model() || !(model()->flags(current) & Qt::ItemIsDragEnabled))
        return;
    QMimeData* data = model()->mimeData({current});
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Other programs may copy, link or move; the tree itself never deletes what was moved away.
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
    if (execDrag)
        execDrag(*drag, offered);
    else
        drag->exec(offered, Qt::CopyAction);
    drag->deleteLater();
    endDrag();
}

FolderTreeView::Proposal FolderTreeView::proposal(const QDropEvent& event) const
{
    const TreeDrops::Spot spot = TreeDrops::spotAt(*this, event.position().toPoint());
    return {FileDrop::infoOf(event), spot.item, spot.onItem};
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (FileDrop::urls(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Accepted even when the row under the pointer refuses: Qt sends no further moves after an
    // ignored enter, so no other row could be tried.
    event->accept();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const Proposal p = proposal(*event);
    const Qt::DropAction action = validateDrop ? validateDrop(p.info, p.item, p.onItem) : Qt::IgnoreAction;
    TreeDrops::answer(*event, action, {}, p.onItem ? visualRect(p.item) : QRect());
}

void FolderTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    endDrag();
    event->accept();
}

void FolderTreeView::dropEvent(QDropEvent* event)
{
    const Proposal p = proposal(*event);
    // Asked afresh at the drop, since no answer from an earlier move is kept.
    const Qt::DropAction action = validateDrop ? validateDrop(p.info, p.item, p.onItem) : Qt::IgnoreAction;
    // Between rows takes no drop.
    const bool accepted = action != Qt::IgnoreAction && p.onItem && acceptDrop && acceptDrop(p.info, p.item);
    TreeDrops::finish(*event, accepted, [this] { endDrag(); });
}

// Can run more than once for one drag, for instance when it leaves the view and later ends, so
// onDragEnd must tolerate repeats.
void FolderTreeView::endDrag()
{
    if (onDragEnd)
        onDragEnd();
}

} // namespace vf
