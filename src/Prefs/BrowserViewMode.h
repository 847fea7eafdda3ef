#pragma once

namespace vf {

// The ways a pane shows its folder; the values are stored in the preferences.
enum class BrowserViewMode { list = 0, grid = 1, columns = 2, treemap = 3, gallery = 4 };

} // namespace vf
