#pragma once

#include "Theme/ThemeSurfaceRole.h"

#include <QPalette>

class QWidget;

namespace vf {

// What a widget bound to a surface had before the theme touched it, and the putting of the
// theme's colour on it or of that native look back. The theme's colour goes into the palette
// roles the widget paints its surface with (Window for containers, which then fill their
// background; Base for fields and views; Button for headers); only those roles are set, so the
// others keep following the application's palette. Main thread only.
class ThemeSurfaceBinding {
public:
    ThemeSurfaceBinding(const QWidget& view, ThemeSurfaceRole role);

    ThemeSurfaceRole role() const noexcept { return m_role; }
    // Themed while the theme colours surfaces, native otherwise.
    void apply(QWidget& view) const;

private:
    ThemeSurfaceRole m_role;
    bool m_ownPalette;   // WA_SetPalette: the widget had a palette of its own
    QPalette m_palette;  // that palette
    bool m_autoFillBackground;
};

} // namespace vf
