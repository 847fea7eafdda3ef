/*
 * Connects servers and replaces or ends their sessions, one handoff at a time for each server.
 * connect registers a request in m_current; connectingSteps opens and tries a backend, then starts
 * publish, which reserves the session, saves the record and installs the backend. disconnect and
 * remove start a retirement instead. Publishes and retirements share m_handoffs, where a new one
 * waits for the one it replaces. Since the object, the request or the saved record can change
 * during an await, the steps check them again afterwards and end as Cancelled when overtaken.
 */
#include "Remote/RemoteConnections.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteServerStore.h"
#include "Remote/RemoteSessions.h"

#include <exception>

namespace vf {

namespace {

// Lets the caller finish its turn first, as a task started on the main thread would.
QCoro::Task<void> nextTurn()
{
    auto shot = std::make_shared<OneShot<bool>>();
    auto answer = [shot] { shot->answer(true); };
    co_await OneShot<bool>::wait(shot, std::move(answer));
}

QCoro::Task<RemoteServer> failing(std::exception_ptr refusal)
{
    // Fails a turn later, so that connect can return its request before the refusal shows.
    co_await nextTurn();
    std::rethrow_exception(refusal);
}

bool signsInDifferently(const RemoteServer& server, const RemoteServer& previous, const std::optional<QString>& secret,
                        const std::optional<QString>& previousSecret)
{
    // An absent secret means none was entered, so it counts as no change. With "a" stored, none or
    // "a" gives false and "b" gives true; any secret counts as a change when none was stored.
    return server.kind != previous.kind || server.accessKeyID != previous.accessKeyID
        || (secret && secret != previousSecret);
}

} // namespace

// What every step of one connect checks and carries.
struct RemoteConnections::Attempt {
    RemoteServer server;
    // The secret passed to connect, kept for S3 only; it stays absent for other kinds even when
    // the caller gives one.
    std::optional<QString> secret;
    // The saved record when connect was called, absent for a server not yet saved; ensureUnchanged
    // compares the store with it.
    std::optional<RemoteServer> previous;
    std::optional<QString> previousSecret;
    // Tells this attempt from a later one for the same server, in m_current as well as in
    // m_handoffs.
    QUuid id;
    std::shared_ptr<StopFlag> stopped;
};

RemoteConnectionCatalog RemoteConnectionCatalog::over(RemoteServerStore& store)
{
    // The functions hold a reference to the store, which must outlive the catalog.
    return {
        [&store] { return store.all(); },
        [&store](const RemoteServer& server) { return store.credentials().secret(server); },
        [&store](const RemoteServer& server, const std::optional<QString>& secret) { store.save(server, secret); },
    };
}

RemoteConnections::RemoteConnections(RemoteConnectionCatalog catalog, RemoteSessions& sessions,
                                     RemoteConnector connector, Discard discard, Disconnected disconnected,
                                     QObject* parent)
    : QObject(parent)
    , m_catalog(std::move(catalog))
    , m_sessions(sessions)
    , m_connector(std::move(connector))
    , m_discard(std::move(discard))
    , m_disconnected(std::move(disconnected))
{
}

RemoteConnections::~RemoteConnections()
{
    for (const auto& [id, request] : m_current)
        request.cancel();
}

std::optional<RemoteServer> RemoteConnections::saved(const QString& id) const
{
    for (RemoteServer& server : m_catalog.servers()) {
        if (server.id == id)
            return std::move(server);
    }
    return std::nullopt;
}

// A refused record does not throw here: the caller gets a request whose task fails. Refusal comes
// before cancel, so a bad record leaves a connect already running for the same server untouched.
RemoteConnectionRequest RemoteConnections::connect(const RemoteServer& server, const std::optional<QString>& secret)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->server = server;
    attempt->id = QUuid::createUuid();
    attempt->stopped = std::make_shared<StopFlag>();
    attempt->previous = saved(server.id);
    if (server.kind == RemoteServer::Kind::s3)
        attempt->secret = secret;

