#pragma once

#include "Theme/Appearance.h"
#include "Theme/ThemeStyle.h"

#include <QColor>
#include <QPalette>

// The inspector's nine named colours. Qt colours are fixed, so each is worked out where it is
// painted: from the appearance, the painting widget's palette and the theme's inspector state.
// Any thread: the only theme state read is ThemeStyle::inspectorState(), under its lock.
namespace vf::InspectorColors {

// Text colours: the palette's label colours, or on a tinted inspector plain white (dark) or
// black (light) at fixed opacities.
QColor primary(const Appearance& in, const QPalette& palette);
QColor secondary(const Appearance& in, const QPalette& palette);
QColor tertiary(const Appearance& in, const QPalette& palette);
// Status colours: the native colour, or on a tinted inspector that colour pushed towards white
// (dark) or black (light) until it reads against the inspector surface.
QColor error(const Appearance& in, const QPalette& palette);
QColor warning(const Appearance& in, const QPalette& palette);
QColor success(const Appearance& in, const QPalette& palette);
QColor link(const Appearance& in, const QPalette& palette);
QColor accent(const Appearance& in, const QPalette& palette);
// `native` is git's conflict colour in this appearance (its table lives above this folder).
QColor conflict(const Appearance& in, const QColor& native);

// The two makers over an explicit theme state, for the functions above and for tests.
QColor color(const QColor& native, double light, double dark, const Appearance& in,
             const ThemeStyle::InspectorState& state);
QColor semantic(const QColor& native, const Appearance& in, const ThemeStyle::InspectorState& state);

// The contrast every tinted status colour reaches against the surface, and the mixing steps tried.
inline constexpr double minimumContrast = 6;
inline constexpr int mixingSteps = 21;

// WCAG 2 relative luminance of sRGB components in 0…1.
double luminance(double red, double green, double blue);
// (lighter + 0.05) / (darker + 0.05).
double contrast(double luminanceA, double luminanceB);

} // namespace vf::InspectorColors
