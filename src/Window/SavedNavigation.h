#pragma once

#include <cstddef>

namespace vf {

// The saved form of one pane's navigation (with a workspace or the session of windows).
struct SavedNavigation {
    // Each saved history list keeps at most this many of its latest entries; the lists in a
    // running pane are not limited.
    static constexpr std::size_t limit = 100;
};

} // namespace vf
