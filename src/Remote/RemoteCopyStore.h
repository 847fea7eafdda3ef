#pragma once

#include "Platform/URL.h"
#include "Connections/RemoteServer.h"

#include <QString>

#include <optional>

namespace vf {

// Stand-in for the local copy tree of saved servers: no server has a copy yet.
class RemoteCopyStore {
public:
    // A server's copy: the server and the top folder of its tree.
    struct ServerCopy {
        RemoteServer server;
        URL top;
    };

    virtual ~RemoteCopyStore() = default;
    virtual bool contains(const URL& url) const
    {
        static_cast<void>(url);
        return false;
    }
    // The id of the saved server whose copy holds the URL; none outside a server's copy.
    virtual std::optional<QString> serverID(const URL& url) const
    {
        static_cast<void>(url);
        return std::nullopt;
    }
    // The server whose copy holds the URL.
    virtual std::optional<ServerCopy> server(const URL& containing) const
    {
        static_cast<void>(containing);
        return std::nullopt;
    }
    // The folder all server copies live in; none while there is none.
    virtual std::optional<URL> root() const { return std::nullopt; }
    // The top folder of a server's copy; its last path component is the server's id.
    virtual URL top(const QString& serverID) const
    {
        static_cast<void>(serverID);
        return {};
    }
};

} // namespace vf
