/*
 * Rebuilds a settings form's palette from its recorded native one, each time ThemeAppearance
 * reports a change or apply() is called directly. install() keeps a single instance per form,
 * found again among the form's direct children.
 */
#include "ThemeView/ThemedFormBackground.h"

#include "Theme/ThemeAppearance.h"
#include "Theme/ThemeStyle.h"

#include <QWidget>

namespace vf {

ThemedFormBackground::ThemedFormBackground(QWidget& form, ThemeAppearance& theme)
    : QObject(&form),
      m_theme(theme),
      m_form(&form),
      m_ownPalette(form.testAttribute(Qt::WA_SetPalette)),
      m_palette(m_ownPalette ? form.palette() : QPalette()),
      m_autoFillBackground(form.autoFillBackground())
{
    connect(&theme, &ThemeAppearance::changed, this, &ThemedFormBackground::apply);
}

ThemedFormBackground* ThemedFormBackground::install(QWidget& form, ThemeAppearance& theme)
{
    // A second instance would record the themed palette as the native one, so the first is
    // refreshed and returned.
    if (auto* made = form.findChild<ThemedFormBackground*>(QString(), Qt::FindDirectChildrenOnly)) {
        made->apply();
        return made;
    }
    auto* made = new ThemedFormBackground(form, theme);
    made->apply();
    return made;
}

void ThemedFormBackground::apply()
{
    if (!m_form)
        return;
    const ThemeAppearance& theme = m_theme;
    const Appearance appearance = ThemeStyle::appearance();
    // High contrast from either source is enough to drop the surface colour and choose the
    // increased accent.
    const bool increased = theme.highContrast() || appearance.isHighContrast;
    QPalette palette = m_ownPalette ? m_palette : QPalette();
    palette.setColor(QPalette::Highlight, theme.options().controlAccentColor(increased).resolve(appearance));
    // Starting from the native value turns the fill off again once surfaces are no longer
    // coloured.
    bool filled = m_autoFillBackground;
    if (theme.colorsSurfaces() && !increased) {
        const QColor background = theme.options().palette.surface(ThemeSurfaceRole::content, appearance.isDark);
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Base, background);
        filled = true;
    }
    m_form->setPalette(palette);
    m_form->setAutoFillBackground(filled);
}

} // namespace vf
