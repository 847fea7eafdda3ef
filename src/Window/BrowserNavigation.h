#pragma once

namespace vf {

namespace BrowserNavigation {

// The direction of one step through a pane's history.
enum class Direction : int {
    back = 0,
    forward = 1,
};

} // namespace BrowserNavigation

} // namespace vf
