/*
 * Finds the saved server that a local URL belongs to, and creates and removes the folder trees of
 * the copies. Lookups compare standardized path text: serverID() cuts out the first name below the
 * root, server() checks it and asks the lookup, and displayPath() builds on both. Creating and
 * deleting work through open folder descriptors instead. Clearing the whole tree takes two calls,
 * the quick rename in setAsideForRemoval() and then the deletion in removeSetAside().
 */
#include "Remote/RemoteCopyStore.h"

#include "Archives/Archiver.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "Platform/ProgramFolder.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteError.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Compares the name with the listing byte for byte, which is stricter than opening it: a file
// system that ignores case would open "ABC" for "abc". A folder that can't be listed counts as not
// holding the name.
bool listed(int folder, const std::string& name)
{
    const auto names = DirectoryEntryName::names(folder);
    return names && std::ranges::find(*names, name) != names->end();
}

// Removes one entry of the open folder and all below it, when the name is one item that the
// folder's own listing holds exactly (never through a link).
void removeTree(int folder, const std::string& name)
{
    // Each refused form could reach something other than one direct entry; a zero byte, for
    // example, would end the name early in a system call.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos || !listed(folder, name))
        return;
    Archiver::removeEntry(folder, name);
}

FileDescriptor openFolder(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. Callers test the
    // descriptor before using it.
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

// The path text is taken from the standardized m_root, so m_root has to stay declared before
// m_rootPath.
RemoteCopyStore::RemoteCopyStore(const URL& root, Lookup lookup)
    : m_root(URL::fileURL(root.lexicallyStandardized().path(), true))
    , m_rootPath(m_root.path())
    , m_lookup(std::move(lookup))
{
}

bool RemoteCopyStore::contains(const URL& url) const
{
    if (!url.isFileURL())
        return false;
    const std::string path = url.lexicallyStandardized().path();
    // The added "/" keeps siblings out: /c/Servers.noindex2 starts with /c/Servers.noindex but
    // isn't inside it.
    return path == m_rootPath || path.starts_with(m_rootPath + "/");
}

std::optional<QString> RemoteCopyStore::serverID(const URL& url) const
{
    if (!url.isFileURL())
        return std::nullopt;
    const std::string path = url.lexicallyStandardized().path();
    if (!path.starts_with(m_rootPath + "/"))
        return std::nullopt;
    // Under the root /c/Servers.noindex, the path /c/Servers.noindex/ab/docs/x leaves "ab/docs/x"
    // and so the id "ab". Without a further slash the whole rest is the id.
    const std::string rest = path.substr(m_rootPath.size() + 1);
    const std::string id = rest.substr(0, rest.find('/'));
    if (id.empty())
        return std::nullopt;
    return QString::fromStdString(id);
}

std::optional<RemoteCopyStore::ServerCopy> RemoteCopyStore::server(const URL& containing) const
{
    const std::optional<QString> id = serverID(containing);
    // The id's form is checked first, so a stray folder name never reaches the lookup.
    if (!id || !RemoteServer::isValidID(*id))
        return std::nullopt;
    std::optional<RemoteServer> saved = m_lookup(*id);
    if (!saved || saved->id != *id)
        return std::nullopt;
    return ServerCopy {std::move(*saved), top(*id)};
}

URL RemoteCopyStore::top(const QString& serverID) const
{
    return m_root.appendingPathComponent(serverID.toStdString(), true);
}

bool RemoteCopyStore::isPlaceholder(const URL& url) const
{
    if (!contains(url))
        return false;
    struct stat status {};
    // lstat() judges a link itself and not its target, so a link is never a placeholder.
    if (::lstat(url.lexicallyStandardized().path().c_str(), &status) != 0)
        return false;
    // Execute bits don't count: mode 0100 is still a placeholder, 0400 is not.
    return S_ISREG(status.st_mode) && (status.st_mode & 0666) == 0;
}

std::optional<QString> RemoteCopyStore::displayPath(const URL& url) const
{
    const std::optional<ServerCopy> copy = server(url);
    if (!copy)
        return std::nullopt;
    const std::optional<std::string> path = RemoteCopies::remotePath(url, copy->top);
    if (!path)
        return std::nullopt;
    const QString remote = QString::fromStdString(*path);
    const RemoteServer& server = copy->server;
    if (server.kind == RemoteServer::Kind::s3)
        return QStringLiteral("s3://") + server.bucket.value_or(QString()) + (remote == u"/" ? QString() : remote);
    const QString user = server.user ? *server.user + u'@' : QString();
    return user + server.host + u':' + remote;
}

URL RemoteCopyStore::prepare(const RemoteServer& server) const
{
    if (!RemoteServer::isValidID(server.id))
        throw RemoteError::unknownServer();
    const FileDescriptor root = ProgramFolder::open(m_rootPath, true);
    if (!root)
        throw FileError(FileError::Code::writeNoPermission, errno);
    const std::string name = server.id.toStdString();
    // A folder that already exists is fine, provided the listing holds exactly this name.
    if (::mkdirat(root.get(), name.c_str(), 0700) != 0 && !(errno == EEXIST && listed(root.get(), name)))
        throw FileError(FileError::Code::writeUnknown, errno);
    struct stat status {};
    // mkdirat() also reports EEXIST for a file or a link, so the entry's own type decides whether
    // it can serve as the top.
    if (::fstatat(root.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
        throw FileError(FileError::Code::writeNoPermission);
    return top(server.id);
}

void RemoteCopyStore::remove(const QString& serverID) const
{
    if (!RemoteServer::isValidID(serverID))
        return;
    if (const FileDescriptor root = openFolder(m_rootPath))
        removeTree(root.get(), serverID.toStdString());
}

void RemoteCopyStore::setAsideForRemoval() const
{
    struct stat status {};
    if (::lstat(m_rootPath.c_str(), &status) != 0)
        return;
    // The new place is in the root's own parent folder, so the rename needs no copying. A fresh
    // UUID in the name lets several trees wait there side by side.
    const std::string aside = m_root.deletingLastPathComponent().path() + "/" + setAsidePrefix
                              + RemoteServer::newUUIDText().toStdString() + ".noindex";
    // Never over anything: a failed rename leaves the tree for the next run.
    ::renameat2(AT_FDCWD, m_rootPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
}

void RemoteCopyStore::removeSetAside() const
{
    const std::string parent = m_root.deletingLastPathComponent().path();
    const FileDescriptor caches = openFolder(parent);
    if (!caches)
        return;
    const auto names = DirectoryEntryName::names(caches.get());
    if (!names)
        return;
    // The names were read before the first removal, so deleting doesn't disturb the loop. Matching
    // by prefix also finds trees set aside in earlier runs.
    for (const std::string& name : *names) {
        if (name.starts_with(setAsidePrefix))
            removeTree(caches.get(), name);
    }
}

} // namespace vf
