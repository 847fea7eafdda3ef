#pragma once

#include "Theme/ThemeSurfaceRole.h"

#include <QColor>

namespace vf {

// An sRGB colour whose components always lie within 0 to 1.
class ThemeRGB {
public:
    ThemeRGB() = default;
    // A component that is not finite becomes 0.5; the others are clamped to 0...1.
    ThemeRGB(double red, double green, double blue);

    double red() const noexcept { return m_red; }
    double green() const noexcept { return m_green; }
    double blue() const noexcept { return m_blue; }
    friend bool operator==(const ThemeRGB&, const ThemeRGB&) = default;

    // WCAG 2 relative luminance, and the contrast ratio (1 to 21) of two colours.
    double luminance() const;
    double contrast(const ThemeRGB& with) const;

    QColor color() const;
    // The colour of a surface derived from this seed, kept in doubles; surface() gives it as a
    // colour.
    ThemeRGB surfaceRGB(ThemeSurfaceRole role, bool dark, double tintStrength = 1, double brightnessShift = 0) const;
    QColor surface(ThemeSurfaceRole role, bool dark, double tintStrength = 1, double brightnessShift = 0) const;
    // Darkened until a selection in it keeps white text readable.
    ThemeRGB selectionRGB() const;
    QColor selectionColor() const;

private:
    double m_red = 0;
    double m_green = 0;
    double m_blue = 0;
};

} // namespace vf
