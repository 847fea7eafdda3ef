#pragma once

#include "Platform/URL.h"

#include <optional>
#include <vector>

namespace vf {

// What a pane does once its next listing lands: select some items, and start renaming one of
// them (as after making a new folder). Set and consumed by the pane. Main thread only.
class BrowserPendingActions {
public:
    std::optional<std::vector<URL>> selection;
    std::optional<URL> rename;

    void clear()
    {
        selection.reset();
        rename.reset();
    }
};

} // namespace vf
