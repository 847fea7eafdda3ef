/*
 * Creates, renames, moves and deletes items on a server, then lists the affected folders of the
 * local copy again. An entry method packs its arguments into a closure for m_queue, and its
 * partner ending in "Here" does the work. That partner resolves URLs to a server record, a top and
 * a path, gets a backend, and calls ensureCurrent() after waits, because the record or the copy
 * may have changed meanwhile. Once a change is made on the server, a copy that has moved on only
 * skips the listing and doesn't turn the change into a failure.
 */
#include "Remote/RemoteFiles.h"

#include "Containers/ContainerCopies.h"
#include "Platform/Error.h"
#include "Platform/LosslessText.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"
#include "Remote/SFTPBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

namespace {

RemoteError unusableName()
{
    return RemoteError::refused(QCoreApplication::translate("RemoteFiles", "That name can’t be used."));
}

std::string bytes(const QString& name)
{
    return bytesOfLossless(name);
}

// A name that may become a server item: a safe name whose text comes back from its bytes.
void checkName(const QString& name)
{
    // The round trip refuses text that its own bytes wouldn't give back; such an item would be
    // listed under a different name from the one asked for.
    const std::string named = bytes(name);
    if (!ContainerCopies::isSafeName(named) || losslessText(named) != name)
        throw unusableName();
}

// An SFTP server takes names as bytes; S3 keys are text.
void checkName(const QString& name, const RemoteServer& server)
{
    checkName(name);
    // Lossless text can stand for bytes that aren't UTF-8. They pass for SFTP and are refused here
    // for S3.
    if (server.kind == RemoteServer::Kind::s3 && !isValidUTF8(bytes(name)))
        throw unusableName();
}

// The folder of a copy item, lexically standard: the one to list again after a change.
URL parentFolder(const URL& item)
{
    // The first pass resolves "." and ".." so that the last component is a real name. The second
    // gives the folder one uniform spelling, so a set of URLs holds it once.
    return item.lexicallyStandardized().deletingLastPathComponent().lexicallyStandardized();
}

// An empty local file made only by this call, removed on every way out.
class EmptyFile {
public:
    EmptyFile()
        : m_path(QFile::encodeName(QDir::tempPath()).toStdString() + "/vellfiles-empty-"
                 + RemoteServer::newUUIDText().toStdString())
    {
        // O_EXCL makes the open fail if anything already has the name. The constructor then throws
        // and the destructor doesn't run, so a file made by someone else is never unlinked.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw PosixError(errno);
        ::close(fd);
    }
    ~EmptyFile() { ::unlink(m_path.c_str()); }
    // A copy would unlink the same path a second time, and possibly while the other object still
    // needs the file.
    EmptyFile(const EmptyFile&) = delete;
    EmptyFile& operator=(const EmptyFile&) = delete;
    URL url() const { return URL::fileURL(m_path); }

private:
    std::string m_path;
};

// Removes what a failed step left on the server; how that ends changes nothing.
QCoro::Task<void> removeQuietly(std::shared_ptr<RemoteBackend> backend, QString path)
{
    // Everything is caught, so a failed cleanup can't replace the error that the caller is about
    // to rethrow.
    try {
        co_await backend->remove(std::move(path));
    } catch (...) {
        // The hidden upload stays; it is named so that nobody mistakes it for the file.
    }
}

} // namespace

QCoro::Task<std::set<QString>> RemoteFiles::names(URL folder, std::optional<RemoteServer> expected, CancelToken token)
{
    // The closure owns copies of the arguments, but holds `this` as a plain pointer, so the object
    // has to outlive the queued work. The same goes for the other closures given to the queue.
    auto body = [this, folder, expected, token] { return namesHere(folder, expected, token); };
    co_return co_await m_queue->within<std::set<QString>>(std::move(body));
}

QCoro::Task<std::set<QString>> RemoteFiles::namesHere(URL folder, std::optional<RemoteServer> expected,
                                                     CancelToken token)
{
    const Target place = target(folder);
    // `expected` is the record the caller started from. If the saved one differs by now, the call
    // ends as cancelled and not as an error; without `expected` the test is skipped.
    if (expected && *expected != place.server)
        throw Cancelled();
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(place.server);
    ensureCurrent(place.server, place.top, token);
    std::set<QString> names;
    for (const ListedEntry& entry : co_await backend->list(place.path))
        names.insert(entry.name);
    // Getting the list may have taken a while, so the copy is checked again before it is
    // refreshed.
    ensureCurrent(place.server, place.top, token);
    // The returned names come from the list above; this refreshes the local copy, and an error in
    // it fails the whole call.
    co_await relist(folder);
    co_return names;
}

