#pragma once

#include "Connections/RemoteServer.h"
#include "Containers/StopFlag.h"
#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedTask.h"
#include "Remote/RemoteBackend.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace vf {

// Stands for a server taken out of service while it is retired or its record edited; shared by
// the sessions and the caller that reserved it. Invalid once released, superseded or used.
class RemoteSessionReplacement {
public:
    explicit RemoteSessionReplacement(QString serverID) : serverID(std::move(serverID)) {}
    const QString serverID;
    StopFlag invalidated;
    bool isValid() const noexcept { return !invalidated.isSet(); }
};

// The one owner of live connections to saved servers: at most one backend per server id, every
// concurrent request for a server joined into one connection attempt, a dead or outdated backend
// replaced, and a server's connection taken out of service while it is retired or edited. An
// actor on its own thread ("vf-sessions"): its maps are touched only there, between its awaits;
// every operation may be awaited from any thread with an event loop and resumes there.
class RemoteSessions {
public:
    using Lookup = std::function<std::optional<RemoteServer>(const QString&)>;
    using Connect = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(RemoteServer, CancelToken)>;
    using Changed = std::function<QCoro::Task<void>(QString, bool)>;
    // A live connection ended by itself (the server went away); awaited like `changed`.
    using Lost = std::function<QCoro::Task<void>(QString)>;

    // The running attempt's task, to await its end.
    struct AttemptCompletion {
        SharedTask<void> task;
        QCoro::Task<void> value() const { return task.completion(); }
        bool isCancelled() const { return task.isCancelled(); }
    };

    // `server` is called on the sessions' thread (it must be safe there); `connect` runs there;
    // `changed` is awaited there and moves to where it needs to be itself. Without `lost`, a
    // connection that ends by itself is reported as `changed` to false. `quietly` connects
    // without asking the user anything (no password, passphrase or host key); once a
    // connection was lost, the attempts nobody asked for afresh use it, so work in the background
    // never brings up a login window: the user's own connect (backendAfresh) may ask.
    RemoteSessions(Lookup server, Connect connect, Changed changed, Lost lost = {}, Connect quietly = {});
    ~RemoteSessions();
    RemoteSessions(const RemoteSessions&) = delete;
    RemoteSessions& operator=(const RemoteSessions&) = delete;

    // The live backend of a server, connecting when needed. Fails with vf::Cancelled (the token
    // fired, a reservation stands, the attempt was abandoned or outdated), RemoteError or the
    // connection's own failure.
    QCoro::Task<std::shared_ptr<RemoteBackend>> backend(QString id, CancelToken token = {});
    // The same, but only for exactly this record.
    QCoro::Task<std::shared_ptr<RemoteBackend>> backend(RemoteServer server, CancelToken token = {});
    // The same, for a connect the user asked for: an attempt already under way is waited for and,
    // when it fails, one more is made, as that failure may be from before the server came back.
    QCoro::Task<std::shared_ptr<RemoteBackend>> backendAfresh(RemoteServer server, CancelToken token = {});
    // Takes a failed backend out of service if it is still the server's current one.
    QCoro::Task<void> retire(std::shared_ptr<RemoteBackend> backend, QString id);
    // Ends everything held for the server.
    QCoro::Task<void> disconnect(QString id);
    QCoro::Task<bool> isConnected(QString id);
    QCoro::Task<std::optional<AttemptCompletion>> attemptCompletion(QString id);
    // The waiting callers of the running attempt that have not left.
    QCoro::Task<int> waiterCount(QString id);
    // Takes the server out of service and reserves it; a standing reservation is superseded.
    QCoro::Task<std::shared_ptr<RemoteSessionReplacement>> reserveReplacement(QString id, CancelToken token = {});
    // Runs `save` on the main thread, then puts the backend in service; false when the
    // reservation ended meanwhile (the caller still owns the backend then).
    QCoro::Task<bool> install(std::shared_ptr<RemoteBackend> backend,
                              std::shared_ptr<RemoteSessionReplacement> replacing, std::function<void()> save,
                              CancelToken token = {});
    QCoro::Task<void> release(std::shared_ptr<RemoteSessionReplacement> replacement);

private:
    using Delivery = std::variant<std::shared_ptr<RemoteBackend>, std::exception_ptr>;
    struct Waiter {
        std::shared_ptr<StopFlag> stopped;
        std::shared_ptr<OneShot<Delivery>> result;
    };
    struct Attempt {
        QUuid token;
        RemoteServer server;
        SharedTask<void> task;
        std::map<QUuid, Waiter> waiters;
    };

    QCoro::Task<std::shared_ptr<RemoteBackend>> backendHere(QString id, CancelToken token);
    QCoro::Task<std::shared_ptr<RemoteBackend>> backendForRecordHere(RemoteServer server, CancelToken token);
    QCoro::Task<std::shared_ptr<RemoteBackend>> backendAfreshHere(RemoteServer server, CancelToken token);
    QCoro::Task<void> establish(RemoteServer server, QString id, QUuid token, CancelToken cancelled);
    // A backend dropped not on purpose whose connection is already gone is reported lost.
    QCoro::Task<void> dropBackend(QString id, bool onPurpose = false);
    QCoro::Task<void> reportEnd(QString id, bool lost);
    QCoro::Task<void> retireHere(std::shared_ptr<RemoteBackend> backend, QString id);
    static QCoro::Task<void> cancelWaiter(RemoteSessions* self, QUuid waiter, QString id, QUuid attempt);
    QCoro::Task<std::shared_ptr<RemoteSessionReplacement>> reserveHere(QString id, CancelToken token);
    QCoro::Task<bool> installHere(std::shared_ptr<RemoteBackend> backend,
                                  std::shared_ptr<RemoteSessionReplacement> replacing, std::function<void()> save,
                                  CancelToken token);
    // Takes the backend out of service as soon as its connection ends by itself.
    void watch(const std::shared_ptr<RemoteBackend>& backend, const QString& id);
    QCoro::Task<void> lostHere(std::weak_ptr<RemoteBackend> backend, QString id);
    void retireAbandonedAttempt(const QString& id);
    void cancelAttempt(const QString& id);
    void releaseHere(const std::shared_ptr<RemoteSessionReplacement>& replacement);
    int waitersLeft(const QString& id) const;
    bool runs(const QString& id, const QUuid& token) const;

    Lookup m_server;
    Connect m_connect;
    Changed m_changed;
    Lost m_lost;
    Connect m_quietly;
    // Servers whose connection was lost and that the user has not asked for since.
    std::set<QString> m_lostUnasked;
    // What a backend's end report reaches: the sessions while they live.
    struct Anchor {
        std::mutex lock;
        RemoteSessions* sessions = nullptr;
    };
    std::shared_ptr<Anchor> m_anchor = std::make_shared<Anchor>();
    std::map<QString, std::shared_ptr<RemoteBackend>> m_backends;
    std::map<QString, RemoteServer> m_backendServers;
    std::map<QString, Attempt> m_connecting;
    std::map<QString, std::shared_ptr<RemoteSessionReplacement>> m_replacements;
    // Last: its thread ends (running what was queued) before the maps go.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