    std::exception_ptr refusal;
    if (!RemoteServer::isValidID(server.id)) {
        refusal = std::make_exception_ptr(RemoteError::unknownServer());
    } else if (const auto problem = server.validate()) {
        refusal = std::make_exception_ptr(RemoteError::refused(RemoteServer::message(*problem)));
    } else if (server.kind == RemoteServer::Kind::s3) {
        // Either a new or a stored secret is enough. The stored one is read even when a new one is
        // given, because installing compares the two.
        attempt->previousSecret = m_catalog.secret(server);
        if (!attempt->secret && !attempt->previousSecret)
            refusal = std::make_exception_ptr(RemoteError::noSecret());
    }
    if (refusal) {
        auto fail = [refusal](CancelToken) { return failing(refusal); };
        return {attempt->id, attempt->stopped, SharedTask<RemoteServer>::start(fail)};
    }
    // Only one request per server stands: the earlier one is cancelled before the new one takes
    // its place.
    cancel(server.id);
    QPointer self(this);
    auto start = [self, attempt](CancelToken token) { return connecting(self, attempt, std::move(token)); };
    // The request is registered only after its task has started, so connecting must yield a turn
    // before its first check; otherwise it would not find itself in m_current and would end as
    // Cancelled.
    RemoteConnectionRequest request {attempt->id, attempt->stopped, SharedTask<RemoteServer>::start(start)};
    m_current.insert_or_assign(server.id, request);
    return request;
}

void RemoteConnections::cancel(const QString& serverID)
{
    const auto found = m_current.find(serverID);
    if (found == m_current.end())
        return;
    // Copied because erase destroys the entry, and erased before cancelling so that whatever the
    // cancel sets off already finds the request gone.
    const RemoteConnectionRequest request = found->second;
    m_current.erase(found);
    request.cancel();
}

// Throws unless this attempt is still the server's registered one and neither its stop flag nor
// its token is set. If A is followed by B for the same server, m_current holds B's id, so A's next
// check throws.
void RemoteConnections::check(const Attempt& attempt, const CancelToken& token) const
{
    const auto found = m_current.find(attempt.server.id);
    if (found == m_current.end() || found->second.id != attempt.id || attempt.stopped->isSet() || token.isCancelled())
        throw Cancelled();
}

// The request still stands and the saved record is still the one it started from.
void RemoteConnections::ensureUnchanged(const QPointer<RemoteConnections>& self, const Attempt& attempt,
                                        const CancelToken& token)
{
    if (!self)
        throw Cancelled();
    self->check(attempt, token);
    // Two absent records compare equal, so a new server passes as long as nothing was saved under
    // its id in the meantime.
    if (self->saved(attempt.server.id) != attempt.previous)
        throw Cancelled();
}

void RemoteConnections::forgetHandoff(const QString& serverID, const QUuid& id)
{
    // The id must match: a later handoff may have taken the entry, and it has to stay there for
    // the next one to wait on.
    const auto found = m_handoffs.find(serverID);
    if (found != m_handoffs.end() && found->second.id == id)
        m_handoffs.erase(found);
}

