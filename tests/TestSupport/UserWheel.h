#pragma once

#include <QPoint>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

namespace vf::test {

// A mouse wheel turned `notches` (positive: away from the user) over a point of a widget, sent to
// its window as the windowing system sends one: the application finds the widget under the
// pointer, gives focus by policy and offers an ignored wheel to the parents. Targets that link
// Qt6::GuiPrivate only.
inline void wheelAt(QWidget& widget, QPoint at, int notches)
{
    QWidget* top = widget.window();
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), QPointF(widget.mapTo(top, at)),
                                             QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches));
    QWindowSystemInterface::flushWindowSystemEvents();
}

} // namespace vf::test
