#pragma once

#include "Theme/ThemeSurfaceRole.h"

#include <QPalette>
#include <QPointer>

class QWidget;

namespace vf {

class ThemeSurfaceView;

// What a widget bound to a surface had before the theme touched it, and the putting of the
// theme's colour on it or of that native look back. Fields and views paint their surface
// themselves from Base, headers from Button; a plain container gets a backdrop, a surface view
// below its children that paints the surface. The theme's colour also goes into the container's
// Window role, which its children inherit, so those that fill their own background match it.
// Only those roles are set, so the others keep following the application's palette. Main thread
// only.
class ThemeSurfaceBinding {
public:
    // Puts the backdrop into a plain container.
    ThemeSurfaceBinding(QWidget& view, ThemeSurfaceRole role);
    // A window's background: the window fills it itself, as windows paint their background.
    static ThemeSurfaceBinding ofWindow(const QWidget& window);

    ThemeSurfaceRole role() const noexcept { return m_role; }
    // Themed while the theme colours surfaces, native otherwise.
    void apply(QWidget& view) const;

private:
    ThemeSurfaceBinding(const QWidget& view, ThemeSurfaceRole role, bool fillsItself);

    ThemeSurfaceRole m_role;
    bool m_fillsItself;    // a window: fills its background with Window while themed
    bool m_ownPalette;   // WA_SetPalette: the widget had a palette of its own
    QPalette m_palette;  // that palette
    bool m_autoFillBackground;
    QPointer<ThemeSurfaceView> m_backdrop;  // a plain container's; goes with it
};

} // namespace vf
