#pragma once

#include <string>

class QWindow;

namespace vf::WindowTitleBar {

// What a program may ask of the window manager that draws its title bars. X11 only: GNOME's
// window managers read the GTK theme variant, KWin a colour scheme file. On Wayland the
// compositor draws them after the desktop's own appearance (the portal's), which nothing here
// changes.
struct Look {
    bool dark = false;
    // The absolute path of a KDE colour scheme file; empty for the desktop's own colours.
    std::string colorScheme;
    bool operator==(const Look&) const = default;
};

// The property names, as the window managers read them.
inline constexpr char themeVariantProperty[] = "_GTK_THEME_VARIANT";
inline constexpr char colorSchemeProperty[] = "_KDE_NET_WM_COLOR_SCHEME";

// Whether the windows are X11 windows (Qt's xcb platform).
bool isX11();

// Sets "dark" or "light" as the theme variant and the colour scheme's path on the window's X11
// window, or removes the scheme property when the look has none. Needs the native window
// (`window.handle()`); false when there is none yet or the platform is not X11. Main thread.
bool apply(QWindow& window, const Look& look);

} // namespace vf::WindowTitleBar
