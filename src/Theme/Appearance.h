#pragma once

namespace vf {

// The look the program paints in: one for the whole program, taken from the desktop (its dark
// preference and GNOME's high-contrast switch) each time the theme is applied.
struct Appearance {
    bool isDark = false;
    bool isHighContrast = false;

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

} // namespace vf
