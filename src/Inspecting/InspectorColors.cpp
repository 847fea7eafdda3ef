/*
 * Picks the colours painted on the inspector, starting from a palette or system colour. Text
 * colours pass through color(), which swaps the native colour for black or white at a given
 * opacity; status colours pass through semantic(), which mixes white or black into the native one
 * until it has enough contrast. Both hand the native colour back when the inspector is not tinted
 * or high contrast is on. The named functions only choose the inputs and read the theme state
 * afresh on each call, so nothing is cached here.
 */
#include "Inspecting/InspectorColors.h"

#include "Theme/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace vf::InspectorColors {

namespace {

// Plain text colours and the native status colours are kept as they are.
bool keepsNative(const Appearance& in, const ThemeStyle::InspectorState& state)
{
    return !state.tinted || in.isHighContrast;
}

double linear(double component)
{
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminanceOf(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return luminance(rgb.redF(), rgb.greenF(), rgb.blueF());
}

QColor text(const QColor& native, double light, double dark, const Appearance& in)
{
    return color(native, light, dark, in, ThemeStyle::inspectorState());
}

QColor status(const QColor& native, const Appearance& in)
{
    return semantic(native, in, ThemeStyle::inspectorState());
}

} // namespace

double luminance(double red, double green, double blue)
{
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double contrast(double luminanceA, double luminanceB)
{
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

QColor color(const QColor& native, double light, double dark, const Appearance& in,
             const ThemeStyle::InspectorState& state)
{
    if (keepsNative(in, state))
        return native;
    QColor ink = in.isDark ? QColor::fromRgbF(1, 1, 1) : QColor::fromRgbF(0, 0, 0);
    // The opacity replaces any alpha of the native colour: 0.75 in light appearance gives black at
    // 75 %.
    ink.setAlphaF(float(in.isDark ? dark : light));
    return ink;
}

QColor semantic(const QColor& native, const Appearance& in, const ThemeStyle::InspectorState& state)
{
    if (keepsNative(in, state))
        return native;
    const QColor resolved = native.toRgb();
    const QColor background = state.options.palette.surface(ThemeSurfaceRole::inspector, in.isDark).toRgb();
    // An invalid colour still yields component numbers, so mixing it would produce a made-up
    // colour.
    if (!resolved.isValid() || !background.isValid())
        return native;
    const double backgroundLuminance = luminanceOf(background);
    const double target = in.isDark ? 1 : 0;
    for (int step = 0; step < mixingSteps; ++step) {
        // The share of white or black runs from 0 to 1 in steps of 0.05, so the least changed
        // colour that passes wins. Grey 0.5 on black in dark appearance has contrast 5.3, then 5.8
        // at 0.525, and is returned at 0.55 with 6.3.
        const double w = double(step) / double(mixingSteps - 1);
        const auto mix = [&](double c) { return target * w + c * (1 - w); };
        const double red = mix(resolved.redF());
        const double green = mix(resolved.greenF());
        const double blue = mix(resolved.blueF());
        if (contrast(luminance(red, green, blue), backgroundLuminance) >= minimumContrast)
            return QColor::fromRgbF(float(red), float(green), float(blue), 1);
    }
    // Reached when even pure white or black misses the minimum; white on a surface of luminance
    // 0.214 gives 1.05 / 0.264, about 4.
    return QColor::fromRgbF(float(target), float(target), float(target), 1);
}

QColor primary(const Appearance& in, const QPalette& palette)
{
    return text(palette.color(QPalette::WindowText), 0.92, 1.0, in);
}

QColor secondary(const Appearance& in, const QPalette& palette)
{
    return text(SystemColors::secondaryLabel(palette), 0.75, 0.98, in);
}

QColor tertiary(const Appearance& in, const QPalette& palette)
{
    return text(SystemColors::tertiaryLabel(palette), 0.68, 0.95, in);
}

QColor error(const Appearance& in, const QPalette&)
{
    return status(SystemColors::red(), in);
}

QColor warning(const Appearance& in, const QPalette&)
{
    return status(SystemColors::orange(), in);
}

QColor success(const Appearance& in, const QPalette&)
{
    return status(SystemColors::green(), in);
}

QColor link(const Appearance& in, const QPalette& palette)
{
    return status(palette.color(QPalette::Link), in);
}

QColor accent(const Appearance& in, const QPalette& palette)
{
    return status(palette.color(QPalette::Highlight), in);
}

QColor conflict(const Appearance& in, const QColor& native)
{
    return status(native, in);
}

} // namespace vf::InspectorColors
