#pragma once

#include "Theme/ColorThemeOptions.h"

namespace vf {

class Prefs;

// The colour-theme choice of a preferences store (its defaults' "colorTheme" and "tintWindow").
namespace PrefsColorTheme {

ColorThemeOptions colorThemeOptions(const Prefs& prefs);
// Stores the choice and posts "VellFilesColorThemeChanged" on the store's center, only when it
// differs from the stored one.
void setColorThemeOptions(Prefs& prefs, const ColorThemeOptions& options);

} // namespace PrefsColorTheme

} // namespace vf
