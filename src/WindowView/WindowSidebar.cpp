/*
 * Translates between sidebar rows and what a pane shows, in both directions. A chosen row reaches
 * open, which tries it as a destination, then as a saved server, then as Containers, and shows an
 * alert if none of these fits. The other way, highlight turns a destination into the row to mark.
 * The sidebar is held weakly and the window is reached through the host.
 */
#include "WindowView/WindowSidebar.h"

#include "Browser/BrowserServices.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/Sounds.h"
#include "Window/ResultsTitle.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"

#include <QFile>

namespace vf {

WindowSidebar::WindowSidebar(WindowSidebarHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

SidebarViewController* WindowSidebar::sidebar() const noexcept
{
    return m_sidebar;
}

void WindowSidebar::attach(SidebarViewController& sidebar)
{
    m_sidebar = &sidebar;
    // The callbacks belong to the sidebar, which may outlive this object, so each one checks its
    // weak pointer first.
    sidebar.onSelect = [self = QPointer(this)](const SidebarTarget& target) {
        if (self)
            self->open(target);
    };
    sidebar.onOpenInNewTab = [self = QPointer(this)](const URL& folder) {
        if (self)
            self->m_host.openTab(folder);
    };
    sidebar.onEditServer = [self = QPointer(this)](const QString& serverID) {
        if (self)
            self->m_host.editServer(serverID);
    };
}

std::optional<Destination> WindowSidebar::destination(const SidebarTarget& target)
{
    if (const URL* folder = target.folderURL())
        return Destination::folder(folder->lexicallyStandardized());
    if (target.is<SidebarTarget::Recents>())
        return Destination::recents();
    if (target.is<SidebarTarget::Duplicates>())
        return Destination::duplicates();
    // Large Files is an ordinary search with a fixed query. The way back, sidebarTarget, has no
    // row for searches, so neither this row nor a saved search is marked from its destination.
    if (target.is<SidebarTarget::LargeFiles>())
        return Destination::search(QString::fromLatin1(ResultsTitle::largeFilesQuery));
    if (const SavedSearch* search = target.savedSearch()) {
        const QString in = search->scopePath.value_or(QString());
        const URL scope = URL::fileURL(QFile::encodeName(in).toStdString(), true);
        // A missing or empty scope path means a search without a scope; the URL built from the
        // empty path is then not used.
        return Destination::search(search->query, in.isEmpty() ? std::nullopt : std::optional(scope));
    }
    return std::nullopt;
}

void WindowSidebar::open(const SidebarTarget& target)
{
    if (m_host.isClosed())
        return;
    if (const std::optional<Destination> to = destination(target)) {
        m_host.showDestination(*to);
        return;
    }
    // An ID without a saved record falls through to the alert at the end.
    if (const QString* serverID = target.serverID()) {
        if (const std::optional<RemoteServer> server = m_services.remote().server(*serverID)) {
            m_host.openServer(*server);
            return;
        }
    }
    if (target.is<SidebarTarget::Containers>()) {
        openContainers();
        return;
    }
    // Rows the pane cannot show yet say so, and the sidebar goes back to what the pane shows.
    if (const Pane* pane = m_host.activePane())
        highlight(pane->destination());
    SheetPresenter::present(notBuiltYet(target), m_host.page(), nullptr);
}

void WindowSidebar::highlight(const Destination& destination)
{
    // An empty target is passed on as well, so that a mark on an earlier row does not stay behind.
    if (m_sidebar)
        m_sidebar->highlight(sidebarTarget(destination));
}

std::optional<SidebarTarget> WindowSidebar::sidebarTarget(const Destination& destination)
{
    if (const URL* folder = destination.folderURL())
        return SidebarTarget::folder(*folder);
    if (destination.isRecents())
        return SidebarTarget::recents();
    if (destination.isDuplicates())
        return SidebarTarget::duplicates();
    return std::nullopt;
}

void WindowSidebar::openContainers()
{
    const std::optional<URL> folder = m_services.openContainers();
    if (!folder) {
        // No engine, or no folder for it: nothing to show, and the row gives way to the pane's.
        if (const Pane* pane = m_host.activePane())
            highlight(pane->destination());
        Sounds::beep();
        return;
    }
    // The engine's folder is shown as a plain folder, so highlighting it later looks for that
    // folder's row, not for Containers.
    m_host.showDestination(Destination::folder(*folder));
}

Alert WindowSidebar::notBuiltYet(const SidebarTarget& target) const
{
    const auto quoted = [](const QString& name) { return tr("“%1”").arg(name); };
    // The ID serves as the name until a saved record with the same ID supplies the real one.
    QString server = target.serverID() ? *target.serverID() : QString();
    for (const RemoteServer& saved : m_services.remote().savedServers()) {
        if (target.serverID() && saved.id == *target.serverID())
            server = saved.name;
    }
    return Alert {tr("%1 can’t be opened yet").arg(quoted(server)),
                  tr("This version of VellFiles doesn’t connect to servers yet."), {}};
}

} // namespace vf
