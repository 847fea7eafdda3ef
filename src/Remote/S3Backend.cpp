/*
 * Translates file operations on server paths into object requests on one bucket. Paths first
 * become an object key or a folder prefix, and operations that change something refuse the bucket
 * root before any request is sent. Rename and removal look for an object with exactly that key and
 * treat the path as a folder only when there is none. Folder work then lists all keys under the
 * prefix and handles them one at a time, so a failure can end it halfway.
 */
#include "Remote/S3Backend.h"

#include "Connections/S3Error.h"
#include "Connections/S3NetworkTransport.h"
#include "Connections/SFTPPackets.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"

#include <QCoreApplication>

namespace vf {

namespace {

// The modes are fixed values, not read from the store: 0755 for folders, 0644 for objects.
ListedEntry listed(const S3Item& item, QString name)
{
    ListedEntry entry;
    entry.name = std::move(name);
    entry.kind = item.isFolder ? ListedEntry::Kind::directory : ListedEntry::Kind::file;
    entry.size = item.isFolder ? 0 : ListedEntry::saneSize(item.size);
    entry.mode = item.isFolder ? 0755 : 0644;
    entry.modified = item.modified;
    return entry;
}

// A null flag counts as not stopped.
void throwIfStopped(const std::shared_ptr<StopFlag>& stop)
{
    if (stop && stop->isSet())
        throw SFTPError::stopped();
}

} // namespace

std::shared_ptr<S3Backend> S3Backend::make(const RemoteServer& server, const QString& secret,
    std::unique_ptr<S3Transport> transport)
{
    // The three values are dereferenced below, so a record without one of them must end here.
    if (!server.bucket || !server.region || !server.accessKeyID)
        throw RemoteError::unknownServer();
    if (!transport)
        transport = std::make_unique<S3NetworkTransport>();
    std::optional<int> port;
    if (server.port)
        port = static_cast<int>(*server.port);
    // The client itself goes path-style for a bucket with a ".", whatever the record says.
    auto client = std::make_shared<const S3Client>(server.host, port, *server.bucket, *server.region,
        server.pathStyle.value_or(false), S3Credentials{*server.accessKeyID, secret, std::nullopt},
        std::move(transport));
    return std::make_shared<S3Backend>(std::move(client));
}

std::shared_ptr<S3Backend> S3Backend::make(const RemoteServer& server, const RemoteKeychain& credentials,
    std::unique_ptr<S3Transport> transport)
{
    // Checked before the keychain is asked, so an incomplete record fails as an unknown server and
    // not as a missing secret.
    if (!server.bucket || !server.region || !server.accessKeyID)
        throw RemoteError::unknownServer();
    const std::optional<QString> secret = credentials.secret(server);
    if (!secret)
        throw RemoteError::noSecret();
    return make(server, *secret, std::move(transport));
}

// "/a/b" and "//a/b" both give "a/b", and "/" gives an empty key. A slash at the end is kept.
QString S3Backend::key(const QString& path)
{
    qsizetype start = 0;
    while (start < path.size() && path[start] == u'/')
        ++start;
    return path.mid(start);
}

// "/photos" becomes "photos/". Without the closing slash a listing would also match
// "photos-old/1.jpg".
QString S3Backend::prefix(const QString& path)
{
    const QString k = key(path);
    if (k.isEmpty() || k.endsWith(u'/'))
        return k;
    return k + u'/';
}

QString S3Backend::changeable(const QString& path)
{
    const QString k = key(path);
    if (k.isEmpty())
        throw RemoteError::refused(
            QCoreApplication::translate("S3Backend", "The bucket itself can’t be changed from VellFiles."));
    return k;
}

QCoro::Task<QString> S3Backend::home()
{
    co_return QStringLiteral("/");
}

QCoro::Task<std::vector<ListedEntry>> S3Backend::list(QString folder)
{
    const QString start = prefix(folder);
    const std::vector<S3Item> items = co_await m_client->list(start);
    std::vector<ListedEntry> entries;
    entries.reserve(items.size());
    // For the folder "/a" the prefix is "a/": the folder key "a/b/" is cut to "b/" and then "b".
    // The folder's own marker "a/" leaves an empty name and is skipped, as is a name that still
    // holds a slash and so lies deeper.
    for (const S3Item& item : items) {
        if (!item.key.startsWith(start))
            continue;
        QString name = item.key.mid(start.size());
        if (item.isFolder && name.endsWith(u'/'))
            name.chop(1);
        // "." and ".." can't be asked for again (the client refuses such keys), so they'd be
        // folders that never open.
        if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
            continue;
        entries.push_back(listed(item, std::move(name)));
    }
    co_return entries;
}

QCoro::Task<void> S3Backend::download(QString path, URL to, std::int64_t limit, Progress progress,
                                      std::shared_ptr<StopFlag> stop, CancelToken token)
{
    throwIfStopped(stop);
    const QString k = changeable(path);
    // Shares ownership of the flag, so it stays valid for as long as the client keeps the
    // function.
    S3Client::Stop stopped = [stop] { return stop && stop->isSet(); };
    co_await m_client->download(k, to.path(), limit, std::move(progress), std::move(stopped), std::move(token));
}

QCoro::Task<void> S3Backend::upload(URL from, QString path, std::optional<QDateTime>, Progress progress,
                                    std::shared_ptr<StopFlag> stop, CancelToken token)
{
    throwIfStopped(stop);
    const QString k = changeable(path);
    // A store keeps its own time of upload: the modification date has nowhere to go.
    co_await m_client->upload(from.path(), k, std::move(progress), std::move(token));
}

QCoro::Task<void> S3Backend::makeFolder(QString path)
{
    // Called only for its exception: the prefix of the root would be an empty key.
    changeable(path);
    co_await m_client->makeFolder(prefix(path));
}

QCoro::Task<void> S3Backend::rename(QString from, QString to)
{
    const QString oldKey = changeable(from);
    const QString newKey = changeable(to);
    // Finds folders as well as objects, so neither a file nor a folder is moved onto a name in
    // use.
    if (co_await kind(to))
        throw RemoteError::exists(RemotePath::name(to));
    // An object has no rename request, so it is copied and then deleted; a failed copy leaves the
    // old object untouched.
    if (co_await m_client->head(oldKey)) {
        co_await m_client->copy(oldKey, newKey);
        co_await m_client->remove(oldKey);
        co_return;
    }
    const QString oldPrefix = prefix(from);
    const QString newPrefix = prefix(to);
    std::vector<S3Item> objects = co_await m_client->listAll(oldPrefix);
    // The copies cut the old prefix off by its length, which is right only for keys that begin
    // with it. From "/a" to "/b", "a/x/1.txt" becomes "b/x/1.txt" and the marker "a/" becomes
    // "b/".
    std::erase_if(objects, [&](const S3Item& item) { return !item.key.startsWith(oldPrefix); });
    if (objects.empty()) {
        co_await m_client->makeFolder(newPrefix);
        co_return;
    }
    // Every copy before any deletion: a failure leaves the folder whole under its old name.
    for (const S3Item& item : objects)
        co_await m_client->copy(item.key, newPrefix + item.key.mid(oldPrefix.size()));
    for (const S3Item& item : objects)
        co_await m_client->remove(item.key);
}

QCoro::Task<void> S3Backend::remove(QString path)
{
    const QString k = changeable(path);
    // An object with exactly this key goes first and alone; keys under the same name as a prefix
    // stay.
    if (co_await m_client->head(k)) {
        co_await m_client->remove(k);
        co_return;
    }
    const QString start = prefix(path);
    const std::vector<S3Item> objects = co_await m_client->listAll(start);
    // The list is complete before the first deletion, and an empty one ends without an error. The
    // prefix is checked again so that no key outside the folder is deleted.
    for (const S3Item& item : objects) {
        if (item.key.startsWith(start))
            co_await m_client->remove(item.key);
    }
}

QCoro::Task<std::optional<RemoteItemKind>> S3Backend::kind(QString path)
{
    // The root is a folder even in an empty bucket, so it is answered without a request. When a
    // name is both an object and a prefix, the object wins.
    const QString k = key(path);
    if (k.isEmpty())
        co_return RemoteItemKind::folder;
    if (co_await m_client->head(k))
        co_return RemoteItemKind::file;
    // Anything under the prefix, its marker included, makes a folder.
    if (co_await m_client->holdsAnything(prefix(path)))
        co_return RemoteItemKind::folder;
    co_return std::nullopt;
}

} // namespace vf
