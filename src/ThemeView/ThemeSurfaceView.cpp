/*
 * Paints one surface's colour, and can stretch over its parent by watching the parent's resize
 * events.
 */
#include "ThemeView/ThemeSurfaceView.h"

#include "Theme/ThemeStyle.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace vf {

ThemeSurfaceView::ThemeSurfaceView(QWidget* parent) : QWidget(parent) {}

void ThemeSurfaceView::paintEvent(QPaintEvent* event)
{
    if (!ThemeStyle::colorsSurfaces())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect() & rect(), ThemeStyle::surface(m_role).resolve());
}

void ThemeSurfaceView::fillParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    parent->installEventFilter(this);
    // The filter reports only later resizes, so the present size is taken here.
    setGeometry(parent->rect());
}

bool ThemeSurfaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    // The event is passed on, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace vf
