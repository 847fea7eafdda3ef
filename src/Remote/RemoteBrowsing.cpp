/*
 * Turns a saved server into a local folder to show. Both connect and open go through connection,
 * which prepares the top folder and then awaits a live backend; open goes on to pick a start path
 * and reveal it. The coroutines are static and take the five functions by value, so the object
 * they were called on may go away while they are suspended.
 */
#include "Remote/RemoteBrowsing.h"

#include "Platform/Error.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteSessions.h"

namespace vf {

struct RemoteBrowsing::Connection {
    URL top;
    std::shared_ptr<RemoteBackend> backend;
};

RemoteBrowsing RemoteBrowsing::plain(Prepare prepare, Backend backend, Reveal reveal)
{
    // Copies `backend` into the lambda first, because the next statement moves it away.
    ServerBackend serverBackend = [backend](RemoteServer server) { return backend(server.id); };
    return {std::move(prepare), std::move(backend), std::move(serverBackend),
            [](const RemoteServer&, const URL&) { return true; }, std::move(reveal)};
}

RemoteBrowsing RemoteBrowsing::over(RemoteSessions& sessions, RemoteFiles& files)
{
    // The copy store is captured by value, but sessions and files by reference, so both must
    // outlive the result.
    const RemoteCopyStore copies = files.copies();
    return {
        [copies](const RemoteServer& server) { return copies.prepare(server); },
        [&sessions](QString id) { return sessions.backend(std::move(id)); },
        [&sessions](RemoteServer server) { return sessions.backendAfresh(std::move(server)); },
        [copies](const RemoteServer& server, const URL& top) {
            const auto saved = copies.server(top);
            return saved && saved->server == server;
        },
        [&files](URL url) { return files.reveal(std::move(url)); },
    };
}

QCoro::Task<void> RemoteBrowsing::connect(RemoteServer server, CancelToken token) const
{
    return connecting(*this, std::move(server), std::move(token));
}

QCoro::Task<URL> RemoteBrowsing::open(RemoteServer server, CancelToken token) const
{
    return opening(*this, std::move(server), std::move(token));
}

QCoro::Task<RemoteBrowsing::Connection> RemoteBrowsing::connection(RemoteBrowsing browsing, RemoteServer server,
                                                                   CancelToken token)
{
    token.throwIfCancelled();
    URL top = browsing.prepare(server);
    if (!browsing.isCurrent(server, top))
        throw Cancelled();
    std::shared_ptr<RemoteBackend> backend = co_await browsing.serverBackend(server);
    token.throwIfCancelled();
    // Asked again because the record can be edited or removed while the backend connects.
    if (!browsing.isCurrent(server, top))
        throw Cancelled();
    co_return Connection {std::move(top), std::move(backend)};
}

QCoro::Task<void> RemoteBrowsing::connecting(RemoteBrowsing browsing, RemoteServer server, CancelToken token)
{
    co_await connection(browsing, std::move(server), std::move(token));
}

QCoro::Task<URL> RemoteBrowsing::opening(RemoteBrowsing browsing, RemoteServer server, CancelToken token)
{
    const Connection connected = co_await connection(browsing, server, token);
    // An absent path and an empty one both mean the server's home.
    QString start = server.path.value_or(QString());
    if (start.isEmpty())
        start = co_await connected.backend->home();
    const auto current = [&] {
        token.throwIfCancelled();
        if (!browsing.isCurrent(server, connected.top))
            throw Cancelled();
    };
    current();
    const URL folder = RemoteCopies::url(start.toStdString(), connected.top);
    const bool revealed = co_await browsing.reveal(folder);
    current();
    // A reveal that answers false is no failure: the top folder is shown instead.
    co_return revealed ? folder : connected.top;
}

} // namespace vf
