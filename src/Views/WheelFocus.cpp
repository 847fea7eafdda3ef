#include "Views/WheelFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace vf {

WheelFocus::WheelFocus(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    // Widgets polished before now get their focus rule here, later ones as they are polished.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (covers(widget))
            keepFromWheel(*widget);
    }
}

WheelFocus::~WheelFocus()
{
    // Made as a child of the application, it goes after the application has let go of its instance.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool WheelFocus::covers(const QObject* object)
{
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

void WheelFocus::keepFromWheel(QWidget& control)
{
    // The application hands focus to a wheel focus widget before the wheel reaches it, which
    // would make any passing wheel a focused one.
    if (control.focusPolicy() == Qt::WheelFocus)
        control.setFocusPolicy(Qt::StrongFocus);
}

bool WheelFocus::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish)
        return false;
    if (!covers(watched))
        return false;
    auto& control = *static_cast<QWidget*>(watched);
    if (type == QEvent::Polish) {
        keepFromWheel(control);
        return false;
    }
    if (control.hasFocus())
        return false;
    // Taken here but ignored: the application offers it to the parents, the scrolling view
    // among them.
    event->ignore();
    return true;
}

} // namespace vf
