#pragma once

#include "Theme/ColorThemeOptions.h"

namespace vf {

// The applied theme and the colours themed views ask for. Main thread, apart from
// inspectorState(). Before the first apply every colour is that of the system theme.
class ThemeStyle {
public:
    ThemeStyle() = delete;

    struct InspectorState {
        ColorThemeOptions options;
        bool tinted = false;
    };

    static const ColorThemeOptions& options();
    static bool highContrast();
    // The appearance of the last apply: the desktop's dark preference and contrast.
    static Appearance appearance();
    // A theme colours the surfaces: not the system theme, tinting on, contrast normal.
    static bool colorsSurfaces();
    // A copy of the applied choice and of colorsSurfaces(), taken under its own lock; any thread.
    static InspectorState inspectorState();

    // Records a choice as applied (the state half of applying a theme; the widgets follow it).
    static void setApplied(const ColorThemeOptions& options, const Appearance& appearance);

    static ThemeColor accent();
    static ThemeColor controlAccent();
    static ThemeColor selectedText();
    static ThemeColor panelLabel();
    static ThemeColor panelIcon();
    static ThemeColor border();
    static ThemeColor iconSelection();
    static ThemeColor selection(bool emphasized);
    static ThemeColor surface(ThemeSurfaceRole role);
};

} // namespace vf
