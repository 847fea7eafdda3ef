#pragma once

#include <QColor>
#include <QPalette>

// The named colours of sheets and windows, taken from the palette (the themes feed it later):
// label tones are the text colour at lower alpha, the system hues fixed pairs for light and dark.
namespace vf::SemanticColors {

bool isDark(const QPalette& palette);

QColor label(const QPalette& palette);
QColor secondaryLabel(const QPalette& palette);
QColor tertiaryLabel(const QPalette& palette);
QColor quaternarySystemFill(const QPalette& palette);
QColor separator(const QPalette& palette);
QColor textBackground(const QPalette& palette);

QColor systemGreen(const QPalette& palette);
QColor systemRed(const QPalette& palette);

} // namespace vf::SemanticColors
