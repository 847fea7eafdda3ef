#pragma once

#include "Connections/RemoteServer.h"
#include "Platform/URL.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace vf {

// The tree of read-only local copies of saved servers in the caches folder: "Servers.noindex"
// with one top folder per server id (mode 0700), standing for the server's "/". Placeholders are
// listed files not fetched yet: regular files without any read or write bit. An immutable value;
// every call may run on any thread. Containment is decided on lexically standardized paths,
// without the disk.
class RemoteCopyStore {
public:
    using Lookup = std::function<std::optional<RemoteServer>(const QString&)>;

    // A server's copy: the saved record and the top folder of its tree.
    struct ServerCopy {
        RemoteServer server;
        URL top;
    };

    static constexpr char rootName[] = "Servers.noindex";
    static constexpr char setAsidePrefix[] = "Servers-removed-";

    // `root` is standardized; `lookup` finds saved servers from any thread.
    RemoteCopyStore(const URL& root, Lookup lookup);

    const URL& root() const noexcept { return m_root; }
    const std::string& rootPath() const noexcept { return m_rootPath; }

    bool contains(const URL& url) const;
    // The saved server whose top folder holds the URL; none for the root itself, a name that is
    // not a canonical id, or an id no saved server has.
    std::optional<ServerCopy> server(const URL& containing) const;
    // The id named by the top folder that holds the URL, saved or not (to match sidebar rows).
    std::optional<QString> serverID(const URL& url) const;
    URL top(const QString& serverID) const;
    bool isPlaceholder(const URL& url) const;
    // "s3://bucket/path" or "user@host:/path"; none outside a saved server's copy.
    std::optional<QString> displayPath(const URL& url) const;
    // Makes (or finds) the server's top folder without following links planted in the tree.
    // Throws RemoteError::unknownServer, FileError or PosixError.
    URL prepare(const RemoteServer& server) const;
    // Removes the server's top folder and everything in it; errors are swallowed.
    void remove(const QString& serverID) const;
    // Renames the whole tree aside in one step, to be removed later by removeSetAside().
    void setAsideForRemoval() const;
    // Removes every tree set aside; slow on big trees, so off the main thread.
    void removeSetAside() const;

private:
    URL m_root;
    std::string m_rootPath;
    Lookup m_lookup;
};

} // namespace vf
