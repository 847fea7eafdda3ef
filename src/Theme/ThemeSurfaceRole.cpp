/*
 * Gives content, preview and alternating rows the matching system colour function, which is called
 * anew for each appearance the colour is resolved in. The other roles leave the switch and get the
 * clear default colour.
 */
#include "Theme/ThemeSurfaceRole.h"

#include "Theme/SystemColors.h"
#include "Theme/ThemeColor.h"

namespace vf {

ThemeColor ThemeSurfaceRoles::nativeColor(ThemeSurfaceRole role)
{
    switch (role) {
    case ThemeSurfaceRole::content:
        return ThemeColor::dynamic(&SystemColors::controlBackground);
    case ThemeSurfaceRole::preview:
        return ThemeColor::dynamic(&SystemColors::textBackground);
    case ThemeSurfaceRole::alternatingRow:
        return ThemeColor::dynamic(&SystemColors::alternatingContentBackground);
    case ThemeSurfaceRole::sidebar:
    case ThemeSurfaceRole::inspector:
    case ThemeSurfaceRole::chrome:
        break;
    }
    return ThemeColor();
}

} // namespace vf
