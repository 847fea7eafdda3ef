#include "WindowView/BrowserWindow.h"

#include "WindowView/BrowserNavigation.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowNavigator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace vf {

BrowserWindow::BrowserWindow(BrowserWindowController& controller)
    : QObject(&controller)
    , m_controller(&controller)
{
    // Wheel and mouse events go to the widget under the pointer, deep inside the page.
    qApp->installEventFilter(this);
}

bool BrowserWindow::belongs(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* page = m_controller ? m_controller->window() : nullptr;
    return widget && page && !m_controller->isClosed() && (widget == page || page->isAncestorOf(widget));
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        || !belongs(watched))
        return false;
    QWidget* top = m_controller->window()->window();
    BrowserNavigation& navigation = m_controller->navigator().gestures();
    if (type == QEvent::Wheel) {
        const auto& wheel = *static_cast<QWheelEvent*>(event);
        if (navigation.follow(wheel))
            return true;
        // No system setting turns scroll-started swipes off here.
        return navigation.beginSwipe(wheel, top->mapFromGlobal(wheel.globalPosition()), true);
    }
    const auto& click = *static_cast<QMouseEvent*>(event);
    const QPointF point = top->mapFromGlobal(click.globalPosition());
    if (type == QEvent::MouseButtonPress) {
        // The step comes with the release; the press must not select the row under the pointer.
        const bool extra = click.button() == Qt::BackButton || click.button() == Qt::ForwardButton;
        return extra && navigation.isOverPane(point);
    }
    if (click.button() == Qt::BackButton)
        return navigation.handle(BrowserNavigation::Direction::back, point);
    if (click.button() == Qt::ForwardButton)
        return navigation.handle(BrowserNavigation::Direction::forward, point);
    return false;
}

} // namespace vf