QCoro::Task<RemoteFiles::NewItem> RemoteFiles::newItem(QString name, URL folder, std::optional<RemoteServer> expected,
                                                       CancelToken token)
{
    // Needs no server, so an unusable name is refused before anything is resolved or connected.
    // The stricter check has to wait until the kind of server is known.
    checkName(name);
    Target place = target(folder);
    if (expected && *expected != place.server)
        throw Cancelled();
    checkName(name, place.server);
    std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(place.server);
    ensureCurrent(place.server, place.top, token);
    QString path = RemotePath::join(place.path, name);
    // Reports a taken name as an error of its own while nothing on the server has changed.
    if (co_await RemoteBackend::exists(backend, path))
        throw RemoteError::exists(name);
    ensureCurrent(place.server, place.top, token);
    // Carries the backend and the resolved paths along, so that makeFolderHere() and
    // makeFileHere() needn't find them again.
    co_return NewItem {std::move(place.server), std::move(place.top), std::move(place.path), std::move(path),
                       std::move(backend)};
}

QCoro::Task<URL> RemoteFiles::makeFolder(QString name, URL folder, std::optional<RemoteServer> expected,
                                         CancelToken token)
{
    auto body = [this, name, folder, expected, token] { return makeFolderHere(name, folder, expected, token); };
    co_return co_await m_queue->within<URL>(std::move(body));
}

QCoro::Task<URL> RemoteFiles::makeFolderHere(QString name, URL folder, std::optional<RemoteServer> expected,
                                             CancelToken token)
{
    const NewItem item = co_await newItem(name, folder, expected, token);
    co_await item.backend->makeFolder(item.path);
    // The result is ignored on purpose: the folder exists on the server, so the call succeeds even
    // if the copy has moved on.
    co_await relistIfCurrent(folder, item.server, item.top, token);
    co_return folder.appendingPathComponent(bytes(name), true);
}

QCoro::Task<URL> RemoteFiles::makeFile(QString name, URL folder, std::optional<RemoteServer> expected,
                                       CancelToken token)
{
    auto body = [this, name, folder, expected, token] { return makeFileHere(name, folder, expected, token); };
    co_return co_await m_queue->within<URL>(std::move(body));
}

