#pragma once

#include "Theme/Appearance.h"

#include <QPalette>

namespace vf::NativePalette {

// The application palette as first seen, before any theme set one: the platform's own, usually
// Fusion's standard palette. The first call must come before the theme touches the palette.
QPalette startup();
// A fixed dark Fusion palette.
QPalette dark();
// The start-up palette, or the dark one when the desktop prefers dark and the start-up palette
// is light (Qt 6.4 does not follow the desktop's dark preference).
QPalette of(const Appearance& appearance);

} // namespace vf::NativePalette
