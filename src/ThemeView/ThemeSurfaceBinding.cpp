#include "ThemeView/ThemeSurfaceBinding.h"

#include "Theme/ThemeStyle.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QLineEdit>
#include <QWidget>

namespace vf {

namespace {

// A widget that paints its surface itself; other widgets fill their background with Window.
bool paintsOwnSurface(const QWidget& view)
{
    return qobject_cast<const QAbstractScrollArea*>(&view) || qobject_cast<const QLineEdit*>(&view);
}

} // namespace

ThemeSurfaceBinding::ThemeSurfaceBinding(const QWidget& view, ThemeSurfaceRole role)
    : m_role(role),
      m_ownPalette(view.testAttribute(Qt::WA_SetPalette)),
      m_palette(m_ownPalette ? view.palette() : QPalette()),
      m_autoFillBackground(view.autoFillBackground())
{
}

void ThemeSurfaceBinding::apply(QWidget& view) const
{
    if (!ThemeStyle::colorsSurfaces()) {
        // A widget without a palette of its own gets none again, so it follows later changes of
        // the application's palette.
        view.setPalette(m_ownPalette ? m_palette : QPalette());
        view.setAutoFillBackground(m_autoFillBackground);
        return;
    }
    const QColor colour = ThemeStyle::surface(m_role).resolve();
    QPalette palette = m_ownPalette ? m_palette : QPalette();
    palette.setColor(QPalette::Window, colour);
    if (qobject_cast<const QHeaderView*>(&view))
        palette.setColor(QPalette::Button, colour);
    else if (paintsOwnSurface(view))
        palette.setColor(QPalette::Base, colour);
    view.setPalette(palette);
    if (!paintsOwnSurface(view))
        view.setAutoFillBackground(true);
}

} // namespace vf