QCoro::Task<RemoteServer> RemoteConnections::connecting(QPointer<RemoteConnections> self,
                                                        std::shared_ptr<Attempt> attempt, CancelToken token)
{
    co_await nextTurn();
    std::exception_ptr failure;
    std::optional<RemoteServer> connected;
    try {
        connected = co_await connectingSteps(self, attempt, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the outcome, the attempt takes out its own entry, but leaves that of a newer
    // request. After a successful save the entry is already gone.
    if (self) {
        const auto found = self->m_current.find(attempt->server.id);
        if (found != self->m_current.end() && found->second.id == attempt->id)
            self->m_current.erase(found);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return *connected;
}

QCoro::Task<RemoteServer> RemoteConnections::connectingSteps(QPointer<RemoteConnections> self,
                                                             std::shared_ptr<Attempt> attempt, CancelToken token)
{
    if (!self)
        throw Cancelled();
    self->check(*attempt, token);
    // A copy in the coroutine's frame, since the object and its member may be destroyed while the
    // connection is being made.
    const RemoteConnector connector = self->m_connector;
    // A newly entered secret wins over the stored one; for kinds other than S3 both are absent.
    const std::optional<QString> secret = attempt->secret ? attempt->secret : attempt->previousSecret;
    std::shared_ptr<RemoteBackend> backend = co_await connector.connect(attempt->server, secret, token);
    std::exception_ptr failure;
    try {
        if (!self)
            throw Cancelled();
        self->check(*attempt, token);
        // A wrong bucket, region or key fails here, before anything is saved.
        if (attempt->server.kind == RemoteServer::Kind::s3) {
            co_await backend->list(QStringLiteral("/"));
            if (!self)
                throw Cancelled();
            self->check(*attempt, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The sessions do not know this backend yet, so it has to be closed here.
    if (failure) {
        backend->close();
        std::rethrow_exception(failure);
    }

    const QString serverID = attempt->server.id;
    // Nothing suspends between the last check and the insert below, so self still stands and no
    // other handoff can slip in between reading the earlier one and replacing it.
    std::optional<SharedTask<bool>> earlier;
    if (const auto found = self->m_handoffs.find(serverID); found != self->m_handoffs.end())
        earlier = found->second.task;
    // Shared by the coroutine, which sets the phase, and the map entry, through which handoffState
    // reads it.
    auto progress = std::make_shared<HandoffProgress>();
    auto body = [self, attempt, backend, earlier, progress](CancelToken handoffToken) {
        return publish(self, attempt, backend, earlier, progress, std::move(handoffToken));
    };
    const SharedTask<bool> handoff = SharedTask<bool>::start(body);
    self->m_handoffs.insert_or_assign(serverID, Handoff {attempt->id, handoff, progress});

    bool installed = false;
    {
        // The handoff is a task of its own, so a cancel of this one has to be passed on to it; the
        // registration lasts only as long as the wait.
        const auto registration = token.onCancel([handoff] { handoff.cancel(); });
        try {
            installed = co_await handoff.value();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self)
        self->forgetHandoff(serverID, attempt->id);
    // The backend belongs to the sessions only once install has answered true. After a failure or
    // a false answer it is closed here, and false then ends as Cancelled.
    if (failure || !installed)
        backend->close();
    if (failure)
        std::rethrow_exception(failure);
    if (!installed)
        throw Cancelled();
    co_return RemoteServer(attempt->server);
}

QCoro::Task<bool> RemoteConnections::publish(QPointer<RemoteConnections> self, std::shared_ptr<Attempt> attempt,
                                             std::shared_ptr<RemoteBackend> backend,
                                             std::optional<SharedTask<bool>> earlier,
                                             std::shared_ptr<HandoffProgress> progress, CancelToken token)
{
    co_await nextTurn();
    progress->phase = HandoffPhase::waiting;
    if (earlier)
        co_await earlier->completion();
    progress->phase = HandoffPhase::running;
    // The wait for the earlier handoff can be long, so the request and the saved record are
    // checked before the session is reserved.
    ensureUnchanged(self, *attempt, token);
    RemoteSessions& sessions = self->m_sessions;
    const std::shared_ptr<RemoteSessionReplacement> reservation =
        co_await sessions.reserveReplacement(attempt->server.id);
    std::exception_ptr failure;
    bool installed = false;
    try {
        installed = co_await installing(self, attempt, backend, reservation, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Releasing needs co_await, which is not allowed inside a catch block, so the exception is
    // kept and rethrown after the release.
    if (failure) {
        if (self)
            co_await sessions.release(reservation);
        std::rethrow_exception(failure);
    }
    co_return installed;
}

QCoro::Task<bool> RemoteConnections::installing(QPointer<RemoteConnections> self, std::shared_ptr<Attempt> attempt,
                                                std::shared_ptr<RemoteBackend> backend,
                                                std::shared_ptr<RemoteSessionReplacement> reservation,
                                                CancelToken token)
{
    ensureUnchanged(self, *attempt, token);
    const RemoteServer& server = attempt->server;
    // Discards what is held for the server only when an existing record now reaches elsewhere or
    // signs in differently. A new server, or an edit that changes neither, goes straight to
    // saving.
    if (attempt->previous
        && (server.reachesSomewhereElse(*attempt->previous)
            || signsInDifferently(server, *attempt->previous, attempt->secret, attempt->previousSecret))) {
        const Discard discard = self->m_discard;
        co_await discard(server.id);
        if (!self)
            throw Cancelled();
        self->check(*attempt, token);
        self->m_disconnected(server.id);
        // The callback may run code that cancels this request, so it is checked once more.
        self->check(*attempt, token);
    }
    // Passed to install to be run there. It repeats the checks right before writing, with no
    // suspension between them and the save, so an overtaken request cannot overwrite a newer
    // record.
    auto save = [self, attempt, reservation, token] {
        ensureUnchanged(self, *attempt, token);
        if (reservation->invalidated.isSet())
            throw Cancelled();
        self->m_catalog.save(attempt->server, attempt->secret);
        // Once saved, the request leaves m_current, so a later cancel for this server no longer
        // finds it. No check may follow, as it would throw for the missing entry.
        const auto found = self->m_current.find(attempt->server.id);
        if (found != self->m_current.end() && found->second.id == attempt->id)
            self->m_current.erase(found);
    };
    RemoteSessions& sessions = self->m_sessions;
    co_return co_await sessions.install(backend, reservation, save);
}

std::optional<SharedTask<bool>> RemoteConnections::disconnect(const RemoteServer& server)
{
    // Acts only when the given record equals the saved one; an outdated or unsaved record gets
    // none and leaves a running connect alone.
    if (saved(server.id) != server)
        return std::nullopt;
    cancel(server.id);
    return startRetirement(server.id);
}

std::optional<SharedTask<bool>> RemoteConnections::remove(const RemoteServer& server,
                                                          const std::function<void()>& forget)
{
    std::optional<SharedTask<bool>> retirement = disconnect(server);
    // Runs as soon as the retirement has been started, without waiting for it to end, and not at
    // all when the record was outdated.
    if (retirement)
        forget();
    return retirement;
}

// Queues behind the server's latest handoff just as a publish does, so a session is not retired
// while an earlier publish is still installing it.
SharedTask<bool> RemoteConnections::startRetirement(const QString& serverID)
{
    std::optional<SharedTask<bool>> earlier;
    if (const auto found = m_handoffs.find(serverID); found != m_handoffs.end())
        earlier = found->second.task;
    const QUuid id = QUuid::createUuid();
    auto progress = std::make_shared<HandoffProgress>();
    QPointer self(this);
    auto body = [self, serverID, id, earlier, progress](CancelToken) {
        return retire(self, serverID, id, earlier, progress);
    };
    const SharedTask<bool> retirement = SharedTask<bool>::start(body);
    m_handoffs.insert_or_assign(serverID, Handoff {id, retirement, progress});
    // Callers get a task that answers false on failure, while m_handoffs keeps the inner one,
    // which later handoffs wait for.
    auto outer = [retirement](CancelToken) { return retirementOutcome(retirement); };
    return SharedTask<bool>::start(outer);
}

QCoro::Task<bool> RemoteConnections::retirementOutcome(SharedTask<bool> retirement)
{
    try {
        co_return co_await retirement.value();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> RemoteConnections::retire(QPointer<RemoteConnections> self, QString serverID, QUuid id,
                                            std::optional<SharedTask<bool>> earlier,
                                            std::shared_ptr<HandoffProgress> progress)
{
    co_await nextTurn();
    progress->phase = HandoffPhase::waiting;
    if (earlier)
        co_await earlier->completion();
    progress->phase = HandoffPhase::running;
    std::exception_ptr failure;
    try {
        if (!self)
            throw Cancelled();
        RemoteSessions& sessions = self->m_sessions;
        // Both callbacks are copied because the object may go away during the awaits below.
        const Discard discard = self->m_discard;
        const Disconnected disconnected = self->m_disconnected;
        // The reservation is held across the discard and the notice, and given back only after
        // both.
        const auto reservation = co_await sessions.reserveReplacement(serverID);
        co_await discard(serverID);
        disconnected(serverID);
        co_await sessions.release(reservation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the rethrow, so a failed retirement does not stay listed as pending.
    if (self)
        self->forgetHandoff(serverID, id);
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

std::optional<RemoteConnections::HandoffState> RemoteConnections::handoffState(const QString& serverID) const
{
    const auto found = m_handoffs.find(serverID);
    if (found == m_handoffs.end())
        return std::nullopt;
    // Describes the newest handoff only: with two queued, it reads as waiting while the older one
    // still runs.
    return HandoffState {found->second.id, found->second.progress->phase};
}

} // namespace vf
