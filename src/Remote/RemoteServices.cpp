#include "Remote/RemoteServices.h"

#include "Connections/RemoteKeychain.h"
#include "Platform/ResumeContext.h"
#include "Platform/RunElsewhere.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServerRegistry.h"
#include "Remote/RemoteSessions.h"

#include <QCoreApplication>

namespace vf {

namespace {

QCoro::Task<void> onMainThread(std::function<void()> work)
{
    auto dispatch = [](std::function<void()> job) { onMain(std::move(job)); };
    co_await runElsewhere(std::move(dispatch), std::move(work));
}

QCoro::Task<void> discardCopy(RemoteFiles* files, QString id) { co_await files->discard(std::move(id)); }

RemoteConnections::Disconnected announcer(NotificationCenter& notifications, RemoteServerStore& servers)
{
    return [&notifications, &servers](QString id) {
        notifications.post(QLatin1String(RemoteServerStore::serverDisconnected), &servers,
                           QVariantMap {{QStringLiteral("serverID"), id}});
    };
}

} // namespace

RemoteServices& RemoteServices::shared()
{
    static RemoteServices* const services = [] {
        auto* made = new RemoteServices();
        made->m_servers = &RemoteServerStore::shared();
        made->m_status = &RemoteStatus::shared();
        made->m_sessions = &RemoteSessions::shared();
        made->m_files = &RemoteFiles::shared();
        made->m_notifications = &NotificationCenter::shared();
        RemoteFiles* files = made->m_files;
        made->m_ownConnections = std::make_unique<RemoteConnections>(
            RemoteConnectionCatalog::over(*made->m_servers), *made->m_sessions, RemoteConnector::native(),
            [files](QString id) { return discardCopy(files, std::move(id)); },
            announcer(*made->m_notifications, *made->m_servers));
        made->m_connections = made->m_ownConnections.get();
        return made;
    }();
    return *services;
}

RemoteServices::RemoteServices(UserDefaults& preferences, const RemoteKeychain& credentials, const URL& copyRoot,
                               RemoteConnector connector, NotificationCenter* notifications)
{
    if (!notifications) {
        m_ownCenter = std::make_unique<NotificationCenter>();
        notifications = m_ownCenter.get();
    }
    m_notifications = notifications;
    m_ownRegistry = std::make_unique<RemoteServerRegistry>();
    RemoteServerRegistry* registry = m_ownRegistry.get();
    m_ownServers = std::make_unique<RemoteServerStore>(preferences, credentials, *registry, *notifications);
    m_servers = m_ownServers.get();
    m_servers->load();
    m_ownStatus = std::make_unique<RemoteStatus>(*notifications);
    m_status = m_ownStatus.get();

    RemoteStatus* status = m_status;
    QPointer<RemoteStatus> guardedStatus(status);
    const RemoteKeychain* keychain = &credentials;
    m_ownSessions = std::make_unique<RemoteSessions>(
        [registry](const QString& id) { return registry->server(id); },
        [connector, keychain](RemoteServer server, CancelToken token) {
            return RemoteConnector::makeBackend(std::move(server), connector, keychain, std::move(token));
        },
        [guardedStatus](QString id, bool connected) {
            auto report = [guardedStatus, id, connected] {
                if (guardedStatus)
                    guardedStatus->changed(id, connected);
            };
            return onMainThread(std::move(report));
        },
        [guardedStatus](QString id) {
            auto report = [guardedStatus, id] {
                if (guardedStatus)
                    guardedStatus->lost(id);
            };
            return onMainThread(std::move(report));
        });
    m_sessions = m_ownSessions.get();

    const RemoteCopyStore copies(copyRoot, [registry](const QString& id) { return registry->server(id); });
    m_ownFiles = std::make_unique<RemoteFiles>(*m_sessions, copies, RemoteFiles::Now {}, std::nullopt);
    m_files = m_ownFiles.get();

    RemoteFiles* files = m_files;
    m_ownConnections = std::make_unique<RemoteConnections>(
        RemoteConnectionCatalog::over(*m_servers), *m_sessions, std::move(connector),
        [files](QString id) { return discardCopy(files, std::move(id)); }, announcer(*m_notifications, *m_servers));
    m_connections = m_ownConnections.get();
}

// The connections go first (they hold the sessions), the files before the sessions they use.
RemoteServices::~RemoteServices()
{
    m_ownConnections.reset();
    m_ownFiles.reset();
    m_ownSessions.reset();
}

const RemoteCopyStore& RemoteServices::copies() const { return m_files->copies(); }

RemoteBrowsing RemoteServices::browsing() const { return RemoteBrowsing::over(*m_sessions, *m_files); }

std::optional<SharedTask<bool>> RemoteServices::remove(const RemoteServer& server)
{
    RemoteServerStore* servers = m_servers;
    return m_connections->remove(server, [servers, server] { servers->forget(server); });
}

} // namespace vf
