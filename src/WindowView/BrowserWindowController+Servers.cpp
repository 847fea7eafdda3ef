#include "WindowView/BrowserWindowController.h"

#include "Sidebar/SidebarViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"

#include <algorithm>

namespace vf {

void BrowserWindowController::setUpServers()
{
    m_servers = std::make_unique<WindowServers>(
        m_services, WindowServers::Host {[self = QPointer(this)] { return self ? self->window() : nullptr; },
                                         [self = QPointer(this)] { return self ? self->showInActivePane() : nullptr; }});
    m_sidebar->onEditServer = [self = QPointer(this)](const QString& serverID) {
        if (self)
            self->m_servers->connectToServer(serverID);
    };
}

void BrowserWindowController::connectToServer()
{
    if (!m_isClosed)
        m_servers->connectToServer();
}

std::function<void(const URL&)> BrowserWindowController::showInActivePane()
{
    return [self = QPointer(this), pane = m_pane](const URL& folder) {
        if (!self || self->m_isClosed)
            return;
        const bool stillThere = std::ranges::any_of(self->m_panes, [&](const auto& kept) { return kept.get() == pane; });
        self->go(Destination::folder(folder), stillThere ? pane : nullptr);
    };
}

} // namespace vf
