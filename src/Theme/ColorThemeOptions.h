#pragma once

#include "Theme/ColorTheme.h"

namespace vf {

class UserDefaults;

// The user's theme choice: the theme, and whether it may tint the window's surfaces.
struct ColorThemeOptions {
    ColorTheme palette;
    bool tintsWindow = true;

    ColorThemeOptions() = default;
    explicit ColorThemeOptions(ColorTheme palette, bool tintsWindow = true);

    // "colorTheme" and "tintWindow"; every missing or unusable value reads as its default.
    static ColorThemeOptions read(const UserDefaults& from);
    void save(UserDefaults& in) const;

    ThemeRGB seed() const;
    ThemeColor accentColor(bool highContrast = false) const;
    ThemeColor selectionColor(bool highContrast = false) const;
    // The tint of controls: the native accent, or the theme's darkened seed in every appearance.
    ThemeColor controlAccentColor(bool highContrast = false) const;
    QColor surfaceColor(const Appearance& in, bool reduceTransparency = false, bool highContrast = false,
                        ThemeSurfaceRole role = ThemeSurfaceRole::sidebar) const;
    ThemeColor windowColor(bool highContrast = false) const;
    // The palette is a theme and tinting is on; the applied state adds that contrast is normal.
    bool tintsSurfaces() const;

    friend bool operator==(const ColorThemeOptions&, const ColorThemeOptions&) = default;
};

} // namespace vf
