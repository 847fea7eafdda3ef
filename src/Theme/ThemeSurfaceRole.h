#pragma once

#include <array>

namespace vf {

class ThemeColor;

// The painted areas of a window, in their fixed order.
enum class ThemeSurfaceRole { content, sidebar, inspector, preview, chrome, alternatingRow };

namespace ThemeSurfaceRoles {

inline constexpr std::array<ThemeSurfaceRole, 6> allCases = {
    ThemeSurfaceRole::content, ThemeSurfaceRole::sidebar, ThemeSurfaceRole::inspector,
    ThemeSurfaceRole::preview, ThemeSurfaceRole::chrome, ThemeSurfaceRole::alternatingRow,
};

// The colour of the role wherever the native look applies; clear for the roles whose native
// look is whatever is painted behind them.
ThemeColor nativeColor(ThemeSurfaceRole role);

} // namespace ThemeSurfaceRoles

} // namespace vf
