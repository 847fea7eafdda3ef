/*
 * Turns mouse, keyboard and focus events into hover, selection, drags and activations. A left
 * press remembers the tile and the point, and later moves read both to decide when a drag begins.
 * Handlers change selectedKeys first and then call reportSelection, which repaints and tells the
 * controller.
 */
#include "TreemapView/TreemapView.h"

#include "TreemapView/TreemapViewController.h"

#include "GridView/FileCollectionViewDelegate.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "Views/FileViewKey.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vf {

namespace {

// Null when the controller is gone, when it has no delegate, or when the delegate is of another
// type, so callers test the result.
FileCollectionViewDelegate* paneOf(const QPointer<TreemapViewController>& controller)
{
    return controller ? dynamic_cast<FileCollectionViewDelegate*>(controller->fileDelegate.data()) : nullptr;
}

bool commandHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

} // namespace

void TreemapView::reportSelection()
{
    update();
    if (controller)
        controller->selectionChanged();
}

void TreemapView::setHovered(const std::optional<std::string>& key)
{
    if (key == m_hoveredKey)
        return;
    // Only the two tiles concerned are painted again.
    for (const std::optional<std::string>& changed : {m_hoveredKey, key}) {
        if (!changed)
            continue;
        if (const std::optional<TreemapTile> found = tile(*changed))
            update(found->frame.adjusted(-2, -2, 2, 2).toAlignedRect());
    }
    // update() only schedules painting, so the paint that follows already sees the new key though
    // it is set last.
    m_hoveredKey = key;
}

void TreemapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (event->buttons() & Qt::LeftButton) {
        if (!m_mouseDownTile || !m_mouseDownTile->item)
            return;
        // Up to 4 points of travel still count as a click: 3 across and 2 down is about 3.6 and
        // waits, 4 and 1 is about 4.1 and drags.
        if (std::hypot(point.x() - m_mouseDownPoint.x(), point.y() - m_mouseDownPoint.y()) <= 4)
            return;
        // Cleared before the drag, so further moves of the same press stop at the test above
        // instead of starting a second one.
        m_mouseDownTile.reset();
        startDrag();
        return;
    }
    // Hover follows the pointer only in the active window.
    if (!isActiveWindow())
        return;
    const std::optional<TreemapTile> over = tile(point);
    setHovered(over ? std::optional<std::string>(over->key) : std::nullopt);
}

void TreemapView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(std::nullopt);
}

void TreemapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event, 1);
    else
        QWidget::mousePressEvent(event);
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event, 2);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void TreemapView::press(QMouseEvent* event, int clickCount)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    m_mouseDownPoint = point;
    m_mouseDownTile = tile(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (m_mouseDownTile && m_mouseDownTile->item) {
        const std::string& key = m_mouseDownTile->key;
        if (commandHeld(modifiers)) {
            if (!selectedKeys.erase(key))
                selectedKeys.insert(key);
        } else if (modifiers & Qt::ShiftModifier) {
            selectedKeys.insert(key);
        } else if (!selectedKeys.contains(key) || (clickCount == 1 && selectedKeys.size() > 1)) {
            // With A and B selected, a plain single press on A leaves A alone; a sole selected
            // tile stays as it is.
            selectedKeys = {key};
        }
    } else if (!commandHeld(modifiers) && !(modifiers & Qt::ShiftModifier)) {
        // A gap, the margin or the other tile, which cannot be selected.
        selectedKeys.clear();
    }
    reportSelection();
    // Only the tile is tested, not its item, so a double click activates the other tile as well.
    if (clickCount == 2 && m_mouseDownTile && controller)
        controller->activate(*m_mouseDownTile);
    event->accept();
}

