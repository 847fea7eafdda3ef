/*
 * Passes the widget's events on to the controller, which decides about layout, drops and menus,
 * while the view paints the background and answers Qt. Drag events go to validateBackgroundDrop(),
 * endDrop() and acceptBackgroundDrop(), and what the first and last return decides whether the
 * event is accepted.
 */
#include "GalleryView/GalleryRootView.h"

#include "GalleryView/GalleryViewController.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QPainter>

namespace vf {

GalleryRootView::GalleryRootView(GalleryViewController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setAcceptDrops(true);
    // paintEvent() fills the whole area itself, with the Base colour.
    setAutoFillBackground(false);
}

void GalleryRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_controller.layOut();
}

void GalleryRootView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new style may bring bars that stay on screen, and so a taller strip.
    if (event->type() == QEvent::StyleChange)
        m_controller.layOut();
    if (event->type() == QEvent::PaletteChange)
        m_controller.refreshVisibleItems(false);
}

void GalleryRootView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
}

void GalleryRootView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
    // Qt sends no move events to a widget that ignored the enter. A drag with file addresses is
    // therefore accepted here even if this position refuses it, so that a later position can still
    // take it.
    if (FileDrop::urls(event->mimeData()).empty())
        event->ignore();
    else
        event->accept();
}

void GalleryRootView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = m_controller.validateBackgroundDrop(*event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void GalleryRootView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_controller.endDrop();
    event->accept();
}

void GalleryRootView::dropEvent(QDropEvent* event)
{
    const bool accepted = m_controller.acceptBackgroundDrop(*event);
    // Runs for a refused drop too, since the drag is over either way.
    DragFacts::dragEnded(event->mimeData());
    if (!accepted) {
        event->ignore();
        return;
    }
    // Our own job moves; the other side is told of a copy so that it deletes nothing.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GalleryRootView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QWidget* strip = m_controller.focusView())
        strip->setFocus(Qt::PopupFocusReason);
    if (QMenu* menu = m_controller.contextMenu(std::nullopt)) {
        if (m_controller.strip()->popupMenu)
            m_controller.strip()->popupMenu(*menu, event->globalPos());
        else
            menu->popup(event->globalPos());
    }
    // Accepted even without a menu, so that the event does not go on to the parent widget.
    event->accept();
}

} // namespace vf
