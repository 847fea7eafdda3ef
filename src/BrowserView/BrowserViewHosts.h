#pragma once

#include "BrowserView/BrowserViewCommandsHost.h"
#include "BrowserView/BrowserViewListingHost.h"
#include "BrowserView/BrowserViewWindowHost.h"

namespace vf {

class BrowserViewController;

// What the pane's collaborators are given of it, by topic: each adapter answers the narrow host
// interfaces of its topics over the pane's controller. Made before the collaborators and gone
// after them, which may still ask their hosts as they go. Main thread only.
struct BrowserViewHosts {
    explicit BrowserViewHosts(BrowserViewController& pane) noexcept : listing(pane), commands(pane), window(pane) {}

    BrowserViewListingHost listing;
    BrowserViewCommandsHost commands;
    BrowserViewWindowHost window;
};

} // namespace vf
