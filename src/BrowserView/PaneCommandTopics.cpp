/*
 * Builds the pane's command parts, each from those declared before it: servers feed the file
 * commands, both feed the clipboard, cloud feeds the context menu, and that feeds the archives.
 * Reordering the members would hand out references to parts not yet constructed.
 */
#include "BrowserView/PaneCommandTopics.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewCommandsHost.h"

namespace vf {

PaneCommandTopics::PaneCommandTopics(BrowserViewCommandsHost& host, BrowserServices& services,
                                     const BrowserListing& listing)
    : servers(host, services), fileCommands(host, services, listing, servers), cloud(host, services.cloud()),
      clipboard(host, services, fileCommands, servers), contextMenu(host, services, cloud),
      archives(host, services, contextMenu), containers(host, services)
{
}

} // namespace vf
