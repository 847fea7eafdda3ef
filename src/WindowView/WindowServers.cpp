#include "WindowView/WindowServers.h"

#include "Browser/BrowserServices.h"
#include "Platform/Alert.h"
#include "Platform/Error.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Remote/SFTPBackend.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>

namespace vf {

namespace {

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

WindowServers::WindowServers(BrowserServices& services, Host host, QObject* parent)
    : QObject(parent), m_services(services), m_host(std::move(host)), m_mounts(ServerMounter::live())
{
}

WindowServers::~WindowServers()
{
    if (m_sheet)
        delete m_sheet.data();
}

void WindowServers::connectToServer(const std::optional<QString>& editedServerID)
{
    QWidget* window = m_host.window();
    if (!window || m_sheet || SheetPresenter::hasAttachedSheet(window))
        return;
    std::optional<RemoteServer> editing;
    if (editedServerID) {
        editing = m_services.remote().server(*editedServerID);
        if (!editing)
            return;
    }
    auto* sheet = new ConnectToServerController(editing, m_services.connectionSettings(), m_mounts,
                                                m_services.remote().connections(), nullptr, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->onConnected = m_host.activePane();
    // The server lands in the pane that was active when the sheet opened.
    sheet->onServer = [self = QPointer(this), pane = m_host.currentPane()](const RemoteServer& server) {
        if (self && self->m_host.holds(pane))
            self->openServer(server, pane);
    };
    m_sheet = sheet;
    sheet->open();
}

std::shared_ptr<PaneTask> WindowServers::openServer(const RemoteServer& server, Pane* pane)
{
    FolderOpenSession::Notice notice = connectingNotice(server);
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
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // An edit or removal of the server overtook the opening.
        return;
    } catch (...) {
    }
    QWidget* window = m_host.window();
    if (!window || SheetPresenter::hasAttachedSheet(window))
        return;
    Alert alert;
    alert.message =
        QCoreApplication::translate("WindowServers", "Couldn’t connect to “%1”", "A server's name").arg(server.name);
    alert.informativeText = RemoteFiles::message(error);
    try {
        std::rethrow_exception(error);
    } catch (const SFTPBackend::HostKeyChanged& changed) {
        alert.detailedText = changed.details();
    } catch (...) {
    }
    SheetPresenter::present(alert, window, nullptr);
}

} // namespace vf
