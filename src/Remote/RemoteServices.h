#pragma once

#include "Platform/NotificationCenter.h"
#include "Remote/RemoteBrowsing.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteStatus.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

// Stand-in for the saved servers and their connections (RemoteServices below): none is saved.

// What the sidebar shows of a saved server.
struct SavedServer {
    enum class Kind { sftp, s3 };
    QString id;
    QString name;
    Kind kind = Kind::sftp;
    // The display address ("user@host:22", "bucket at host").
    QString address;

    friend bool operator==(const SavedServer&, const SavedServer&) = default;
};

// Saved servers, their connections, browsing and copies. Stand-in: no servers are saved, so none
// is connected; removing or disconnecting one does nothing.
class RemoteServices {
public:
    static constexpr char serversChanged[] = "VellFilesRemoteServersChanged";
    static constexpr const char* sessionsChanged = RemoteStatus::remoteSessionsChanged;

    // The servers' and the connections' changes are posted on `notifications`.
    explicit RemoteServices(NotificationCenter& notifications)
        : m_notifications(notifications)
        , m_browsing(std::make_shared<RemoteBrowsing>())
        , m_copies(std::make_shared<RemoteCopyStore>(RemoteCopyStore::shared()))
    {
    }
    RemoteServices(NotificationCenter& notifications, std::shared_ptr<RemoteBrowsing> browsing,
                   std::shared_ptr<RemoteCopyStore> copies)
        : m_notifications(notifications)
        , m_browsing(std::move(browsing))
        , m_copies(std::move(copies))
    {
    }
    virtual ~RemoteServices() = default;
    RemoteBrowsing& browsing() const noexcept { return *m_browsing; }
    RemoteCopyStore& copies() const noexcept { return *m_copies; }
    // Where the servers' and the connections' changes are posted.
    NotificationCenter& notifications() const noexcept { return m_notifications; }

    // The saved servers in their saved order.
    virtual std::vector<SavedServer> servers() const { return {}; }
    std::optional<SavedServer> server(const QString& id) const
    {
        for (SavedServer& saved : servers()) {
            if (saved.id == id)
                return std::move(saved);
        }
        return std::nullopt;
    }
    virtual bool isConnected(const QString& id) const
    {
        static_cast<void>(id);
        return false;
    }
    virtual void disconnect(const QString& id) { static_cast<void>(id); }
    // Disconnects the server and forgets it with its secret.
    virtual void remove(const QString& id) { static_cast<void>(id); }

private:
    NotificationCenter& m_notifications;
    std::shared_ptr<RemoteBrowsing> m_browsing;
    std::shared_ptr<RemoteCopyStore> m_copies;
};

} // namespace vf
