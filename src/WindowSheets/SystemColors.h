#pragma once

#include <QColor>
#include <QPalette>

namespace vf::SystemColors {

// The named colours of sheets, until themes give them.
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

} // namespace vf::SystemColors
