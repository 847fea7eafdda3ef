/*
 * Applies the stored colour theme to the program's windows and repeats it when the theme setting
 * or the effective appearance changes. Both routes end in applyAll(), which reads the preferences
 * afresh, so the notifications carry no value that matters here. A changed light or dark
 * preference goes to the DesktopAppearance first and comes back through its changed() signal.
 */
#include "App/AppTheme.h"

#include "Platform/DesktopAppearance.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ProgramFolder.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Theme/ColorThemeOptions.h"
#include "Theme/ThemeAppearance.h"
#include "ThemeView/ThemeStyleView.h"
#include "ThemeView/TitleBarTheme.h"

namespace vf {

AppTheme::AppTheme(Prefs& prefs, NotificationCenter& settings, std::unique_ptr<DesktopAppearance> desktop,
                   Windows windows, QObject* parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_desktop(std::move(desktop))
    , m_windows(std::move(windows))
    , m_titleBars(std::make_unique<TitleBarTheme>(ProgramFolder::root(ProgramFolder::Store::data) + "/color-schemes"))
{
    // Set before changed() is connected, so this first value cannot trigger applyAll(); the
    // constructor calls it once itself, at the end.
    m_desktop->setPreferred(DesktopAppearance::preferredFrom(m_prefs.theme()));
    connect(m_desktop.get(), &DesktopAppearance::changed, this, &AppTheme::applyAll);
    settings.observe(QString::fromLatin1(NotificationName::colorThemeChanged), this,
                     [this](const Notification&) { applyAll(); });
    // Posted for the other appearance settings too: only a change of light or dark re-applies,
    // through the desktop's changed().
    m_prefs.notifications().observe(QString::fromLatin1(NotificationName::appearanceChanged), this,
                                    [this](const Notification&) {
                                        m_desktop->setPreferred(DesktopAppearance::preferredFrom(m_prefs.theme()));
                                    });
    applyAll();
}

AppTheme::~AppTheme() = default;

Appearance AppTheme::appearance() const
{
    return Appearance {m_desktop->dark(), m_desktop->highContrast()};
}

void AppTheme::applyAll()
{
    // The window list is asked for on each call, so windows opened since the last one are
    // included.
    ThemeStyleView::apply(ColorThemeOptions::read(m_prefs.defaults()), m_windows(), appearance(),
                          &ThemeAppearance::shared());
    m_titleBars->update();
}

void AppTheme::applyTo(QWidget& window)
{
    // Reads no preferences: it relies on the choice applyAll() has already put in force.
    ThemeStyleView::apply(window);
}

} // namespace vf
