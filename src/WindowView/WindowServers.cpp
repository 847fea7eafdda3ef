/*
 * Does a window's work with servers and ejectable volumes. Openings and reconnections go to the
 * host's openFolder as a notice, a cancellable operation and a failure callback that ends in an
 * alert. The two notification handlers start from a server ID and match it against the server
 * whose copy a pane's location belongs to. Callbacks can run late, so they hold this object
 * weakly, and those that captured a pane ask the host whether it still holds it.
 */
#include "WindowView/WindowServers.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Places/Places.h"
#include "Platform/Alert.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Records/WaitingFolder.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Remote/SFTPBackend.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"

#include <QCoreApplication>

#include <set>

namespace vf {

namespace {

// The parameters are taken by value because the coroutine is suspended while it connects, and
// references to the caller's arguments could dangle by then. The wanted folder is tried first;
// when it cannot be revealed, opening the server supplies the URL instead. An exception from any
// step ends the task and reaches its awaiter.
QCoro::Task<URL> reconnected(RemoteBrowsing browsing, RemoteServer server, URL folder, CancelToken token)
{
    QCoro::Task<void> connecting = browsing.connect(server, token);
    co_await std::move(connecting);
    QCoro::Task<bool> revealing = browsing.reveal(folder);
    if (co_await std::move(revealing))
        co_return folder;
    QCoro::Task<URL> opening = browsing.open(server, token);
    co_return co_await std::move(opening);
}

FolderOpenSession::Notice connectingNotice(const RemoteServer& server)
{
    return FolderOpenSession::Notice {
        QStringLiteral("network"),
        QCoreApplication::translate("WindowServers", "Connecting to “%1”…", "A server's name").arg(server.name)};
}

} // namespace

WindowServers::WindowServers(WindowServersHost& host, BrowserServices& services, QObject* parent)
    : QObject(parent), m_host(host), m_services(services), m_mounts(services.mounter())
{
}

WindowServers::~WindowServers()
{
    // A sheet deletes itself on close, which empties the weak pointer, so only a sheet still open
    // is deleted here. This happens before the members are destroyed, among them the mount session
    // the sheet was given.
    if (m_sheet)
        delete m_sheet.data();
}

void WindowServers::connectToServer(const std::optional<QString>& editedServerID)
{
    QWidget* window = m_host.page();
    if (!window || m_sheet || SheetPresenter::hasAttachedSheet(window))
        return;
    std::optional<RemoteServer> editing;
    if (editedServerID) {
        editing = m_services.remote().server(*editedServerID);
        // An unknown ID opens nothing; going on would show the sheet as if for a new server.
        if (!editing)
            return;
    }
    auto* sheet = new ConnectToServerController(editing, m_services.connectionSettings(), m_mounts,
                                                m_services.remote().connections(), nullptr, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The server lands in the pane that was active when the sheet opened.
    sheet->onConnected = [self = QPointer(this), pane = m_host.activePane()](const URL& folder) {
        // The sheet may finish after the window has closed or the pane has been removed. If just
        // the pane is gone, the folder goes to the active pane instead.
        if (!self || self->m_host.isClosed())
            return;
        self->m_host.showFolder(folder, self->m_host.holds(pane) ? pane : nullptr, std::nullopt);
    };
    // Unlike a folder, a server is dropped when its pane is gone, and no other pane is used.
    sheet->onServer = [self = QPointer(this), pane = m_host.activePane()](const RemoteServer& server) {
        if (self && !self->m_host.isClosed() && self->m_host.holds(pane))
            self->openServer(server, pane);
    };
    m_sheet = sheet;
    sheet->open();
}

std::shared_ptr<PaneTask> WindowServers::openServer(const RemoteServer& server, Pane* pane)
{
    FolderOpenSession::Notice notice = connectingNotice(server);
    // The operation keeps its own copies of the browsing object and the server, as it can run
    // after this method has returned.
    FolderOpenSession::Operation operation = [browsing = m_services.remote().browsing(), server](CancelToken token) {
        return browsing.open(server, std::move(token));
    };
    Failed failing = [self = QPointer(this), server](std::exception_ptr error) {
        if (self)
            self->failed(server, std::move(error));
    };
    return m_host.openFolder(pane, std::move(notice), std::move(operation), std::move(failing));
}

std::shared_ptr<PaneTask> WindowServers::reconnect(const RemoteServer& server, const URL& folder, Pane* pane)
{
    FolderOpenSession::Operation operation = [browsing = m_services.remote().browsing(), server,
                                              folder](CancelToken token) {
        return reconnected(browsing, server, folder, std::move(token));
    };
    Failed failing = [self = QPointer(this), server](std::exception_ptr error) {
        if (self)
            self->failed(server, std::move(error));
    };
    return m_host.openFolder(pane, connectingNotice(server), std::move(operation), std::move(failing));
}

void WindowServers::failed(const RemoteServer& server, std::exception_ptr error)
{
    // An exception_ptr can be sorted by type only by rethrowing it, so the error must not be null.
    // Cancellation ends here quietly; the empty handler lets every other error go on to the alert.
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // An edit or removal of the server overtook the opening.
        return;
    } catch (...) {
    }
    QWidget* window = m_host.page();
    if (!window || SheetPresenter::hasAttachedSheet(window))
        return;
    Alert alert;
    alert.message =
        QCoreApplication::translate("WindowServers", "Couldn’t connect to “%1”", "A server's name").arg(server.name);
    alert.informativeText = RemoteFiles::message(error);
    // The error is thrown a second time to pick out a changed host key, the one case that adds
    // details. For other errors the alert stays as built above.
    try {
        std::rethrow_exception(error);
    } catch (const SFTPBackend::HostKeyChanged& changed) {
        alert.detailedText = changed.details();
    } catch (...) {
    }
    SheetPresenter::present(alert, window, nullptr);
}

void WindowServers::reconnectSaved(const RemoteServer& server, const URL& folder)
{
    if (const std::optional<RemoteServer> saved = m_services.remote().server(server.id))
        reconnect(*saved, folder);
}

void WindowServers::serverDisconnected(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("serverID"));
    // A notification without the key yields an invalid QVariant, which fails this test too.
    if (value.typeId() != QMetaType::QString)
        return;
    const QString serverID = value.toString();
    const RemoteCopyStore& copies = m_services.remote().copies();
    const std::string top = copies.top(serverID).lexicallyStandardized().path();
    for (const auto& kept : m_host.panes()) {
        Pane* pane = kept.get();
        const URL location = pane->location();
        const auto copy = copies.server(location);
        // When the location belongs to a known copy, the server's ID decides. Otherwise the pane
        // still counts if it shows the server's top folder itself, which is compared by
        // standardized path.
        const bool onServer = copy ? copy->server.id == serverID : location.lexicallyStandardized().path() == top;
        if (!onServer)
            continue;
        // The location and view mode are recorded before the pane is sent home, since both are
        // read from the pane's present state.
        WaitingFolder waiting {QString::fromStdString(location.path()), qint64(pane->browser().modes().currentMode()),
                              std::nullopt, std::nullopt, serverID};
        m_host.showFolder(Places::home(), pane, std::nullopt);
        // Navigating forgets what a pane waits for: the folder is remembered afterwards.
        pane->waiting = std::move(waiting);
    }
}

