/*
 * Reads and writes the theme choice through the store's defaults, telling listeners about real
 * changes only.
 */
#include "Settings/PrefsColorTheme.h"

#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"

namespace vf::PrefsColorTheme {

ColorThemeOptions colorThemeOptions(const Prefs& prefs)
{
    return ColorThemeOptions::read(prefs.defaults());
}

void setColorThemeOptions(Prefs& prefs, const ColorThemeOptions& options)
{
    if (colorThemeOptions(prefs) == options)
        return;
    // Saved before the post, so a listener that reads the options gets the new ones.
    options.save(prefs.defaults());
    prefs.notifications().post(QString::fromLatin1(NotificationName::colorThemeChanged), nullptr);
}

} // namespace vf::PrefsColorTheme
