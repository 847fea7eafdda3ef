/*
 * Adapts a file collection view to one sideways row: keys go to the host as moves, while vertical
 * wheel turns and requests to show an item become horizontal scrolling. Clicks on items pass
 * through the base class first and are then reported to the host, which also supplies the context
 * menu.
 */
#include "GalleryView/GalleryStripView.h"

#include "GridView/GridMoves.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vf {

// The host is kept a second time under its own type, as noteClick() and contextMenu() are called
// through it.
GalleryStripView::GalleryStripView(CollectionLayout& layout, GalleryStripHost& host, QWidget* parent)
    : FileCollectionView(layout, host, parent), m_gallery(host)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(ScrollPerPixel);
    setAccessibleName(tr("Gallery"));
}

bool GalleryStripView::move(int key, bool plain, bool extend)
{
    // Home and End move with any modifiers; the arrows only when plain.
    const std::optional<Direction> direction = GridMoves::direction(key);
    return direction && (plain || !GridMoves::isStep(*direction)) && host().move(*direction, extend);
}

void GalleryStripView::reveal(int row)
{
    if (row < 0 || row >= m_layout.itemCount)
        return;
    // The extra 24 on each side brings part of a neighbour into view. Row 5 spans 422 to 498,
    // widened 398 to 522; in a viewport 400 wide at offset 0 the bar goes to 122. Row 0 can ask
    // for -12, which the scroll bar clamps to its minimum.
    const QRectF frame = m_layout.frame(row).adjusted(-24, 0, 24, 0);
    const int left = horizontalOffset();
    const int width = viewport()->width();
    if (frame.left() < left)
        horizontalScrollBar()->setValue(int(std::floor(frame.left())));
    else if (frame.right() > left + width)
        horizontalScrollBar()->setValue(int(std::ceil(frame.right())) - width);
}

void GalleryStripView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (index.isValid())
        reveal(index.row());
}

void GalleryStripView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool precise = !pixels.isNull();
    // Pixel deltas are used as they are; angle deltas come at 120 to a notch, so dx and dy then
    // count notches.
    const double dx = precise ? pixels.x() : angle.x() / 120.0;
    const double dy = precise ? pixels.y() : angle.y() / 120.0;
    // Only a purely vertical turn is taken sideways; anything else scrolls as usual.
    if (dx != 0 || dy == 0) {
        FileCollectionView::wheelEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    // Turning down gives a negative dy, hence the minus: one notch moves the strip by wheelLine
    // towards its end.
    const double x = std::max(0.0, bar->value() - dy * (precise ? 1.0 : wheelLine));
    bar->setValue(int(std::lround(std::min(x, double(bar->maximum())))));
    event->accept();
}

void GalleryStripView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // Empty space keeps the selection: the strip is never left without one.
    if (!pressed.isValid()) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    FileCollectionView::mousePressEvent(event);
    // Reported after the base class has handled the press, and for the left button only.
    if (event->button() == Qt::LeftButton)
        m_gallery.noteClick(pressed.row(), modifiers);
}

void GalleryStripView::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus(Qt::PopupFocusReason);
    const QModelIndex index = indexAt(event->pos());
    QMenu* menu = m_gallery.contextMenu(index.isValid() ? std::optional<int>(index.row()) : std::nullopt);
    if (menu) {
        if (popupMenu)
            popupMenu(*menu, event->globalPos());
        else
            menu->popup(event->globalPos());
    }
    event->accept();
}

} // namespace vf
