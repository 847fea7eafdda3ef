#include "ThemeView/ThemeAccessoryView.h"

#include "ThemeView/ThemeStyleView.h"

#include <QEvent>

namespace vf {

ThemeAccessoryView::ThemeAccessoryView(ThemeSurfaceRole role, QWidget* parent) : QWidget(parent), m_role(role) {}

void ThemeAccessoryView::updateColorTheme()
{
    update();
}

bool ThemeAccessoryView::event(QEvent* event)
{
    // Bound once it is fully made: a bar's own constructor may still set its background, which
    // is part of the native look to remember.
    if (event->type() == QEvent::Polish && !m_bound) {
        m_bound = true;
        ThemeStyleView::bind(*this, m_role);
    }
    return QWidget::event(event);
}

} // namespace vf
