/*
 * Keeps at most one held backend per server id and lets all callers who want the same server share
 * one connection attempt. The public calls wrap a body and run it on m_queue, where the maps are
 * read and changed. A body may suspend at a co_await while others change those maps, so entries
 * are looked up again afterwards and compared by backend pointer, record or attempt token. A
 * request goes from backendHere() through establish() to the waiter's one-shot answer; an end goes
 * through lostHere() or dropBackend() to reportEnd(). A replacement reservation bars connects for
 * its id while it stands.
 */
#include "Remote/RemoteSessions.h"

#include "Platform/Error.h"
#include "Platform/ResumeContext.h"
#include "Platform/RunElsewhere.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteConnector.h"
#include "Remote/RemoteError.h"

namespace vf {

namespace {

std::exception_ptr cancelled()
{
    return std::make_exception_ptr(Cancelled());
}

QCoro::Task<void> onMainThread(std::function<void()> work)
{
    auto dispatch = [](std::function<void()> job) { onMain(std::move(job)); };
    co_await runElsewhere(std::move(dispatch), std::move(work));
}

} // namespace

// The lookup is kept as a function and asked again at each decision, so an edit to a saved record
// is noticed without any notice being sent here.
RemoteSessions::RemoteSessions(Lookup server, Connect connect, Changed changed, Lost lost, Connect quietly)
    : m_server(std::move(server))
    , m_connect(std::move(connect))
    , m_changed(std::move(changed))
    , m_lost(std::move(lost))
    , m_quietly(std::move(quietly))
    , m_queue(std::make_unique<SerialQueue>("vf-sessions"))
{
    m_anchor->sessions = this;
}

// A loss report takes the same lock, so it either finds the pointer still set for its whole run or
// finds null and does nothing. The anchor is shared with the reports and can outlive this object.
RemoteSessions::~RemoteSessions()
{
    std::lock_guard guard(m_anchor->lock);
    m_anchor->sessions = nullptr;
}

void RemoteSessions::watch(const std::shared_ptr<RemoteBackend>& backend, const QString& id)
{
    // Weak: the backend holds this report, which must not keep it alive.
    backend->whenLost([anchor = m_anchor, weak = std::weak_ptr<RemoteBackend>(backend), id] {
        std::lock_guard guard(anchor->lock);
        if (RemoteSessions* self = anchor->sessions) {
            // The report only queues the work: the maps belong to the queue, and the lock is not
            // held while the loss is handled.
            self->m_queue->async(
                [self, weak, id] { spawn(self->lostHere(weak, id), "RemoteSessions.lost"); });
        }
    });
}

QCoro::Task<void> RemoteSessions::lostHere(std::weak_ptr<RemoteBackend> weak, QString id)
{
    const std::shared_ptr<RemoteBackend> backend = weak.lock();
    const auto held = m_backends.find(id);
    // Already replaced or dropped: whoever did that has reported it.
    if (!backend || held == m_backends.end() || held->second != backend)
        co_return;
    // Taken out before closing, so a further loss report for this backend finds it no longer held
    // and returns without reporting twice.
    m_backends.erase(held);
    m_backendServers.erase(id);
    backend->close();
    co_await reportEnd(id, true);
}

// Gives the backend for whatever record is stored under the id at the time. The overload taking a
// record insists on exactly that record and throws Cancelled when another one is stored.
QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backend(QString id, CancelToken token)
{
    auto body = [this, id, token] { return backendHere(id, token); };
    co_return co_await m_queue->within<std::shared_ptr<RemoteBackend>>(std::move(body));
}

QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backend(RemoteServer server, CancelToken token)
{
    auto body = [this, server, token] { return backendForRecordHere(server, token); };
    co_return co_await m_queue->within<std::shared_ptr<RemoteBackend>>(std::move(body));
}

QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backendAfresh(RemoteServer server, CancelToken token)
{
    auto body = [this, server, token] { return backendAfreshHere(server, token); };
    co_return co_await m_queue->within<std::shared_ptr<RemoteBackend>>(std::move(body));
}

// The id alone is not enough: an attempt may have been cancelled and a new one started under the
// same id, and only the token tells them apart.
bool RemoteSessions::runs(const QString& id, const QUuid& token) const
{
    const auto attempt = m_connecting.find(id);
    return attempt != m_connecting.end() && attempt->second.token == token;
}

// Counts the waiters not yet stopped. A cancelled caller sets its flag at once but leaves the map
// later, in cancelWaiter(); with two waiters of which one has just been cancelled, this already
// gives 1.
int RemoteSessions::waitersLeft(const QString& id) const
{
    const auto attempt = m_connecting.find(id);
    if (attempt == m_connecting.end())
        return 0;
    int count = 0;
    for (const auto& [key, waiter] : attempt->second.waiters)
        count += waiter.stopped->isSet() ? 0 : 1;
    return count;
}

// Ends the held backend, if any, and reports it; with none held nothing is reported. A live
// backend dropped because its record was edited counts as a plain change, a dead one as lost, and
// a drop on purpose is never a loss.
QCoro::Task<void> RemoteSessions::dropBackend(QString id, bool onPurpose)
{
    m_backendServers.erase(id);
    const auto held = m_backends.find(id);
    if (held == m_backends.end())
        co_return;
    const std::shared_ptr<RemoteBackend> backend = held->second;
    m_backends.erase(held);
    // Held backends are closed only here: one that is no longer alive ended by itself.
    const bool lost = !onPurpose && !backend->isAlive();
    backend->close();
    co_await reportEnd(id, lost);
}

// Remembers a loss in m_lostUnasked, which makes the next attempt a quiet one. Without a lost
// handler the loss is reported as an ordinary change to disconnected.
QCoro::Task<void> RemoteSessions::reportEnd(QString id, bool lost)
{
    if (lost)
        m_lostUnasked.insert(id);
    if (lost && m_lost)
        co_await m_lost(id);
    else
        co_await m_changed(id, false);
}

// Returns the held backend when it still fits, otherwise joins the running attempt or starts one,
// and waits for its answer.
QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backendHere(QString id, CancelToken token)
{
    // Dropping a backend suspends, and meanwhile another caller may have connected or a
    // reservation may have been made; so everything is checked again from the top until nothing is
    // held.
    for (;;) {
        token.throwIfCancelled();
        // While a replacement is reserved no one may connect, or the new backend would meet a
        // second one at install.
        if (m_replacements.contains(id))
            throw Cancelled();
        const auto held = m_backends.find(id);
        if (held == m_backends.end())
            break;
        const std::optional<RemoteServer> current = m_server(id);
        const auto recorded = m_backendServers.find(id);
        if (held->second->isAlive()
            && (!current || recorded == m_backendServers.end() || recorded->second == *current))
            // A copy: co_return of a non-const lvalue moves out of it (QCoro's forwarding
            // return_value), which would empty the held entry.
            co_return std::shared_ptr<RemoteBackend>(held->second);
        // Dead, or made for a record that was edited since.
        co_await dropBackend(id);
    }

    // An attempt whose waiters have all stopped is already being given up, even if cancelWaiter()
    // has not run yet; joining it would tie this caller to it.
    retireAbandonedAttempt(id);
    if (const auto attempt = m_connecting.find(id); attempt != m_connecting.end()) {
        const std::optional<RemoteServer> current = m_server(id);
        // The attempt connects with an older version of the record; its waiters get Cancelled and
        // a new attempt starts below.
        if (current && *current != attempt->second.server)
            cancelAttempt(id);
    }
    const QUuid waiterID = QUuid::createUuid();
    auto stopped = std::make_shared<StopFlag>();
    if (!m_connecting.contains(id)) {
        const std::optional<RemoteServer> current = m_server(id);
        // Reached only with neither a backend nor an attempt for the id; a server that is no
        // longer saved can still be served from either of those.
        if (!current)
            throw RemoteError::unknownServer();
        const QUuid attemptToken = QUuid::createUuid();
        auto make = [this, server = *current, id, attemptToken](CancelToken cancelled) {
            return establish(server, id, attemptToken, std::move(cancelled));
        };
        m_connecting[id] = Attempt {attemptToken, *current, SharedTask<void>::start(std::move(make)), {}};
    }
    Attempt& attempt = m_connecting[id];
    const QUuid attemptToken = attempt.token;
    auto shot = std::make_shared<OneShot<Delivery>>();
    // Each caller has its own flag and one-shot, so one can give up without disturbing the others
    // who share the attempt.
    attempt.waiters[waiterID] = Waiter {stopped, shot};

    // The flag goes first so that the waiter stops counting immediately, then the answer wakes the
    // caller without waiting for the queue. Removing the entry changes the map and therefore has
    // to go through the queue.
    CancelToken::Registration registration = token.onCancel([this, stopped, shot, waiterID, id, attemptToken] {
        stopped->set();
        shot->answer(cancelled());
        spawn(cancelWaiter(this, waiterID, id, attemptToken), "RemoteSessions.cancelWaiter");
    });
    const Delivery delivery = co_await OneShot<Delivery>::wait(shot);
    registration = {};
    // Index 1 holds an exception, index 0 the backend.
    if (delivery.index() == 1)
        std::rethrow_exception(std::get<1>(delivery));
    token.throwIfCancelled();
    const std::shared_ptr<RemoteBackend>& backend = std::get<0>(delivery);
    // Time passes between the answer and this point, so the backend may have been dropped,
    // replaced or lost, or the record edited. The caller then gets Cancelled instead of a backend
    // that is no longer the held one.
    const auto held = m_backends.find(id);
    if (held == m_backends.end() || held->second != backend || !backend->isAlive())
        throw Cancelled();
    const std::optional<RemoteServer> current = m_server(id);
    const auto recorded = m_backendServers.find(id);
    if (current && recorded != m_backendServers.end() && recorded->second != *current)
        throw Cancelled();
    co_return backend;
}

// Connects at the user's request and, when it only joined an attempt already under way, tries once
// more after that one fails.
QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backendAfreshHere(RemoteServer server, CancelToken token)
{
    // The user asks: from now on a connect may ask them too.
    m_lostUnasked.erase(server.id);
    // Has to be read before the call below, which may itself start an attempt. An attempt for a
    // different record does not count as joined: backendHere() cancels it and starts its own,
    // whose failure is final.
    const auto attempt = m_connecting.find(server.id);
    const bool joins = attempt != m_connecting.end() && attempt->second.server == server;
    try {
        std::shared_ptr<RemoteBackend> backend = co_await backendForRecordHere(server, token);
        co_return backend;
    } catch (const Cancelled&) {
        // A cancellation is passed on even for a joined attempt; it is no connection failure to
        // try again after.
        throw;
    } catch (...) {
        if (!joins)
            throw;
    }
    // The attempt joined was made before this ask; its failure says nothing about now.
    std::shared_ptr<RemoteBackend> backend = co_await backendForRecordHere(std::move(server), std::move(token));
    co_return backend;
}

// Checks the stored record before and after connecting, since it can be edited or removed during
// the wait. With a missing record this throws Cancelled, where backendHere() could throw an
// unknown-server error.
QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteSessions::backendForRecordHere(RemoteServer server,
                                                                                 CancelToken token)
{
    const auto same = [&] {
        const std::optional<RemoteServer> current = m_server(server.id);
        return current && *current == server;
    };
    if (!same())
        throw Cancelled();
    std::shared_ptr<RemoteBackend> backend = co_await backendHere(server.id, token);
    if (!same())
        throw Cancelled();
    // The stored record can match again while the backend was made for another version, so the
    // record it was made with is compared too.
    const auto recorded = m_backendServers.find(server.id);
    if (recorded != m_backendServers.end() && recorded->second != server)
        throw Cancelled();
    co_return backend;
}

// Runs later than the cancellation that spawned it. If the attempt has ended or been replaced by
// then, its token no longer matches and the newer attempt is left alone.
QCoro::Task<void> RemoteSessions::cancelWaiter(RemoteSessions* self, QUuid waiter, QString id, QUuid attempt)
{
    co_await self->m_queue->enter();
    if (!self->runs(id, attempt))
        co_return;
    self->m_connecting[id].waiters.erase(waiter);
    // The last waiter to leave ends the attempt; while others remain it goes on for them.
    self->retireAbandonedAttempt(id);
}

void RemoteSessions::retireAbandonedAttempt(const QString& id)
{
    if (m_connecting.contains(id) && waitersLeft(id) == 0)
        cancelAttempt(id);
}

void RemoteSessions::cancelAttempt(const QString& id)
{
    const auto found = m_connecting.find(id);
    if (found == m_connecting.end())
        return;
    // Moved out and erased first, so that establish() finds its token gone when it resumes and
    // leaves the waiters alone: they are answered here.
    Attempt attempt = std::move(found->second);
    m_connecting.erase(found);
    attempt.task.cancel();
    for (const auto& [key, waiter] : attempt.waiters)
        waiter.result->answer(cancelled());
}

// Carries out one attempt and answers its waiters, unless whoever removed the attempt has already
// done so.
QCoro::Task<void> RemoteSessions::establish(RemoteServer server, QString id, QUuid token, CancelToken cancelled)
{
    // The task is started before its entry and first waiter are stored. Stepping back to the queue
    // lets backendHere() finish that, or the check below could find no attempt and cancel itself.
    co_await m_queue->later();
    std::exception_ptr failure;
    try {
        cancelled.throwIfCancelled();
        if (!runs(id, token) || waitersLeft(id) == 0)
            throw Cancelled();
        const bool quietly = m_quietly && m_lostUnasked.contains(id);
        std::shared_ptr<RemoteBackend> backend = co_await (quietly ? m_quietly : m_connect)(server, cancelled);
        const std::optional<RemoteServer> current = m_server(id);
        // The connect may have taken long, so the result is kept only if this attempt still runs,
        // someone still waits and the record is unchanged. A record that is gone does not count as
        // changed.
        if (runs(id, token) && !cancelled.isCancelled() && waitersLeft(id) > 0 && (!current || *current == server)) {
            // The attempt leaves the map as the backend enters it, so a caller arriving during the
            // report below finds the backend and starts no second connect.
            Attempt attempt = std::move(m_connecting[id]);
            m_connecting.erase(id);
            m_backends[id] = backend;
            m_backendServers[id] = server;
            // A success ends the quiet state; only another unasked loss brings it back.
            m_lostUnasked.erase(id);
            watch(backend, id);
            co_await m_changed(id, true);
            // Answered after the change has been reported, so a caller that gets the backend does
            // not run ahead of the connected status.
            for (const auto& [key, waiter] : attempt.waiters)
                waiter.result->answer(backend);
            co_return;
        }
        // Nobody can take it any more: abandoned, superseded or outdated.
        backend->close();
        // Caught just below. If the attempt is still registered, as after an edit of the record,
        // its waiters get Cancelled; if not, they have been answered already.
        throw Cancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    // Whoever removed the attempt has answered its waiters, and the id may now belong to a newer
    // attempt.
    if (!runs(id, token))
        co_return;
    Attempt attempt = std::move(m_connecting[id]);
    m_connecting.erase(id);
    for (const auto& [key, waiter] : attempt.waiters)
        waiter.result->answer(failure);
}

QCoro::Task<void> RemoteSessions::retire(std::shared_ptr<RemoteBackend> backend, QString id)
{
    auto body = [this, backend, id] { return retireHere(backend, id); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteSessions::retireHere(std::shared_ptr<RemoteBackend> backend, QString id)
{
    // Another backend (or none) held: the given one is not closed here.
    const auto held = m_backends.find(id);
    if (held != m_backends.end() && held->second == backend)
        co_await dropBackend(id);
}

// Ends everything under the id: a standing reservation is invalidated, so a later install with it
// is refused, a running attempt is cancelled, and the held backend is dropped on purpose, which
// never counts as a loss.
QCoro::Task<void> RemoteSessions::disconnect(QString id)
{
    auto body = [this, id] {
        if (const auto reserved = m_replacements.find(id); reserved != m_replacements.end()) {
            reserved->second->invalidated.set();
            m_replacements.erase(reserved);
        }
        cancelAttempt(id);
        return dropBackend(id, true);
    };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<bool> RemoteSessions::isConnected(QString id)
{
    auto read = [this, id] {
        const auto held = m_backends.find(id);
        // A backend that has died but is still in the map counts as not connected.
        return held != m_backends.end() && held->second->isAlive();
    };
    co_return co_await m_queue->run(std::move(read));
}

// Gives a handle on the running attempt's task, or nothing when none runs; taking it adds no
// waiter and so does not keep the attempt going.
QCoro::Task<std::optional<RemoteSessions::AttemptCompletion>> RemoteSessions::attemptCompletion(QString id)
{
    auto read = [this, id]() -> std::optional<AttemptCompletion> {
        const auto attempt = m_connecting.find(id);
        if (attempt == m_connecting.end())
            return std::nullopt;
        return AttemptCompletion {attempt->second.task};
    };
    co_return co_await m_queue->run(std::move(read));
}

QCoro::Task<int> RemoteSessions::waiterCount(QString id)
{
    auto read = [this, id] { return waitersLeft(id); };
    co_return co_await m_queue->run(std::move(read));
}

QCoro::Task<std::shared_ptr<RemoteSessionReplacement>> RemoteSessions::reserveReplacement(QString id,
                                                                                         CancelToken token)
{
    auto body = [this, id, token] { return reserveHere(id, token); };
    co_return co_await m_queue->within<std::shared_ptr<RemoteSessionReplacement>>(std::move(body));
}

QCoro::Task<std::shared_ptr<RemoteSessionReplacement>> RemoteSessions::reserveHere(QString id, CancelToken token)
{
    token.throwIfCancelled();
    auto replacement = std::make_shared<RemoteSessionReplacement>(id);
    if (const auto standing = m_replacements.find(id); standing != m_replacements.end())
        standing->second->invalidated.set();
    // Entered before the drop suspends, so no caller can start a connect in the gap. An earlier
    // reservation for the id has been invalidated just above.
    m_replacements[id] = replacement;
    cancelAttempt(id);
    co_await dropBackend(id, true);
    // During the drop a disconnect or a newer reservation may have displaced this one, or the
    // caller may have cancelled; then it is withdrawn and not handed out.
    const auto stored = m_replacements.find(id);
    if (stored != m_replacements.end() && stored->second == replacement && !token.isCancelled())
        co_return replacement;
    releaseHere(replacement);
    throw Cancelled();
}

QCoro::Task<bool> RemoteSessions::install(std::shared_ptr<RemoteBackend> backend,
                                          std::shared_ptr<RemoteSessionReplacement> replacing,
                                          std::function<void()> save, CancelToken token)
{
    auto body = [this, backend, replacing, save, token] { return installHere(backend, replacing, save, token); };
    co_return co_await m_queue->within<bool>(std::move(body));
}

// Saves the record and puts the given backend in place under a reservation. Cancelled before the
// save means nothing was saved; false means the save ran but the reservation was lost meanwhile,
// and the backend is then neither held nor closed here.
QCoro::Task<bool> RemoteSessions::installHere(std::shared_ptr<RemoteBackend> backend,
                                              std::shared_ptr<RemoteSessionReplacement> replacing,
                                              std::function<void()> save, CancelToken token)
{
    const QString id = replacing->serverID;
    const auto standing = [&] {
        const auto stored = m_replacements.find(id);
        return stored != m_replacements.end() && stored->second == replacing && replacing->isValid();
    };
    if (!standing() || token.isCancelled())
        throw Cancelled();
    // The reservation still stands during the save, which keeps others from connecting with a
    // half-changed state. The token is not looked at again: once the save has begun, only losing
    // the reservation stops the install.
    co_await onMainThread(std::move(save));
    if (!standing())
        co_return false;
    m_replacements.erase(id);
    // A reservation serves once; a second install with the same one throws Cancelled.
    replacing->invalidated.set();
    // Before the next line, which moves the pointer away.
    watch(backend, id);
    m_backends[id] = std::move(backend);
    // Looked up after the save, so the backend is filed under the record as now stored. With none
    // stored the old entry is erased, lest the new backend be taken for outdated.
    if (const std::optional<RemoteServer> current = m_server(id))
        m_backendServers[id] = *current;
    else
        m_backendServers.erase(id);
    co_await m_changed(id, true);
    co_return true;
}

QCoro::Task<void> RemoteSessions::release(std::shared_ptr<RemoteSessionReplacement> replacement)
{
    auto work = [this, replacement] { releaseHere(replacement); };
    co_await m_queue->run(std::move(work));
}

// Removes the map entry only if it is this very reservation, so releasing an old one late leaves
// its successor standing.
void RemoteSessions::releaseHere(const std::shared_ptr<RemoteSessionReplacement>& replacement)
{
    replacement->invalidated.set();
    const auto stored = m_replacements.find(replacement->serverID);
    if (stored != m_replacements.end() && stored->second == replacement)
        m_replacements.erase(stored);
}

} // namespace vf
