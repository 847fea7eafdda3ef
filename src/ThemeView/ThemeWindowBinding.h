#pragma once

#include "ThemeView/ThemeSurfaceBinding.h"

namespace vf {

// What a bound window had before the theme touched it, and the putting of the theme's content
// colour on its background or of the native background back. The title bar is the desktop's and
// keeps its colours. Main thread only.
class ThemeWindowBinding {
public:
    explicit ThemeWindowBinding(const QWidget& window) : m_background(ThemeSurfaceBinding::ofWindow(window)) {}

    void apply(QWidget& window) const { m_background.apply(window); }

private:
    ThemeSurfaceBinding m_background;
};

} // namespace vf
