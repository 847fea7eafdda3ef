/*
 * Carries the user's theme choice between the stored settings and the colours painted. read() and
 * save() share the same two keys, and the seed, accent and selection pass straight to the palette.
 * Surfaces and the window take the theme's colours only when tintsSurfaces() holds and contrast is
 * normal; otherwise they are native.
 */
#include "Theme/ColorThemeOptions.h"

#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Theme/SystemColors.h"

namespace vf {

namespace {

QString keyOf(Prefs::Setting setting)
{
    return QString::fromLatin1(Prefs::key(setting).key);
}

} // namespace

ColorThemeOptions::ColorThemeOptions(ColorTheme palette, bool tintsWindow)
    : palette(std::move(palette)), tintsWindow(tintsWindow)
{
}

ColorThemeOptions ColorThemeOptions::read(const UserDefaults& from)
{
    ColorThemeOptions options;
    // An id the catalogue does not hold gives the system theme, so settings that name a removed
    // theme still load.
    if (const auto id = from.string(keyOf(Prefs::Setting::colorTheme)))
        options.palette = ColorTheme::fromRawValue(*id).value_or(ColorTheme::system());
    const QVariant tints = from.object(keyOf(Prefs::Setting::tintWindow));
    // toBool() would convert text and numbers too, so a value of another kind is passed over and
    // tinting stays on.
    if (UserDefaults::kindOf(tints) == UserDefaults::Kind::boolean)
        options.tintsWindow = tints.toBool();
    return options;
}

void ColorThemeOptions::save(UserDefaults& in) const
{
    in.setString(keyOf(Prefs::Setting::colorTheme), palette.rawValue());
    in.setBool(keyOf(Prefs::Setting::tintWindow), tintsWindow);
}

ThemeRGB ColorThemeOptions::seed() const
{
    return palette.seed();
}

ThemeColor ColorThemeOptions::accentColor(bool highContrast) const
{
    return palette.accentColor(highContrast);
}

ThemeColor ColorThemeOptions::selectionColor(bool highContrast) const
{
    return palette.selectionColor(highContrast);
}

ThemeColor ColorThemeOptions::controlAccentColor(bool highContrast) const
{
    if (palette.isSystem() || highContrast)
        return ThemeColor::dynamic(&SystemColors::controlAccent);
    return palette.seed().selectionColor();
}

QColor ColorThemeOptions::surfaceColor(const Appearance& in, bool, bool highContrast, ThemeSurfaceRole role) const
{
    // High contrast may come from the caller or from the appearance; either one is enough for the
    // native colour.
    if (!tintsSurfaces() || highContrast || in.isHighContrast)
        return ThemeSurfaceRoles::nativeColor(role).resolve(in);
    return palette.surface(role, in.isDark);
}

ThemeColor ColorThemeOptions::windowColor(bool highContrast) const
{
    if (!tintsSurfaces() || highContrast)
        return ThemeColor::dynamic(&SystemColors::windowBackground);
    return ThemeColor::dynamic([theme = palette](const Appearance& appearance) {
        if (appearance.isHighContrast)
            return SystemColors::controlBackground(appearance);
        const QColor content = theme.surface(ThemeSurfaceRole::content, appearance.isDark);
        // A fully transparent content colour would leave the window unfilled, so alpha 0 takes the
        // native window colour.
        return content.alpha() == 0 ? SystemColors::windowBackground(appearance) : content;
    });
}

bool ColorThemeOptions::tintsSurfaces() const
{
    return !palette.isSystem() && tintsWindow;
}

} // namespace vf
