/*
 * Does the colour arithmetic of the themes in doubles and converts to QColor only at the end. The
 * constructor clamps each component, so the results of the conversions here are valid colours
 * again. A surface takes only the hue, and whether it is grey, from the seed; its saturation and
 * lightness come from the role, the appearance and the theme's two adjustments.
 */
#include "Theme/ThemeRGB.h"

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

double normalized(double component)
{
    // Has to come first: NaN fails both comparisons below and would be returned unchanged.
    // Infinity also becomes 0.5, not 1.
    if (!std::isfinite(component))
        return 0.5;
    if (component <= 0)
        return 0;
    return component > 1 ? 1 : component;
}

double linear(double c)
{
    // Undoes the sRGB curve, as luminance is a sum of linear light: 0.5 becomes about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Lightness {
    double light;
    double dark;
};

Lightness baseLightness(ThemeSurfaceRole role)
{
    switch (role) {
    case ThemeSurfaceRole::content:
        return {0.92, 0.29};
    case ThemeSurfaceRole::sidebar:
    case ThemeSurfaceRole::inspector:
        return {0.86, 0.31};
    case ThemeSurfaceRole::preview:
        return {0.94, 0.26};
    case ThemeSurfaceRole::chrome:
        return {0.82, 0.33};
    case ThemeSurfaceRole::alternatingRow:
        return {0.90, 0.31};
    }
    return {0.92, 0.29};
}

double hueOf(double r, double g, double b, double max, double chroma)
{
    // Greys have no hue, and the divisions below need a chroma above zero.
    if (chroma <= 0.0001)
        return 0;
    double x = 0;
    if (max == r)
        x = std::fmod((g - b) / chroma, 6.0);
    else if (max == g)
        x = (b - r) / chroma + 2;
    else
        x = (r - g) / chroma + 4;
    const double h = x / 6;
    // Reds leaning to blue come out negative and wrap around: (1, 0, 0.5) gives -0.5 / 6, about
    // -0.083, and so 0.917.
    return h < 0 ? h + 1 : h;
}

ThemeRGB fromHSL(double h, double s, double l)
{
    const double c = (1 - std::abs(2 * l - 1)) * s;
    const double hp = 6 * h;
    const double x = c * (1 - std::abs((hp - 2 * std::trunc(hp / 2)) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const double m = l - c / 2;
    return ThemeRGB(m + r, m + g, m + b);
}

} // namespace

ThemeRGB::ThemeRGB(double red, double green, double blue)
    : m_red(normalized(red)), m_green(normalized(green)), m_blue(normalized(blue))
{
}

double ThemeRGB::luminance() const
{
    return 0.2126 * linear(m_red) + 0.7152 * linear(m_green) + 0.0722 * linear(m_blue);
}

double ThemeRGB::contrast(const ThemeRGB& with) const
{
    const double a = luminance();
    const double b = with.luminance();
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ThemeRGB::color() const
{
    return QColor::fromRgbF(float(m_red), float(m_green), float(m_blue));
}

ThemeRGB ThemeRGB::surfaceRGB(ThemeSurfaceRole role, bool dark, double tintStrength, double brightnessShift) const
{
    const double max = std::max({m_red, m_green, m_blue});
    const double min = std::min({m_red, m_green, m_blue});
    const double chroma = max - min;
    // A nearly grey seed gives grey surfaces, not a tint from a chance hue. In the dark they are
    // also 0.1 darker: content goes from 0.29 to 0.19 before the shift.
    const bool grey = chroma < 0.025;
    const double hue = hueOf(m_red, m_green, m_blue, max, chroma);
    const double saturation = grey ? 0 : tintStrength * (dark ? 0.33 : 0.4);
    const Lightness base = baseLightness(role);
    double lightness = (dark ? base.dark - (grey ? 0.1 : 0) : base.light) + brightnessShift;
    if (lightness <= 0)
        lightness = 0;
    else if (lightness > 1)
        lightness = 1;
    return fromHSL(hue, saturation, lightness);
}

QColor ThemeRGB::surface(ThemeSurfaceRole role, bool dark, double tintStrength, double brightnessShift) const
{
    return surfaceRGB(role, dark, tintStrength, brightnessShift).color();
}

ThemeRGB ThemeRGB::selectionRGB() const
{
    ThemeRGB rgb = *this;
    // Scaling all components alike keeps the hue. Black passes at once; white takes 16 rounds and
    // ends near 0.37.
    while (rgb.luminance() > 0.12)
        rgb = ThemeRGB(rgb.m_red * 0.94, rgb.m_green * 0.94, rgb.m_blue * 0.94);
    return rgb;
}

QColor ThemeRGB::selectionColor() const
{
    return selectionRGB().color();
}

} // namespace vf
