#pragma once

namespace vf {

// The direction of one step through a pane's history.
enum class HistoryDirection : int {
    back = 0,
    forward = 1,
};

} // namespace vf
