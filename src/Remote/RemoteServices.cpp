/*
 * Builds the remote layer bottom up and wires its parts together. The store of saved servers and
 * the status come first, then the sessions, the files and the connections, with each later part
 * given pointers or references to earlier ones. The sessions look servers up in the registry and
 * report back to the status on the main thread. Both constructors go through assemble(), which
 * needs m_notifications set beforehand, and teardown runs in the opposite direction.
 */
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

// Lets the sessions await a step on the main thread, though their own code runs on a queue.
QCoro::Task<void> onMainThread(std::function<void()> work)
{
    auto dispatch = [](std::function<void()> job) { onMain(std::move(job)); };
    co_await runElsewhere(std::move(dispatch), std::move(work));
}

// Pointer and id are parameters, so they live in the coroutine's own frame; the captures of a
// coroutine lambda would go with the lambda.
QCoro::Task<void> discardCopy(RemoteFiles* files, QString id) { co_await files->discard(std::move(id)); }

// The returned function holds both references, so the center and the store must outlive the
// connections that call it.
RemoteConnections::Disconnected announcer(NotificationCenter& notifications, RemoteServerStore& servers)
{
    return [&notifications, &servers](QString id) {
        notifications.post(QLatin1String(RemoteServerStore::serverDisconnected), &servers,
                           QVariantMap {{QStringLiteral("serverID"), id}});
    };
}

} // namespace

RemoteServices::RemoteServices(UserDefaults& preferences, const RemoteKeychain& credentials,
                               RemoteServerRegistry& registry, const URL& copyRoot, RemoteConnector connector,
                               NotificationCenter& notifications)
    : m_notifications(&notifications)
{
    assemble(preferences, credentials, registry, copyRoot, std::move(connector));
}

RemoteServices::RemoteServices(UserDefaults& preferences, const RemoteKeychain& credentials, const URL& copyRoot,
                               RemoteConnector connector, NotificationCenter* notifications)
{
    // The center has to exist before assemble(), which hands it to the parts it makes.
    if (!notifications) {
        m_ownCenter = std::make_unique<NotificationCenter>();
        notifications = m_ownCenter.get();
    }
    m_notifications = notifications;
    m_ownRegistry = std::make_unique<RemoteServerRegistry>();
    assemble(preferences, credentials, *m_ownRegistry, copyRoot, std::move(connector));
    // Only possible after assemble(), which creates the store; it fills the registry that the
    // sessions look servers up in.
    m_servers->load();
}

void RemoteServices::assemble(UserDefaults& preferences, const RemoteKeychain& credentials,
                              RemoteServerRegistry& registry, const URL& copyRoot, RemoteConnector connector)
{
    NotificationCenter* notifications = m_notifications;
    m_ownServers = std::make_unique<RemoteServerStore>(preferences, credentials, registry, *notifications);
    m_servers = m_ownServers.get();
    m_ownStatus = std::make_unique<RemoteStatus>(*notifications);
    m_status = m_ownStatus.get();

    RemoteServerRegistry* lookup = &registry;
    RemoteStatus* status = m_status;
    // A report can reach the main thread after the status is gone; the guard is then null and the
    // report does nothing.
    QPointer<RemoteStatus> guardedStatus(status);
    const RemoteKeychain* keychain = &credentials;
    m_ownSessions = std::make_unique<RemoteSessions>(
        [lookup](const QString& id) { return lookup->server(id); },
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
        },
        [connector, keychain](RemoteServer server, CancelToken token) {
            // Differs from the first connect function only in the final true; the sessions choose
            // it for a server whose connection ended unasked.
            return RemoteConnector::makeBackend(std::move(server), connector, keychain, std::move(token), true);
        });
    m_sessions = m_ownSessions.get();

    const RemoteCopyStore copies(copyRoot, [lookup](const QString& id) { return lookup->server(id); });
    m_ownFiles = std::make_unique<RemoteFiles>(*m_sessions, copies, *notifications, RemoteFiles::Now {}, std::nullopt);
    m_files = m_ownFiles.get();

    RemoteFiles* files = m_files;
    // The session lambdas hold copies of the connector, so its last use here may move it.
    m_ownConnections = std::make_unique<RemoteConnections>(
        RemoteConnectionCatalog::over(*m_servers), *m_sessions, std::move(connector),
        [files](QString id) { return discardCopy(files, std::move(id)); }, announcer(*m_notifications, *m_servers));
    m_connections = m_ownConnections.get();
}

// The connections go first (they hold the sessions), the files before the sessions they use.
RemoteServices::~RemoteServices()
{
    // What is left goes in reverse order of declaration: status, store, then an own registry and
    // an own center, each after the parts that refer to it.
    m_ownConnections.reset();
    m_ownFiles.reset();
    m_ownSessions.reset();
}

const RemoteCopyStore& RemoteServices::copies() const { return m_files->copies(); }

RemoteBrowsing RemoteServices::browsing() const { return RemoteBrowsing::over(*m_sessions, *m_files); }

std::optional<SharedTask<bool>> RemoteServices::remove(const RemoteServer& server)
{
    RemoteServerStore* servers = m_servers;
    // The record is captured by value, as the caller's reference may be gone when the connections
    // run this step.
    return m_connections->remove(server, [servers, server] { servers->forget(server); });
}

} // namespace vf
