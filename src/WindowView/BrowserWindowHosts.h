#pragma once

#include "WindowView/BrowserWindowBarsHost.h"
#include "WindowView/BrowserWindowCommandsHost.h"
#include "WindowView/BrowserWindowPaneHost.h"
#include "WindowView/BrowserWindowTravelHost.h"

namespace vf {

class BrowserWindowController;

// What the window's collaborators are given of it, by topic: each adapter answers the narrow host
// interfaces of its topics over the window's controller. Made before the collaborators and gone
// after them, which may still ask their hosts as they go. Main thread only.
struct BrowserWindowHosts {
    explicit BrowserWindowHosts(BrowserWindowController& window) noexcept
        : panes(window), bars(window), travel(window), commands(window)
    {
    }

    BrowserWindowPaneHost panes;
    BrowserWindowBarsHost bars;
    BrowserWindowTravelHost travel;
    BrowserWindowCommandsHost commands;
};

} // namespace vf
