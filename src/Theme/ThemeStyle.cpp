/*
 * Keeps the last applied options and appearance in one main-thread record and builds the themed
 * colours from it. setApplied() fills that record and then a second copy behind a mutex, which
 * inspectorState() reads. surface() and the themed iconSelection() carry copies of the options, so
 * a colour held across a change of theme keeps the earlier choice until it is asked for again.
 */
#include "Theme/ThemeStyle.h"

#include "Theme/SystemColors.h"

#include <mutex>

namespace vf {

namespace {

struct Applied {
    ColorThemeOptions options;
    Appearance appearance;
};

// Main thread only.
Applied& applied()
{
    static Applied state;
    return state;
}

struct LockedInspectorState {
    std::mutex lock;
    ThemeStyle::InspectorState state;
};

LockedInspectorState& lockedInspectorState()
{
    static LockedInspectorState instance;
    return instance;
}

ThemeColor nativeIconSelection()
{
    return ThemeColor::dynamic(&SystemColors::unemphasizedSelectedContentBackground);
}

} // namespace

const ColorThemeOptions& ThemeStyle::options()
{
    return applied().options;
}

bool ThemeStyle::highContrast()
{
    return applied().appearance.isHighContrast;
}

Appearance ThemeStyle::appearance()
{
    return applied().appearance;
}

bool ThemeStyle::colorsSurfaces()
{
    return options().tintsSurfaces() && !highContrast();
}

ThemeStyle::InspectorState ThemeStyle::inspectorState()
{
    LockedInspectorState& locked = lockedInspectorState();
    const std::lock_guard guard(locked.lock);
    return locked.state;
}

void ThemeStyle::setApplied(const ColorThemeOptions& options, const Appearance& appearance)
{
    // Must come before the locked block, because colorsSurfaces() there reads the record written
    // here.
    applied() = {options, appearance};
    {
        LockedInspectorState& locked = lockedInspectorState();
        const std::lock_guard guard(locked.lock);
        // Both fields change under one lock, so a reader cannot get the options of one theme with
        // the tint flag of another.
        locked.state = {options, colorsSurfaces()};
    }
}

ThemeColor ThemeStyle::accent()
{
    return options().accentColor(highContrast());
}

ThemeColor ThemeStyle::controlAccent()
{
    return options().controlAccentColor(highContrast());
}

ThemeColor ThemeStyle::selectedText()
{
    return options().palette.selectedTextColor(highContrast());
}

ThemeColor ThemeStyle::panelLabel()
{
    // Can be kept for the whole run, since ink depends on the appearance it is resolved in and not
    // on the theme.
    static const ThemeColor color = ThemeColor::ink(0.92, 1.0);
    return color;
}

ThemeColor ThemeStyle::panelIcon()
{
    static const ThemeColor color = ThemeColor::ink(0.6, 0.75);
    return color;
}

ThemeColor ThemeStyle::border()
{
    // colorsSurfaces() already rules out high contrast, hence the plain accent.
    if (colorsSurfaces())
        return options().accentColor(false).withAlpha(0.25);
    return ThemeColor::dynamic([](const Appearance& appearance) { return SystemColors::separator(appearance); });
}

ThemeColor ThemeStyle::iconSelection()
{
    if (options().palette.isSystem() || highContrast())
        return nativeIconSelection();
    return ThemeColor::dynamic([theme = options().palette](const Appearance& appearance) {
        // The appearance passed at painting may have high contrast even if the applied one had not
        // when this colour was made.
        if (appearance.isHighContrast)
            return SystemColors::unemphasizedSelectedContentBackground(appearance);
        return theme.surface(ThemeSurfaceRole::chrome, appearance.isDark);
    });
}

ThemeColor ThemeStyle::selection(bool emphasized)
{
    return emphasized ? options().palette.selectionColor(highContrast()) : iconSelection();
}

ThemeColor ThemeStyle::surface(ThemeSurfaceRole role)
{
    return ThemeColor::dynamic([chosen = options(), contrast = highContrast(), role](const Appearance& appearance) {
        return chosen.surfaceColor(appearance, false, contrast, role);
    });
}

} // namespace vf
