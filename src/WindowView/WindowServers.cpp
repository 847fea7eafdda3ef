#include "WindowView/WindowServers.h"

#include "Browser/BrowserServices.h"
#include "Platform/Alert.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>

namespace vf {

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
    const std::function<void(const URL&)> show = m_host.activePane();
    sheet->onConnected = show;
    sheet->onServer = [self = QPointer(this), show](const RemoteServer& server) {
        if (self)
            spawn(opening(self, server, show), "WindowServers.opening");
    };
    m_sheet = sheet;
    sheet->open();
}

void WindowServers::openServer(const RemoteServer& server)
{
    spawn(opening(QPointer(this), server, m_host.activePane()), "WindowServers.opening");
}

QCoro::Task<void> WindowServers::opening(QPointer<WindowServers> self, RemoteServer server,
                                         std::function<void(const URL&)> show)
{
    const RemoteBrowsing browsing = self->m_services.remote().browsing();
    std::exception_ptr failure;
    std::optional<URL> folder;
    try {
        folder = co_await browsing.open(server);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (folder) {
        show(*folder);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        co_return;
    } catch (...) {
    }
    Alert alert;
    alert.message = QCoreApplication::translate("WindowServers", "“%1” couldn’t be opened").arg(server.name);
    alert.informativeText = RemoteFiles::message(failure);
    SheetPresenter::present(alert, self->m_host.window(), nullptr);
}

} // namespace vf
