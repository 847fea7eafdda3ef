/*
 * Builds the actor from the functions it is given, resolves copy URLs to a server and a path, and
 * tears a server's copy down. discard moves onto the queue, where discardHere either joins a
 * running removal or marks the server as closing and starts retirement, which drains the work
 * recorded in m_state and then removes the folder. While an id is in the closing set, target and
 * ensureCurrent turn that server's operations away, so ensureCurrent is the check to repeat after
 * an await.
 */
#include "Remote/RemoteFiles.h"

#include "Archives/Archiver.h"
#include "Connections/CopyPaths.h"
#include "Platform/Error.h"
#include "Platform/LosslessText.h"
#include "Platform/NotificationCenter.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteSessions.h"

#include <QCoreApplication>

#include <algorithm>

namespace vf {

namespace {

std::vector<std::string> entryNames(const URL& folder)
{
    return Archiver::names(folder.path());
}

QCoro::Task<void> retireNothing(QString, std::shared_ptr<RemoteBackend>)
{
    co_return;
}

} // namespace

// Empty functions are replaced by defaults here, so the members can be called without a check.
RemoteFiles::RemoteFiles(RemoteCopyStore copies, NotificationCenter& notifications, Now now, Backends backends,
                         std::optional<ServerBackends> serverBackends, Retire retire,
                         std::optional<RemoveCopy> removeCopy, std::int64_t treeDepthLimit,
                         ReadDirectory readDirectory)
    : m_copies(std::move(copies))
    , m_notifications(&notifications)
    , m_now(now ? std::move(now) : Now([] { return Clock::now(); }))
    , m_treeDepthLimit(std::clamp<std::int64_t>(treeDepthLimit, 1, 512))
    , m_readDirectory(readDirectory ? std::move(readDirectory) : ReadDirectory(entryNames))
    , m_backends(std::move(backends))
    , m_retire(retire ? std::move(retire) : Retire(retireNothing))
    , m_queue(std::make_unique<SerialQueue>("vf-remote-files"))
{
    if (serverBackends) {
        m_serverBackends = std::move(*serverBackends);
    } else {
        // Captures the members, since the parameters were already moved from. The function holds
        // its own copies and does not reach back into this object.
        m_serverBackends = [copies = m_copies, backends = m_backends](RemoteServer server) {
            return checkedBackend(copies, backends, std::move(server));
        };
    }
    if (removeCopy)
        m_removeCopy = std::move(*removeCopy);
    else
        m_removeCopy = [copies = m_copies](const QString& id) { copies.remove(id); };
}

// The lambdas hold the sessions by reference, so the sessions must outlive this object and its
// running requests. Records go straight to sessions.backend here; checkedBackend is not involved.
RemoteFiles::RemoteFiles(RemoteSessions& sessions, RemoteCopyStore copies, NotificationCenter& notifications, Now now,
                         std::optional<RemoveCopy> removeCopy)
    : RemoteFiles(
          std::move(copies), notifications, std::move(now), [&sessions](QString id) { return sessions.backend(std::move(id)); },
          ServerBackends([&sessions](RemoteServer server) { return sessions.backend(std::move(server)); }),
          [&sessions](QString id, std::shared_ptr<RemoteBackend> backend) {
              return sessions.retire(std::move(backend), std::move(id));
          },
          std::move(removeCopy))
{
}

RemoteFiles::~RemoteFiles() = default;

QString RemoteFiles::message(const std::exception_ptr& error)
{
    const QString own = RemoteError::messageOf(error);
    return own.isEmpty() ? QCoreApplication::translate("RemoteFiles", "The operation couldn’t be completed.") : own;
}

QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteFiles::checkedBackend(RemoteCopyStore copies, Backends backends,
                                                                        RemoteServer server)
{
    // An edited server is never written to through an outdated record.
    const auto saved = copies.server(copies.top(server.id));
    // Only a differing saved record cancels. When no record is saved, the id is still passed on to
    // backends.
    if (saved && saved->server != server)
        throw Cancelled();
    co_return co_await backends(server.id);
}

QCoro::Task<std::shared_ptr<RemoteBackend>> RemoteFiles::serverBackend(RemoteServer server) const
{
    return m_serverBackends(std::move(server));
}

RemoteFiles::State& RemoteFiles::state()
{
    // Q_ASSERT does nothing in a release build, so callers must already be on the queue.
    Q_ASSERT(m_queue->isCurrent());
    return m_state;
}

RemoteFiles::Target RemoteFiles::target(const URL& url) const
{
    std::optional<RemoteCopyStore::ServerCopy> copy = m_copies.server(url);
    if (!copy)
        throw RemoteError::unknownServer();
    const std::optional<std::string> path = RemoteCopies::remotePath(url, copy->top);
    // A server being retired is answered like an unknown one, so no new operation starts on a copy
    // that is about to be removed.
    if (!path || m_state.closing.contains(copy->server.id))
        throw RemoteError::unknownServer();
    return Target {std::move(copy->server), std::move(copy->top), losslessText(*path)};
}

void RemoteFiles::ensureCurrent(const RemoteServer& server, const URL& top, const CancelToken& token) const
{
    token.throwIfCancelled();
    if (m_state.closing.contains(server.id))
        throw Cancelled();
    // Looked up again on each call, so a server edited or gone while the operation waited ends it
    // as cancelled, not as a failure.
    const std::optional<RemoteCopyStore::ServerCopy> saved = m_copies.server(top);
    if (!saved || saved->server != server)
        throw Cancelled();
}

QCoro::Task<void> RemoteFiles::discard(QString serverID)
{
    // discardHere takes the id by value, so its coroutine keeps its own copy and does not depend
    // on the lambda staying alive.
    auto body = [this, serverID] { return discardHere(serverID); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::discardHere(QString serverID)
{
    if (const auto running = m_state.removals.find(serverID); running != m_state.removals.end()) {
        // Copied out of the map because retirement erases the entry before this wait is over,
        // which would leave the iterator dangling.
        const SharedTask<void> joined = running->second;
        co_await joined.completion();
        co_return;
    }
    // Nothing is awaited between the lookup above and the recording below, so two calls for one id
    // cannot both start a removal.
    m_state.closing.insert(serverID);
    auto make = [this, serverID](CancelToken) { return retirement(serverID); };
    // Recorded before its body runs: the body starts only after this step.
    const SharedTask<void> task = SharedTask<void>::start(std::move(make));
    m_state.removals[serverID] = task;
    co_await task.completion();
}

QCoro::Task<void> RemoteFiles::retirement(QString serverID)
{
    // Without this step the erase below could come before discardHere records the task, and later
    // calls would join a removal long finished.
    co_await m_queue->later();
    co_await drainAndRemove(serverID);
    // Both entries go without an await in between; after that a new discard of the same id starts
    // a removal of its own.
    m_state.removals.erase(serverID);
    m_state.closing.erase(serverID);
}

QCoro::Task<void> RemoteFiles::drainAndRemove(QString serverID)
{
    const std::string top = m_copies.top(serverID).lexicallyStandardized().path();
    std::vector<SharedTask<void>> eager;
    if (const auto found = m_state.eager.find(serverID); found != m_state.eager.end()) {
        // The tasks are copied out so that the awaits below do not walk a map that may change
        // meanwhile.
        for (const auto& [key, task] : found->second)
            eager.push_back(task);
        m_state.eager.erase(found);
    }
    const std::vector<SharedTask<void>> fetches = m_state.fetches.tasks(top);
    const std::vector<SharedTask<void>> previews = m_state.previews.tasks(top);
    // Everything is cancelled before anything is awaited, so the tasks wind down together and not
    // one after another.
    for (const auto& task : previews)
        task.cancel();
    for (const auto& task : eager)
        task.cancel();
    for (const auto& task : fetches)
        task.cancel();
    // Cancelling only asks a task to stop. It may still be writing into the folder, so each one is
    // awaited before the removal.
    for (const auto& task : eager)
        co_await task.completion();
    for (const auto& task : fetches)
        co_await task.completion();
    // Taken only now, so listings started while the others were awaited are awaited too; they
    // are let finish rather than cancelled.
    const std::vector<CopyListings::Task> listings = m_state.listings.tasks(top);
    for (const auto& task : listings)
        co_await task.completion();
    for (const auto& task : previews)
        co_await task.completion();
    // From here to the end nothing is awaited, so no other operation on the queue can add entries
    // between the clearing of the tables and the removal of the folder.
    m_state.previews.forget(top);
    m_state.fetches.forget(top);
    m_state.listings.forget(top);
    // The table holds the paths of all servers together, so only the entries of this top folder
    // are dropped.
    std::erase_if(m_state.modes, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first, top); });
    m_removeCopy(serverID);
}

} // namespace vf
