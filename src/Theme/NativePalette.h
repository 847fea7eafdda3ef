#pragma once

#include "Theme/Appearance.h"

#include <QPalette>

namespace vf::NativePalette {

// The application palette as first seen, before any theme set one: the platform's own, usually
// Fusion's standard palette. The first call must come before the theme touches the palette.
QPalette startup();
// A fixed dark Fusion palette.
QPalette dark();
// A fixed high-contrast palette, light (black on white) or dark (white on black). Needs a GUI
// application (its window brush holds a pixmap).
QPalette highContrast(bool dark);
// The high-contrast palette of the appearance when it asks for high contrast; else the start-up
// palette, or the dark one when the desktop prefers dark and the start-up palette is light (Qt
// 6.4 follows neither the desktop's dark preference nor its high contrast).
QPalette of(const Appearance& appearance);

} // namespace vf::NativePalette