void WindowServers::serverSessionsChanged(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("serverID"));
    if (value.typeId() != QMetaType::QString)
        return;
    const QString serverID = value.toString();
    RemoteServices& remote = m_services.remote();
    // What the panes show of a lost server may be outdated: it is listed again on the next look.
    if (remote.isLost(serverID))
        spawn(remote.files().invalidate(remote.copies().top(serverID)), "BrowserWindowController.serverLost");
    Pane* pane = m_host.activePane();
    // A pane with an opening under way already has that opening's notice, so the folder's notice
    // is left alone.
    if (!pane || pane->opening().request())
        return;
    const URL* folder = pane->destination().folderURL();
    if (!folder)
        return;
    const auto copy = remote.copies().server(*folder);
    if (copy && copy->server.id == serverID)
        m_host.folderNoticeChanged(*folder);
}

// Paths must be equal once standardized; being inside a volume is not enough. With /media/usb
// ejectable, selecting it along with /home/a.txt gives /media/usb. With only /home/a.txt selected,
// a pane showing /media/usb still gives /media/usb, but one showing /media/usb/docs gives nothing.
std::vector<URL> WindowServers::ejectTargets(std::span<const Place> volumes, const std::vector<URL>& selected,
                                             const URL& shown, bool showsFolder)
{
    std::set<std::string> ejectable;
    for (const Place& volume : volumes) {
        if (volume.isEjectable)
            ejectable.insert(volume.url.lexicallyStandardized().path());
    }
    if (ejectable.empty())
        return {};
    std::vector<URL> targets;
    for (const URL& url : selected) {
        if (ejectable.contains(url.lexicallyStandardized().path()))
            targets.push_back(url);
    }
    // A selected volume takes precedence, and the volume being shown is then not added to it.
    if (!targets.empty())
        return targets;
    const URL folder = shown.lexicallyStandardized();
    if (showsFolder && ejectable.contains(folder.path()))
        return {folder};
    return {};
}

std::vector<URL> WindowServers::ejectTargets() const
{
    const Pane* pane = m_host.activePane();
    if (!pane)
        return {};
    return ejectTargets(m_services.places().snapshot().volumes, pane->browser().selectedURLs(), pane->location(),
                        pane->destination().isFolder());
}

void WindowServers::ejectVolume()
{
    if (m_host.isClosed())
        return;
    // The targets are worked out once, before the loop, so sending the pane home does not change
    // which volumes are left to eject.
    for (const URL& target : ejectTargets()) {
        // The pane lets go of the volume first, so that it holds nothing open on it.
        Pane* pane = m_host.activePane();
        if (pane && pane->location().lexicallyStandardized().path() == target.lexicallyStandardized().path())
            m_host.showFolder(Places::home().lexicallyStandardized(), pane, std::nullopt);
        // The report can arrive after the window has closed, and is then dropped.
        Places::eject(target, [self = QPointer(this)](const QString& message, const QString& informativeText) {
            if (self && !self->m_host.isClosed())
                SheetPresenter::present(Alert {message, informativeText, {}}, self->m_host.page(), nullptr);
        });
    }
}

} // namespace vf
