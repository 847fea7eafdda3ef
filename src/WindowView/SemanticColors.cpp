/*
 * Works out each colour from the palette passed in and keeps nothing, so a colour held by a caller
 * does not follow a later palette change.
 */
#include "WindowView/SemanticColors.h"

namespace vf::SemanticColors {

namespace {

// Sets the alpha outright; an alpha the palette's colour already had is replaced, not scaled.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The first colour is for light palettes, the second for dark ones.
QColor pair(const QPalette& palette, QRgb light, QRgb dark)
{
    return QColor(isDark(palette) ? dark : light);
}

} // namespace

// Judged by the window background: a grey of 32 has lightness of about 0.13 and is dark, while
// exactly 0.5 counts as light.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor label(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette& palette)
{
    return withAlpha(label(palette), isDark(palette) ? 0.55 : 0.5);
}

QColor tertiaryLabel(const QPalette& palette)
{
    return withAlpha(label(palette), isDark(palette) ? 0.25 : 0.26);
}

QColor quaternarySystemFill(const QPalette& palette)
{
    return withAlpha(label(palette), isDark(palette) ? 0.08 : 0.05);
}

QColor separator(const QPalette& palette)
{
    return withAlpha(label(palette), isDark(palette) ? 0.2 : 0.12);
}

QColor textBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor systemGreen(const QPalette& palette)
{
    return pair(palette, qRgb(52, 199, 89), qRgb(48, 209, 88));
}

QColor systemRed(const QPalette& palette)
{
    return pair(palette, qRgb(255, 59, 48), qRgb(255, 69, 58));
}

} // namespace vf::SemanticColors
