#include "ThemeView/ThemeSurfaceView.h"

#include "Theme/ThemeStyle.h"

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

} // namespace vf
