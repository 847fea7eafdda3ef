#pragma once

#include "Places/Place.h"
#include "Platform/URL.h"

#include <functional>
#include <vector>

class QMenu;

namespace vf {

// The program's own menu on the desktop: New Window, Recents and, when there are any, the
// favourite places. It knows no windows: every item calls one of the shell's closures. A fresh
// menu is built each time, so the favourites are those of that moment. Main thread only.
class DockMenu {
public:
    std::function<std::vector<Place>()> favorites;
    std::function<void()> newWindow;
    std::function<void()> recents;
    std::function<void(const URL&)> openFolder;

    // A new menu, owned by the caller; its items own what they do.
    QMenu* build() const;
};

} // namespace vf
