#pragma once

namespace vf {

// Which object performs a command in a browser window: the active pane's view, the window
// controller, the application delegate or the window's main split view.
enum class CommandOwner : int {
    browser = 0,
    window = 1,
    application = 2,
    split = 3,
};

} // namespace vf
