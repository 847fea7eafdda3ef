/*
 * Records a widget's palette and auto-fill when constructed, and apply() later restores them or
 * lays the theme's colour over them. The themed palette is built from the recorded one each time,
 * so repeated calls and changes of theme never pile up.
 */
#include "ThemeView/ThemeSurfaceBinding.h"

#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeSurfaceView.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QLineEdit>
#include <QWidget>

namespace vf {

namespace {

// A widget that paints its surface itself; the others get a backdrop.
bool paintsOwnSurface(const QWidget& view)
{
    return qobject_cast<const QAbstractScrollArea*>(&view) || qobject_cast<const QLineEdit*>(&view);
}

} // namespace

// palette() also returns inherited colours, so WA_SetPalette decides whether there is anything to
// keep. This has to run before the first apply(), which would otherwise be recorded as the native
// look.
ThemeSurfaceBinding::ThemeSurfaceBinding(const QWidget& view, ThemeSurfaceRole role, bool fillsItself)
    : m_role(role),
      m_fillsItself(fillsItself),
      m_ownPalette(view.testAttribute(Qt::WA_SetPalette)),
      m_palette(m_ownPalette ? view.palette() : QPalette()),
      m_autoFillBackground(view.autoFillBackground())
{
}

ThemeSurfaceBinding ThemeSurfaceBinding::ofWindow(const QWidget& window)
{
    return ThemeSurfaceBinding(window, ThemeSurfaceRole::content, true);
}

ThemeSurfaceBinding::ThemeSurfaceBinding(QWidget& view, ThemeSurfaceRole role)
    : ThemeSurfaceBinding(view, role, false)
{
    if (paintsOwnSurface(view) || qobject_cast<const QHeaderView*>(&view))
        return;
    // The view owns the backdrop as its child. It lies below the other children and stays hidden
    // until apply() finds surfaces coloured.
    m_backdrop = new ThemeSurfaceView(&view);
    m_backdrop->setObjectName(QStringLiteral("themeBackdrop"));
    m_backdrop->setRole(role);
    m_backdrop->setIgnoresMouse(true);
    m_backdrop->setFocusPolicy(Qt::NoFocus);
    m_backdrop->fillParent();
    m_backdrop->lower();
    m_backdrop->hide();
}

void ThemeSurfaceBinding::apply(QWidget& view) const
{
    const bool themed = ThemeStyle::colorsSurfaces();
    if (m_backdrop) {
        m_backdrop->setVisible(themed);
        if (themed) {
            m_backdrop->lower();
            m_backdrop->update();
        }
    }
    if (!themed) {
        // A widget without a palette of its own gets none again, so it follows later changes of
        // the application's palette.
        view.setPalette(m_ownPalette ? m_palette : QPalette());
        view.setAutoFillBackground(m_autoFillBackground);
        return;
    }
    const QColor colour = ThemeStyle::surface(m_role).resolve();
    QPalette palette = m_ownPalette ? m_palette : QPalette();
    palette.setColor(QPalette::Window, colour);
    // Headers are tested first: a QHeaderView is also a scroll area and would otherwise get Base
    // instead of Button.
    if (qobject_cast<const QHeaderView*>(&view))
        palette.setColor(QPalette::Button, colour);
    else if (paintsOwnSurface(view))
        palette.setColor(QPalette::Base, colour);
    view.setPalette(palette);
    if (m_fillsItself)
        view.setAutoFillBackground(true);
}

} // namespace vf
