#pragma once

#include "Theme/Appearance.h"

#include <QColor>
#include <QPalette>

namespace vf::SystemColors {

// The fixed named colours (status and tag colours), the same in every appearance.
inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor red() { return QColor(0xFF, 0x3B, 0x30); }
inline QColor blue() { return QColor(0x00, 0x7A, 0xFF); }
inline QColor orange() { return QColor(0xFF, 0x95, 0x00); }
inline QColor gray() { return QColor(0x8E, 0x8E, 0x93); }

inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
// Secondary and tertiary label colours, and the faint fills of cards and separators.
inline QColor secondaryLabel(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.6); }
inline QColor tertiaryLabel(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.3); }
inline QColor quaternaryFill(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.05); }
inline QColor separator(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.1); }

// The named colours of the native look, from the native palette of an appearance
// (NativePalette::of), never from a palette a theme has set.
QColor controlBackground(const Appearance& appearance);
QColor textBackground(const Appearance& appearance);
QColor windowBackground(const Appearance& appearance);
QColor selectedContentBackground(const Appearance& appearance);
// The selection of a view without focus: the selection colour at 35 % over the content.
QColor unemphasizedSelectedContentBackground(const Appearance& appearance);
QColor alternateSelectedControlText(const Appearance& appearance);
QColor controlAccent(const Appearance& appearance);
QColor label(const Appearance& appearance);
QColor secondaryLabel(const Appearance& appearance);
QColor separator(const Appearance& appearance);
// The second colour of alternating rows.
QColor alternatingContentBackground(const Appearance& appearance);

} // namespace vf::SystemColors
