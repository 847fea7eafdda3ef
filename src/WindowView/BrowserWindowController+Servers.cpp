/*
 * Joins the window to its servers and volumes. setUpServers hands WindowServers a set of callbacks
 * into the window, through which connections find a pane and open folders in it. Two notification
 * handlers react to a server by its serverID: a disconnect sends its panes home and records what
 * they wait for, a session change refreshes the active pane's notice. Ejecting picks volumes from
 * the selection or else the shown folder. Callbacks that may outlive the window hold it by
 * QPointer.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Alert.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Records/WaitingFolder.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"

#include <algorithm>
#include <set>

namespace vf {

void BrowserWindowController::setUpServers()
{
    WindowServers::Host host;
    host.window = [self = QPointer(this)] { return self ? self->window() : nullptr; };
    host.activePane = [self = QPointer(this)] { return self ? self->showInActivePane() : nullptr; };
    host.currentPane = [self = QPointer(this)] { return self ? self->m_pane : nullptr; };
    host.holds = [self = QPointer(this)](Pane* pane) { return self && !self->m_isClosed && self->owns(pane); };
    host.openFolder = [self = QPointer(this)](Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                              FolderOpenSession::Operation operation, WindowServers::Failed failed) {
        return self ? self->openFolder(pane, std::move(notice), std::move(operation), std::move(failed))
                    : PaneTask::make();
    };
    m_servers = std::make_unique<WindowServers>(m_services, std::move(host));
    // The callback uses m_servers without a check, so m_servers is made before it is set. The
    // sidebar has to exist by the time this method runs.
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
    // The pane is fixed when the callback is made, not when it runs. It may be closed in between,
    // so its address is only compared with the panes still held, and null is passed to go() when
    // it is gone.
    return [self = QPointer(this), pane = m_pane](const URL& folder) {
        if (!self || self->m_isClosed)
            return;
        const bool stillThere = std::ranges::any_of(self->m_panes, [&](const auto& kept) { return kept.get() == pane; });
        self->go(Destination::folder(folder), stillThere ? pane : nullptr);
    };
}

// Selected volumes win over the shown folder. Paths are compared whole: with the ejectable volume
// /media/usb shown and only its file a.txt selected, nothing selected matches and /media/usb
// itself is returned.
std::vector<URL> BrowserWindowController::ejectTargets() const
{
    std::set<std::string> ejectable;
    for (const Place& volume : m_services.places().snapshot().volumes) {
        if (volume.isEjectable)
            ejectable.insert(volume.url.lexicallyStandardized().path());
    }
    if (ejectable.empty())
        return {};
    std::vector<URL> targets;
    for (const URL& url : m_pane->browser().selectedURLs()) {
        if (ejectable.contains(url.lexicallyStandardized().path()))
            targets.push_back(url);
    }
    if (!targets.empty())
        return targets;
    const URL shown = m_pane->location().lexicallyStandardized();
    if (m_pane->destination().isFolder() && ejectable.contains(shown.path()))
        return {shown};
    return {};
}

void BrowserWindowController::ejectVolume()
{
    if (m_isClosed)
        return;
    // The list is computed once, before the first pass, so navigating away inside the loop does
    // not change what is ejected.
    for (const URL& target : ejectTargets()) {
        // The pane lets go of the volume first, so that it holds nothing open on it.
        if (m_pane->location().lexicallyStandardized().path() == target.lexicallyStandardized().path())
            go(Destination::folder(Places::home().lexicallyStandardized()), m_pane);
        Places::eject(target, [self = QPointer(this)](const QString& message, const QString& informativeText) {
            if (self && !self->m_isClosed)
                SheetPresenter::present(Alert {message, informativeText, {}}, self->window(), nullptr);
        });
    }
}

void BrowserWindowController::serverDisconnected(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("serverID"));
    if (value.typeId() != QMetaType::QString)
        return;
    const QString serverID = value.toString();
    const RemoteCopyStore& copies = m_services.remote().copies();
    const std::string top = copies.top(serverID).lexicallyStandardized().path();
    for (const auto& kept : m_panes) {
        Pane* pane = kept.get();
        const URL location = pane->location();
        const auto copy = copies.server(location);
        // When copies.server() finds no server for the location, the pane still counts if it shows
        // the top folder of this server's copies.
        const bool onServer = copy ? copy->server.id == serverID : location.lexicallyStandardized().path() == top;
        if (!onServer)
            continue;
        // Location and mode are read before go() replaces them.
        WaitingFolder waiting {QString::fromStdString(location.path()), qint64(pane->browser().currentMode()),
                              std::nullopt, std::nullopt, serverID};
        go(Destination::folder(Places::home()), pane);
        // Navigating forgets what a pane waits for: the folder is remembered afterwards.
        pane->waiting = std::move(waiting);
    }
}

void BrowserWindowController::serverSessionsChanged(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("serverID"));
    if (value.typeId() != QMetaType::QString)
        return;
    const QString serverID = value.toString();
    RemoteServices& remote = m_services.remote();
    // What the panes show of a lost server may be outdated: it is listed again on the next look.
    if (remote.isLost(serverID))
        spawn(remote.files().invalidate(remote.copies().top(serverID)), "BrowserWindowController.serverLost");
    // With a request under way in the active pane, its notice is left alone.
    if (m_pane->opening().request())
        return;
    const URL* folder = m_pane->destination().folderURL();
    if (!folder)
        return;
    const auto copy = remote.copies().server(*folder);
    if (copy && copy->server.id == serverID)
        updateNotice(*folder);
}

void BrowserWindowController::reconnect(const RemoteServer& server, const URL& folder)
{
    // The saved record is looked up by id and used instead of the one passed in; a server that is
    // no longer saved is not reconnected.
    if (const std::optional<RemoteServer> saved = m_services.remote().server(server.id))
        m_servers->reconnect(*saved, folder);
}

} // namespace vf