void TreemapView::startDrag()
{
    std::vector<URL> urls;
    std::vector<QIcon> icons;
    for (const TreemapTile& tile : m_tiles) {
        // Walking m_tiles gives the URLs in layout order and leaves out selected keys that no
        // longer have a tile.
        if (!tile.item || !selectedKeys.contains(tile.key))
            continue;
        urls.push_back(tile.item->url);
        icons.push_back(icon(*tile.item));
    }
    if (urls.empty())
        return;
    const Qt::DropActions mask =
        FileDrop::sourceMask(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, urls, m_copies);
    if (!mask)
        return;
    // One pixmap: the 48-point icons stacked where the pointer is.
    const qreal ratio = devicePixelRatioF();
    // At most four icons are drawn, while the drag carries all the URLs. One icon needs 48 points
    // a side, four need 48 + 4 * 3 = 60.
    const int shown = int(std::min<std::size_t>(icons.size(), 4));
    const int side = 48 + 4 * (shown - 1);
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // Painted from the back, so the first icon ends up on top.
        QPainter painter(&pixmap);
        for (int i = shown - 1; i >= 0; --i)
            icons[std::size_t(i)].paint(&painter, QRect(4 * i, 4 * i, 48, 48));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(FileDrop::mimeData(urls, DragFacts::nextSequence(), &m_copies, this));
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(24, 24));
    // Whatever the target answers, this side deletes nothing: a move is the receiving side's job.
    if (execDrag)
        execDrag(*drag, mask);
    else
        drag->exec(mask, Qt::CopyAction);
}

void TreemapView::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const std::optional<TreemapTile> over = tile(QPointF(event->pos()));
    if (over && over->item) {
        // A tile within the selection keeps all of it, so the menu can act on several items.
        if (!selectedKeys.contains(over->key))
            selectedKeys = {over->key};
    } else {
        selectedKeys.clear();
    }
    reportSelection();
    // The selection is reported before the pane is asked for its menu. popup() returns at once,
    // without waiting for a choice.
    if (FileCollectionViewDelegate* pane = paneOf(controller)) {
        if (QMenu* menu = pane->fileViewContextMenu())
            menu->popup(event->globalPos());
    }
    event->accept();
}

void TreemapView::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !commandHeld(event->modifiers());
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Left:
            moveSelection(-1, 0);
            return;
        case Qt::Key_Right:
            moveSelection(1, 0);
            return;
        case Qt::Key_Down:
            moveSelection(0, 1);
            return;
        case Qt::Key_Up:
            moveSelection(0, -1);
            return;
        default:
            break;
        }
    }
    const std::optional<FileViewKey> key = FileViewKey::from(*event);
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (key->kind == FileViewKey::escape) {
        FileCollectionViewDelegate* pane = paneOf(controller);
        // The pane has first claim on Escape; only if it declines is the selection cleared. Either
        // way the key stops here.
        if (pane && pane->handleFileViewKey(*key))
            return;
        if (!selectedKeys.empty()) {
            selectedKeys.clear();
            reportSelection();
        }
        return;
    }
    if (controller && controller->handleKey(*key))
        return;
    QWidget::keyPressEvent(event);
}

// Picks the nearest tile in the arrow's direction, judged by the centres; one of dx and dy is 0,
// the other 1 or -1. Without a tile to start from it takes the first candidate.
void TreemapView::moveSelection(double dx, double dy)
{
    std::vector<const TreemapTile*> candidates;
    for (const TreemapTile& tile : m_tiles) {
        if (tile.item)
            candidates.push_back(&tile);
    }
    if (candidates.empty())
        return;
    const std::optional<TreemapTile> current =
        selectedKeys.empty() ? std::nullopt : tile(*selectedKeys.begin());
    if (!current) {
        selectedKeys = {candidates.front()->key};
        reportSelection();
        return;
    }
    const QPointF centre = current->frame.center();
    const TreemapTile* best = nullptr;
    double bestScore = 0;
    for (const TreemapTile* candidate : candidates) {
        if (candidate->key == current->key)
            continue;
        const QPointF offset = candidate->frame.center() - centre;
        const double along = dx * offset.x() + dy * offset.y();
        // Tiles behind, level or no more than 1 point ahead do not count as lying that way.
        if (along <= 1)
            continue;
        // Sideways distance weighs double. Going right, a tile offset by (100, 10) scores 100 + 2
        // * 10 = 120 and beats one at (60, 50), which scores 160. On a tie the earlier candidate
        // stays.
        const double score = along + 2 * (std::abs(dy * offset.x()) + std::abs(dx * offset.y()));
        if (!best || score < bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    if (!best)
        return;
    selectedKeys = {best->key};
    reportSelection();
}

void TreemapView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The ring of selected tiles is painted in another colour without the focus.
    update();
}

void TreemapView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace vf
