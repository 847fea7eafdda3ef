#pragma once

#include "BrowserView/PaneArchives.h"
#include "BrowserView/PaneClipboard.h"
#include "BrowserView/PaneCloud.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneContextMenu.h"
#include "BrowserView/PaneFileCommands.h"
#include "BrowserView/PaneServers.h"

#include <memory>

namespace vf {

class BrowserListing;
class BrowserServices;
class BrowserViewCommandsHost;
class PaneTask;

// What the pane's commands act through, by topic: servers, the disk's files, cloud downloads, the
// clipboard, the context menu's facts, archives and containers. They need only their host, the
// listing and each other, so a pane makes them first and lets them go last. Main thread only.
struct PaneCommandTopics {
    PaneCommandTopics(BrowserViewCommandsHost& host, BrowserServices& services, const BrowserListing& listing);

    PaneServers servers;
    PaneFileCommands fileCommands;
    PaneCloud cloud;
    PaneClipboard clipboard;
    PaneContextMenu contextMenu;
    PaneArchives archives;
    PaneContainers containers;
    // The newest task of a pane command (Move to Trash); a new one replaces it unfinished.
    std::shared_ptr<PaneTask> commandWork;
};

} // namespace vf
