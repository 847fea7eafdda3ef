#pragma once

#include "Connections/RemoteKeychain.h"
#include "Connections/RemoteServer.h"
#include "Platform/NotificationCenter.h"
#include "Remote/RemoteServerRegistry.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vf {

class UserDefaults;

// The user's saved servers: one ordered list in the preferences ("remoteServers", JSON in a data
// value), the S3 secrets in the keyring, never in the list. Main thread only. Every call reads
// the stored list afresh; the registry follows each read by load() and each write.
class RemoteServerStore final : public QObject {
    Q_OBJECT
public:
    static constexpr char key[] = "remoteServers";
    static constexpr char serversChanged[] = "VellFilesRemoteServersChanged";
    static constexpr char serverDisconnected[] = "VellFilesRemoteServerDisconnected";

    RemoteServerStore(UserDefaults& preferences, const RemoteKeychain& credentials, RemoteServerRegistry& registry,
                      NotificationCenter& notifications, QObject* parent = nullptr);

    // The readable, valid saved servers in stored order; a stored value that cannot be decoded
    // as a whole gives none.
    std::vector<RemoteServer> all() const;
    std::optional<RemoteServer> server(const QString& id) const;
    // Adds the record, or replaces the saved one with its id in place; an S3 secret goes to the
    // keyring first. Throws RemoteError; nothing is saved when it does.
    void save(const RemoteServer& server, const std::optional<QString>& secret = std::nullopt);
    // Removes exactly this saved record, and its secret once the shorter list is written; false
    // when it is not the saved record or something could not be done (then both stay).
    bool forget(const RemoteServer& server);
    // Fills the registry from the stored list; posts nothing.
    void load();

    const RemoteKeychain& credentials() const noexcept { return m_credentials; }
    RemoteServerRegistry& registry() const noexcept { return m_registry; }
    NotificationCenter& notifications() const noexcept { return m_notifications; }

private:
    // Writes the list through to disk; on failure the stored value is put back and false returned.
    bool store(const std::vector<RemoteServer>& servers);
    void announce(const std::vector<RemoteServer>& servers);

    UserDefaults& m_preferences;
    const RemoteKeychain& m_credentials;
    RemoteServerRegistry& m_registry;
    NotificationCenter& m_notifications;
};

} // namespace vf
