#pragma once

#include "Connections/RemoteServer.h"
#include "Containers/StopFlag.h"
#include "Platform/Cancel.h"
#include "Platform/SharedTask.h"
#include "Remote/RemoteConnector.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class RemoteBackend;
class RemoteServerStore;
class RemoteSessionReplacement;
class RemoteSessions;

// The saved servers as the connections see them: the list, an S3 secret, and saving both.
struct RemoteConnectionCatalog {
    std::function<std::vector<RemoteServer>()> servers;
    std::function<std::optional<QString>(const RemoteServer&)> secret;
    // Throws RemoteError; nothing is saved then.
    std::function<void(const RemoteServer&, const std::optional<QString>&)> save;

    static RemoteConnectionCatalog over(RemoteServerStore& store);
};

// One connect: cancelled by the sheet, superseded by a newer connect or a disconnect.
struct RemoteConnectionRequest {
    QUuid id;
    std::shared_ptr<StopFlag> stopped;
    SharedTask<RemoteServer> task;

    bool isCancelled() const { return stopped->isSet(); }
    void cancel() const
    {
        stopped->set();
        task.cancel();
    }
    // The connected record; vf::Cancelled when stopped, else the connection's error.
    QCoro::Task<RemoteServer> value() const { return task.value(); }
};

// Turns the user's connect and disconnect into safe changes of the remote layer: a record is
// saved (with its secret) only when its new backend goes into service, an edit that leads
// somewhere else retires the old copy first, and every change of one server's session is a
// hand-off that waits for the one before it. Main thread only.
class RemoteConnections final : public QObject {
    Q_OBJECT
public:
    enum class HandoffPhase { queued, waiting, running };
    struct HandoffProgress {
        HandoffPhase phase = HandoffPhase::queued;
    };
    struct Handoff {
        QUuid id;
        SharedTask<bool> task;
        std::shared_ptr<HandoffProgress> progress;
    };
    struct HandoffState {
        QUuid id;
        HandoffPhase phase;
    };
    // Retires the server's local copy.
    using Discard = std::function<QCoro::Task<void>(QString)>;
    // Announces that the server was disconnected.
    using Disconnected = std::function<void(QString)>;

    RemoteConnections(RemoteConnectionCatalog catalog, RemoteSessions& sessions, RemoteConnector connector,
                      Discard discard, Disconnected disconnected, QObject* parent = nullptr);
    ~RemoteConnections() override;

    std::vector<RemoteServer> savedServers() const { return m_catalog.servers(); }
    bool hasSecret(const RemoteServer& server) const { return m_catalog.secret(server).has_value(); }
    // Never fails itself: every failure comes through the request's value().
    RemoteConnectionRequest connect(const RemoteServer& server, const std::optional<QString>& secret);
    // Retires the server's session when the record is exactly the saved one; none otherwise.
    std::optional<SharedTask<bool>> disconnect(const RemoteServer& server);
    // disconnect(), then `forget` at once when a retirement started.
    std::optional<SharedTask<bool>> remove(const RemoteServer& server, const std::function<void()>& forget);
    std::optional<HandoffState> handoffState(const QString& serverID) const;
    int activeHandoffCount() const { return int(m_handoffs.size()); }

private:
    struct Attempt;

    std::optional<RemoteServer> saved(const QString& id) const;
    void cancel(const QString& serverID);
    SharedTask<bool> startRetirement(const QString& serverID);
    void check(const Attempt& attempt, const CancelToken& token) const;
    void forgetHandoff(const QString& serverID, const QUuid& id);
    static void ensureUnchanged(const QPointer<RemoteConnections>& self, const Attempt& attempt,
                                const CancelToken& token);

    static QCoro::Task<RemoteServer> connecting(QPointer<RemoteConnections> self, std::shared_ptr<Attempt> attempt,
                                                CancelToken token);
    static QCoro::Task<RemoteServer> connectingSteps(QPointer<RemoteConnections> self,
                                                     std::shared_ptr<Attempt> attempt, CancelToken token);
    static QCoro::Task<bool> publish(QPointer<RemoteConnections> self, std::shared_ptr<Attempt> attempt,
                                     std::shared_ptr<RemoteBackend> backend, std::optional<SharedTask<bool>> earlier,
                                     std::shared_ptr<HandoffProgress> progress, CancelToken token);
    static QCoro::Task<bool> installing(QPointer<RemoteConnections> self, std::shared_ptr<Attempt> attempt,
                                        std::shared_ptr<RemoteBackend> backend,
                                        std::shared_ptr<RemoteSessionReplacement> reservation, CancelToken token);
    static QCoro::Task<bool> retire(QPointer<RemoteConnections> self, QString serverID, QUuid id,
                                    std::optional<SharedTask<bool>> earlier, std::shared_ptr<HandoffProgress> progress);
    static QCoro::Task<bool> retirementOutcome(SharedTask<bool> retirement);

    RemoteConnectionCatalog m_catalog;
    RemoteSessions& m_sessions;
    RemoteConnector m_connector;
    Discard m_discard;
    Disconnected m_disconnected;
    std::map<QString, RemoteConnectionRequest> m_current;
    std::map<QString, Handoff> m_handoffs;
};

} // namespace vf
