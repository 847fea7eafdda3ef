#pragma once

namespace vf {

// A widget that works out its own theme colours: the theme's refresh of a widget tree asks it to
// do so again after every change of the theme.
class ColorThemeUpdating {
public:
    virtual ~ColorThemeUpdating() = default;
    virtual void updateColorTheme() = 0;
};

} // namespace vf