QCoro::Task<URL> RemoteFiles::makeFileHere(QString name, URL folder, std::optional<RemoteServer> expected,
                                           CancelToken token)
{
    const NewItem item = co_await newItem(name, folder, expected, token);
    // Lives in the coroutine's frame until the end of the method, so the file is still there while
    // the upload is suspended.
    const EmptyFile empty;
    // Hidden until complete: the final name appears on the server only with the rename.
    const QString hidden = RemotePath::join(item.folderPath, SFTPBackend::temporaryName(item.path));
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    RemoteBackend::Progress ignored = [](std::int64_t) {};
    // The stop flag is new and nothing here sets it. The request's own token is passed to
    // ensureCurrent() after the upload, before the final name is taken.
    co_await item.backend->upload(empty.url(), hidden, std::nullopt, std::move(ignored), std::make_shared<StopFlag>());
    // C++ allows no co_await inside a catch block, so the error is kept here and the cleanup is
    // awaited after it.
    std::exception_ptr failure;
    try {
        ensureCurrent(item.server, item.top, token);
        co_await item.backend->rename(hidden, item.path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await removeQuietly(item.backend, hidden);
        std::rethrow_exception(failure);
    }
    co_await relistIfCurrent(folder, item.server, item.top, token);
    co_return folder.appendingPathComponent(bytes(name));
}

QCoro::Task<bool> RemoteFiles::relistIfCurrent(URL folder, RemoteServer server, URL top, CancelToken token)
{
    // Only the check is inside the try: a copy that moved on gives false, while an error from the
    // listing below still reaches the caller.
    try {
        ensureCurrent(server, top, token);
    } catch (const Cancelled&) {
        // The change is made; a copy that moved on is listed by whoever owns it now.
        co_return false;
    }
    co_await relist(folder);
    co_return true;
}

QCoro::Task<URL> RemoteFiles::rename(URL item, QString name, CancelToken token)
{
    auto body = [this, item, name, token] { return renameHere(item, name, token); };
    co_return co_await m_queue->within<URL>(std::move(body));
}

QCoro::Task<URL> RemoteFiles::renameHere(URL item, QString name, CancelToken token)
{
    checkName(name);
    const Target place = target(item);
    checkName(name, place.server);
    // The top has neither a parent nor a name of its own to change.
    if (place.path == QStringLiteral("/"))
        throw RemoteError::refused(
            QCoreApplication::translate("RemoteFiles", "The server’s top folder can’t be renamed."));
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(place.server);
    ensureCurrent(place.server, place.top, token);
    // The new path keeps the old parent, so a rename never changes the folder: /a/old.txt with the
    // name new.txt becomes /a/new.txt.
    co_await backend->rename(place.path, RemotePath::join(RemotePath::parent(place.path), name));
    const URL parent = item.deletingLastPathComponent();
    co_await relistIfCurrent(parent, place.server, place.top, token);
    co_return parent.appendingPathComponent(bytes(name));
}

QCoro::Task<void> RemoteFiles::deleteItems(std::vector<URL> items, std::optional<std::map<QString, RemoteServer>> expected,
                                           CancelToken token)
{
    auto body = [this, items, expected, token] { return deleteHere(items, expected, token); };
    co_await m_queue->within<void>(std::move(body));
}

// Resolves the whole selection before anything is changed, so a URL that target() refuses stops
// the call early. The original URL is kept beside the server path: one is needed to list folders
// again, the other to address the server.
std::vector<RemoteFiles::ItemTarget> RemoteFiles::targets(const std::vector<URL>& items) const
{
    std::vector<ItemTarget> resolved;
    for (const URL& url : items) {
        Target place = target(url);
        resolved.push_back({url, std::move(place.server), std::move(place.top), std::move(place.path)});
    }
    return resolved;
}

QCoro::Task<void> RemoteFiles::deleteHere(std::vector<URL> items, std::optional<std::map<QString, RemoteServer>> expected,
                                          CancelToken token)
{
    const std::vector<ItemTarget> chosen = targets(items);
    if (expected) {
        // The items may belong to several servers, so the expected records are looked up by id.
        // One missing or different record cancels the call before the first removal.
        for (const ItemTarget& item : chosen) {
            const auto found = expected->find(item.server.id);
            if (found == expected->end() || found->second != item.server)
                throw Cancelled();
        }
    }
    std::vector<ItemTarget> removed;
    std::exception_ptr failure;
    // The first error ends the loop. Items removed before it stay removed and are remembered in
    // `removed`, those after it are left alone, and the error waits until the folders have been
    // listed.
    try {
        for (const ItemTarget& item : outermostTargets(chosen)) {
            ensureCurrent(item.server, item.top, token);
            // A server's top folder is never removed from here.
            if (item.path == QStringLiteral("/"))
                continue;
            const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(item.server);
            // Checked a second time because the record or the copy may have changed while the
            // backend was awaited, and the next step can't be undone here.
            ensureCurrent(item.server, item.top, token);
            co_await backend->remove(item.path);
            removed.push_back(item);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A set, so ten files deleted from one folder cause one new listing and not ten.
    std::set<URL> folders;
    for (const ItemTarget& item : removed) {
        try {
            ensureCurrent(item.server, item.top, token);
            folders.insert(parentFolder(item.url));
        } catch (const Cancelled&) {
            // That copy moved on; its folders are listed by whoever holds it now.
        }
    }
    for (const URL& folder : folders)
        co_await relist(folder);
    // Thrown last, so the copy already shows the partial result when the caller learns of the
    // error.
    if (failure)
        std::rethrow_exception(failure);
}

// Drops items that lie inside another chosen one, since removing or moving a folder takes its
// contents along and a separate step for them would find nothing. For /a, /a/b, /ab and /a again,
// the result is /a and /ab: /a/b starts with "/a/", /ab doesn't, and the repeat is dropped. The
// order of the selection is kept.
std::vector<RemoteFiles::ItemTarget> RemoteFiles::outermostTargets(const std::vector<ItemTarget>& targets)
{
    // Points into `targets`, which isn't changed during the call, so sorting moves no strings.
    struct Pair {
        const QString* id;
        const QString* path;
    };
    std::vector<Pair> pairs;
    for (const ItemTarget& item : targets) {
        if (item.path != QStringLiteral("/"))
            pairs.push_back({&item.server.id, &item.path});
    }
    // Shortest first, so every ancestor is kept before any of its descendants is examined.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.path->size() < b.path->size(); });
    // Kept apart by server id, so /a on one server doesn't hide /a/b on another.
    std::map<QString, std::vector<QString>> kept;
    for (const Pair& pair : pairs) {
        std::vector<QString>& paths = kept[*pair.id];
        const bool inside = std::any_of(paths.begin(), paths.end(), [&](const QString& path) {
            return *pair.path == path || pair.path->startsWith(path + u'/');
        });
        if (!inside)
            paths.push_back(*pair.path);
    }
    std::vector<ItemTarget> result;
    std::set<std::pair<QString, QString>> putOut;
    for (const ItemTarget& item : targets) {
        // Tops go through unfiltered, even repeated ones; deleteHere() and moveHere() pass over
        // them.
        if (item.path == QStringLiteral("/")) {
            result.push_back(item);
            continue;
        }
        const std::vector<QString>& paths = kept[item.server.id];
        // The insert runs only for a path that was kept, and its `second` is false when the same
        // path has been put out before.
        if (std::find(paths.begin(), paths.end(), item.path) != paths.end()
            && putOut.insert({item.server.id, item.path}).second)
            result.push_back(item);
    }
    return result;
}

QCoro::Task<std::vector<URL>> RemoteFiles::move(std::vector<URL> items, URL into, std::optional<RemoteServer> expected,
                                                CancelToken token)
{
    auto body = [this, items, into, expected, token] { return moveHere(items, into, expected, token); };
    co_return co_await m_queue->within<std::vector<URL>>(std::move(body));
}

QCoro::Task<std::vector<URL>> RemoteFiles::moveHere(std::vector<URL> items, URL into,
                                                    std::optional<RemoteServer> expected, CancelToken token)
{
    const Target destination = target(into);
    if (expected && *expected != destination.server)
        throw Cancelled();
    const std::vector<ItemTarget> chosen = targets(items);
    // Another server first: that answer holds whatever else is wrong with the selection.
    for (const ItemTarget& item : chosen) {
        if (item.server.id != destination.server.id)
            throw RemoteError::refused(QCoreApplication::translate(
                "RemoteFiles", "Items can only be moved within one server. Copy them to this computer first."));
    }
    // The ids match by now, so a difference means that the record was edited in between. From here
    // on the destination's server, backend and check stand for all items, which is right only if
    // the records are equal.
    for (const ItemTarget& item : chosen) {
        if (item.server != destination.server)
            throw Cancelled();
    }
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(destination.server);
    // The destination is in the set from the start, so it is listed again even if every item turns
    // out to need no move.
    std::set<URL> touched {into.lexicallyStandardized()};
    std::vector<URL> moved;
    std::exception_ptr failure;
    try {
        // With the destination /a/b, the items /a/b and /a are passed over, while /ax becomes
        // /a/b/ax.
        for (const ItemTarget& item : outermostTargets(chosen)) {
            ensureCurrent(destination.server, destination.top, token);
            // A top, the destination itself or a folder holding it: nothing to rename.
            if (item.path == QStringLiteral("/") || item.path == destination.path
                || destination.path.startsWith(item.path + u'/'))
                continue;
            const QString name = RemotePath::name(item.path);
            const QString path = RemotePath::join(destination.path, name);
            // The item is already in the destination: /a/x moved into /a gives /a/x again. It is
            // left alone and isn't reported as moved.
            if (path == item.path)
                continue;
            co_await backend->rename(item.path, path);
            // Noted only after the rename succeeded, so `touched` gains just those folders that
            // have lost an item.
            touched.insert(parentFolder(item.url));
            moved.push_back(into.appendingPathComponent(bytes(name)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing has moved, so no folder needs a new listing and the error can go out at once.
    if (failure && moved.empty())
        std::rethrow_exception(failure);
    // The renames stand whatever happens here, so a cancellation only ends the listing.
    try {
        ensureCurrent(destination.server, destination.top, token);
        for (const URL& folder : touched)
            co_await relist(folder);
    } catch (const Cancelled&) {
        // Moved on the server; the copy that moved on is listed by whoever holds it now.
    }
    // After a partial move the caller gets the error and not the list; what did move shows in the
    // folders listed above.
    if (failure)
        std::rethrow_exception(failure);
    // Holds the new URLs in the order of the selection, and may be shorter than `items` because of
    // the ones passed over.
    co_return moved;
}

} // namespace vf
