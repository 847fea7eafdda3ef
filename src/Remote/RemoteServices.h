#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SharedTask.h"
#include "Remote/RemoteBrowsing.h"
#include "Remote/RemoteConnections.h"
#include "Remote/RemoteConnector.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteServerStore.h"
#include "Remote/RemoteStatus.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

class RemoteFiles;
class RemoteKeychain;
class RemoteServerRegistry;
class RemoteSessions;
class UserDefaults;

// The remote layer in one place: the saved servers, which are connected, the sessions, the
// local copies and the connections, with the center on which they announce their changes.
// Main thread only; everything is fixed once made.
class RemoteServices {
public:
    static constexpr const char* serversChanged = RemoteServerStore::serversChanged;
    static constexpr const char* serverDisconnected = RemoteServerStore::serverDisconnected;
    static constexpr const char* sessionsChanged = RemoteStatus::remoteSessionsChanged;

    // The process's layer: the saved servers in `preferences` mirrored into `registry`, the
    // copy tree under `copyRoot`, posting on `notifications`. Its owner loads the saved list.
    RemoteServices(UserDefaults& preferences, const RemoteKeychain& credentials, RemoteServerRegistry& registry,
                   const URL& copyRoot, RemoteConnector connector, NotificationCenter& notifications);
    // A separate layer sharing no state with the process's: its own registry, sessions and copy
    // tree under `copyRoot`, loaded at once; without `notifications` it posts on a center of its own.
    RemoteServices(UserDefaults& preferences, const RemoteKeychain& credentials, const URL& copyRoot,
                   RemoteConnector connector, NotificationCenter* notifications = nullptr);
    ~RemoteServices();
    RemoteServices(const RemoteServices&) = delete;
    RemoteServices& operator=(const RemoteServices&) = delete;

    RemoteServerStore& servers() const noexcept { return *m_servers; }
    RemoteStatus& status() const noexcept { return *m_status; }
    RemoteSessions& sessions() const noexcept { return *m_sessions; }
    RemoteFiles& files() const noexcept { return *m_files; }
    RemoteConnections& connections() const noexcept { return *m_connections; }
    NotificationCenter& notifications() const noexcept { return *m_notifications; }
    const RemoteCopyStore& copies() const;
    // Made afresh on every read, over the same sessions and files.
    RemoteBrowsing browsing() const;

    // The saved servers in saved order, and one of them.
    std::vector<RemoteServer> savedServers() const { return m_servers->all(); }
    std::optional<RemoteServer> server(const QString& id) const { return m_servers->server(id); }
    bool isConnected(const QString& id) const { return m_status->connected().contains(id); }
    // Its connection ended by itself and was not made again since.
    bool isLost(const QString& id) const { return m_status->lost().contains(id); }

    // Disconnects the server and forgets it with its secret; none when the record is not exactly
    // the saved one. The task gives true when the retirement ran to its end.
    std::optional<SharedTask<bool>> remove(const RemoteServer& server);

private:
    void assemble(UserDefaults& preferences, const RemoteKeychain& credentials, RemoteServerRegistry& registry,
                  const URL& copyRoot, RemoteConnector connector);

    // Owned only by a separate layer.
    std::unique_ptr<NotificationCenter> m_ownCenter;
    std::unique_ptr<RemoteServerRegistry> m_ownRegistry;
    // Owned by every layer.
    std::unique_ptr<RemoteServerStore> m_ownServers;
    std::unique_ptr<RemoteStatus> m_ownStatus;
    std::unique_ptr<RemoteSessions> m_ownSessions;
    std::unique_ptr<RemoteFiles> m_ownFiles;
    std::unique_ptr<RemoteConnections> m_ownConnections;

    NotificationCenter* m_notifications = nullptr;
    RemoteServerStore* m_servers = nullptr;
    RemoteStatus* m_status = nullptr;
    RemoteSessions* m_sessions = nullptr;
    RemoteFiles* m_files = nullptr;
    RemoteConnections* m_connections = nullptr;
};

} // namespace vf
