#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vf {

class RemoteBackend;
class RemoteFiles;
class RemoteSessions;

// What a window needs to open a saved server as a folder: five functions the remote layer fills
// in, callable from any thread. Holds no state; every check of isCurrent compares against the
// saved servers at that moment, so an open overtaken by an edit or a removal ends as cancelled.
struct RemoteBrowsing {
    using Prepare = std::function<URL(const RemoteServer&)>;
    using Backend = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(QString)>;
    using ServerBackend = std::function<QCoro::Task<std::shared_ptr<RemoteBackend>>(RemoteServer)>;
    using IsCurrent = std::function<bool(const RemoteServer&, const URL&)>;
    using Reveal = std::function<QCoro::Task<bool>(URL)>;

    Prepare prepare;
    Backend backend;
    ServerBackend serverBackend;
    IsCurrent isCurrent;
    Reveal reveal;

    // serverBackend asks `backend` with the record's id; every record counts as current.
    static RemoteBrowsing plain(Prepare prepare, Backend backend, Reveal reveal);
    // Over the layer's sessions and remote files.
    static RemoteBrowsing over(RemoteSessions& sessions, RemoteFiles& files);

    // Makes sure the server's top folder exists and its backend is live. Throws vf::Cancelled,
    // RemoteError or the connection's failure.
    QCoro::Task<void> connect(RemoteServer server, CancelToken token = {}) const;
    // Connects and answers the local folder at which to show the server: its folder (or its
    // home) when that could be listed down to, else its top folder.
    QCoro::Task<URL> open(RemoteServer server, CancelToken token = {}) const;

private:
    struct Connection;
    static QCoro::Task<Connection> connection(RemoteBrowsing browsing, RemoteServer server, CancelToken token);
    static QCoro::Task<void> connecting(RemoteBrowsing browsing, RemoteServer server, CancelToken token);
    static QCoro::Task<URL> opening(RemoteBrowsing browsing, RemoteServer server, CancelToken token);
};

} // namespace vf
