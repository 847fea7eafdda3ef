/*
 * Downloads the contents of placeholder files in the local copy tree, whether ahead of need after
 * a listing, on request, for a selection within a size limit, or for a whole folder about to be
 * copied. These ways meet in fetchOne, which waits for a download already running for the same
 * path or registers a new one in m_state.fetches. The registered fetchTask obtains the server's
 * backend and lets RemoteWriter put the file in place. The methods ending in Here run as bodies
 * handed to m_queue and share m_state, which may change during an await, so what was checked
 * before one is looked up again after it.
 */
#include "Remote/RemoteFiles.h"

#include "Connections/EagerFetches.h"
#include "Containers/ContainerCopies.h"
#include "Containers/CopyWriter.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Platform/NotificationCenter.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteWriter.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

// Compares paths as text, without asking the disk. The added slash keeps out neighbours that share
// a prefix: with the root /a/copies, /a/copies/x is inside and /a/copies2/x is not.
bool RemoteFiles::inTree(const URL& url) const
{
    const std::string path = url.lexicallyStandardized().path();
    return path == m_copies.rootPath() || path.starts_with(m_copies.rootPath() + "/");
}

QCoro::Task<void> RemoteFiles::announce(std::vector<URL> urls)
{
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    std::function<void()> post = [notifications = m_notifications, urls] {
        if (notifications)
            notifications->post(QLatin1String(filesFetched), nullptr, {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
    };
    co_await mainThread(std::move(post));
}

void RemoteFiles::startEager(const std::vector<ListedEntry>& entries, const URL& folder, const RemoteServer& server)
{
    std::vector<URL> candidates;
    std::int64_t total = 0;
    for (const ListedEntry& entry : entries) {
        const std::string name = bytesOfLossless(entry.name);
        if (entry.kind != ListedEntry::Kind::file || !ContainerCopies::isSafeName(name))
            continue;
        // Over SFTP a file that others may not read is passed over: 0640 & 0004 is 0 and is
        // skipped, 0644 & 0004 is 4 and goes on.
        if (server.kind == RemoteServer::Kind::sftp && !(entry.mode & 0004))
            continue;
        std::int64_t sum = 0;
        // A file that doesn't fit is skipped and the loop goes on, so smaller ones after it still
        // get a chance. With a folder budget of 100 and a total of 90, a file of 20 is passed over
        // and a later one of 10 is taken. The sum is kept apart so that a rejected file leaves the
        // total alone.
        if (entry.size < 0 || entry.size > eagerFileSize || __builtin_add_overflow(total, entry.size, &sum)
            || sum > eagerFolderBytes || static_cast<int>(candidates.size()) >= eagerFolderCount)
            continue;
        const URL url = folder.appendingPathComponent(name);
        // Tested before the total grows, so files whose contents are already here use up none of
        // the budget.
        if (!m_copies.isPlaceholder(url))
            continue;
        candidates.push_back(url);
        total = sum;
    }
    if (candidates.empty())
        return;
    // A key for each pass lets several passes of one server run side by side, and lets eagerTask
    // remove its own entry without touching the others.
    const QUuid id = QUuid::createUuid();
    const QString serverID = server.id;
    auto make = [this, candidates, serverID, id](CancelToken token) { return eagerTask(candidates, serverID, id, token); };
    // Recorded before its body runs: the body starts only after this step.
    m_state.eager[serverID][id] = SharedTask<void>::start(std::move(make));
}

QCoro::Task<void> RemoteFiles::eagerTask(std::vector<URL> candidates, QString serverID, QUuid id, CancelToken token)
{
    co_await m_queue->later();
    const bool failed = co_await fetchEagerly(std::move(candidates), token);
    // Looked up after the awaits, because the server's entry may have been removed in the
    // meantime; then there is nothing to erase or cancel.
    const auto found = m_state.eager.find(serverID);
    if (found == m_state.eager.end())
        co_return;
    found->second.erase(id);
    // The server's other passes end too; the next listing starts afresh.
    if (failed) {
        // The pass has already erased itself, so it isn't among those cancelled. The copy keeps
        // the loop independent of changes to the map.
        std::vector<SharedTask<void>> others;
        for (const auto& [key, task] : found->second)
            others.push_back(task);
        for (const auto& task : others)
            task.cancel();
    }
}

// The result is read by eagerTask as whether the pass failed. It differs from the result of
// fetchOne, which tells whether that call made the download itself.
QCoro::Task<bool> RemoteFiles::fetchEagerly(std::vector<URL> candidates, CancelToken token)
{
    std::function<QCoro::Task<bool>(URL)> fetch = [this, token](URL url) { return fetchOne(std::move(url), token); };
    std::function<QCoro::Task<void>(std::vector<URL>)> tell = [this](std::vector<URL> urls) {
        return announce(std::move(urls));
    };
    // Four downloads at a time, told of 32 at a time. A failure stops the pass: the server may be
    // gone, and fetching ahead must not dial it again and again.
    const EagerFetches::Pass pass {4, 32, true, "RemoteFiles.eager"};
    co_return co_await EagerFetches::run(std::move(candidates), pass, std::move(fetch), std::move(tell),
                                         std::move(token));
}

// Hands fetchHere to the queue with its own copies of the arguments. Code already running in such
// a body, like fetchSelectionHere and fetchTree, calls fetchHere directly.
QCoro::Task<void> RemoteFiles::fetch(std::vector<URL> items, CancelToken token)
{
    auto body = [this, items, token] { return fetchHere(items, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::fetchHere(std::vector<URL> items, CancelToken token)
{
    std::vector<URL> fetched;
    for (const URL& item : items) {
        if (!inTree(item) || !m_copies.isPlaceholder(item))
            continue;
        token.throwIfCancelled();
        // A file that another caller was already downloading gives false and is left out, so the
        // caller that started the download is the one to announce it.
        if (co_await fetchOne(item, token))
            fetched.push_back(item);
    }
    if (!fetched.empty())
        co_await announce(std::move(fetched));
}

QCoro::Task<void> RemoteFiles::fetchSelection(std::vector<URL> items, std::int64_t limit, CancelToken token)
{
    auto body = [this, items, limit, token] { return fetchSelectionHere(items, limit, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::fetchSelectionHere(std::vector<URL> items, std::int64_t limit, CancelToken token)
{
    std::vector<URL> chosen;
    std::int64_t total = 0;
    for (const URL& item : items) {
        if (!inTree(item) || !m_copies.isPlaceholder(item))
            continue;
        const URL standard = item.lexicallyStandardized();
        const int folder = ::open(standard.deletingLastPathComponent().path().c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status {};
        // Remains 0 when the parent can't be opened or the entry can't be examined; the item is
        // then chosen without counting towards the limit.
        std::int64_t size = 0;
        if (folder >= 0 && ::fstatat(folder, standard.lastPathComponent().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            size = CopyWriter::listedSize(folder, standard.lastPathComponent(), status);
        if (folder >= 0)
            ::close(folder);
        // Stops at the first item that doesn't fit, unlike startEager, so the order of the items
        // matters. With a limit of 100 and sizes 60, 30, 20 and 5 the totals are 60, 90 and 110:
        // the first two are chosen and the 5 is never looked at.
        if (__builtin_add_overflow(total, size, &total) || total > limit)
            break;
        chosen.push_back(item);
    }
    try {
        co_await fetchHere(std::move(chosen), token);
    } catch (...) {
        // A selection is fetched ahead of need; opening an item fetches it again and tells.
    }
}

// Gives true when this call requested the download and it succeeded, false when it joined
// another's or had nothing to do; a failed download throws. No await lies between looking for a
// running download and registering a new one, so no other step on the queue can slip in a second
// one for the same key.
QCoro::Task<bool> RemoteFiles::fetchOne(URL url, CancelToken token)
{
    const URL item = resolvedItem(url);
    const std::string key = item.path();
    token.throwIfCancelled();
    if (const std::optional<CopyFetches::Request> running = m_state.fetches.join(key)) {
        co_await join(&State::fetches, *running, token);
        co_return false;
    }
    const std::optional<RemoteCopyStore::ServerCopy> copy = m_copies.server(item);
    if (!copy || m_state.closing.contains(copy->server.id) || !m_copies.isPlaceholder(item))
        co_return false;
    const std::optional<std::string> path = RemoteCopies::remotePath(item, copy->top);
    if (!path)
        co_return false;
    // The key must be spelled as recordModes spells it. A file without an entry, perhaps because
    // the table was emptied since, gets 0644.
    const auto recorded = m_state.modes.find(key);
    const std::uint32_t mode = recorded == m_state.modes.end() ? 0644 : recorded->second;
    const RemoteServer server = copy->server;
    const URL top = copy->top;
    const QString remote = losslessText(*path);
    // Captures copies, since others may join the download and it can outlast the caller that
    // started it.
    auto start = [this, server, top, remote, item, mode] {
        return CopyFetches::Task::start([this, server, top, remote, item, mode](CancelToken task) {
            return fetchTask(server, top, remote, item, mode, std::move(task));
        });
    };
    const CopyFetches::Request request = m_state.fetches.request(key, CopyFetches::Kind::file, start);
    co_await join(&State::fetches, request, token);
    co_return true;
}

// Serves both tables: fetchOne passes the fetches and previewHere the previews. The wait gets two
// ways out, finishing the request or leaving it through leave.
QCoro::Task<void> RemoteFiles::join(CopyFetches State::*table, CopyFetches::Request request, CancelToken token)
{
    std::function<void()> finish = [this, table, request] { (m_state.*table).finish(request); };
    std::function<QCoro::Task<void>()> leaving = [this, table, request] { return leave(table, request); };
    co_await CopyFetches::wait(request, std::move(finish), std::move(leaving), std::move(token));
}

QCoro::Task<void> RemoteFiles::leave(CopyFetches State::*table, CopyFetches::Request request)
{
    // The table belongs to the queue's state, so the queue is entered before the request is
    // cancelled.
    co_await m_queue->enter();
    (m_state.*table).cancel(request);
}

QCoro::Task<void> RemoteFiles::fetchTask(RemoteServer server, URL top, QString path, URL item, std::uint32_t mode,
                                         CancelToken token)
{
    co_await m_queue->later();
    ensureCurrent(server, top);
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(server);
    ensureCurrent(server, top);
    auto stop = std::make_shared<StopFlag>();
    // Carries a cancelled token over to the stop flag that the backend also takes. The
    // registration has a name so that it lives until the download has ended.
    CancelToken::Registration registration = token.onCancel([stop] { stop->set(); });
    const RemoteCopyStore copies = m_copies;
    // Asks the store again instead of relying on the earlier check: the server may have been
    // changed or removed while the file was coming in.
    auto shouldPlace = [copies, server, top] {
        const std::optional<RemoteCopyStore::ServerCopy> saved = copies.server(top);
        return saved && saved->server == server;
    };
    auto download = [backend, path, stop, token](URL temporary, std::int64_t limit) {
        return backend->download(path, std::move(temporary), limit, {}, stop, token);
    };
    const URL work = m_copies.root().appendingPathComponent(".fetching", true);
    co_await RemoteWriter::fetch(item, mode, work, std::move(shouldPlace), std::move(download));
}

QCoro::Task<void> RemoteFiles::prepareForCopying(std::vector<URL> items, CancelToken token)
{
    auto body = [this, items, token] { return prepareHere(items, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::prepareHere(std::vector<URL> items, CancelToken token)
{
    std::function<bool(const URL&)> holds = [this](const URL& url) { return inTree(url); };
    std::function<QCoro::Task<void>(std::vector<URL>)> file = [this, token](std::vector<URL> files) {
        return fetchHere(std::move(files), token);
    };
    std::function<QCoro::Task<void>(URL)> folder = [this, token](URL url) { return fetchTree(std::move(url), 0, token); };
    co_await CopyFetches::prepare(std::move(items), std::move(holds), std::move(file), std::move(folder), token);
}

QCoro::Task<void> RemoteFiles::fetchTree(URL url, std::int64_t depth, CancelToken token)
{
    // The folder asked for has depth 0. With a limit of 3, depths 0 to 2 are walked and a folder
    // at depth 3 ends the whole walk with an error.
    if (depth >= m_treeDepthLimit)
        throw FileError(FileError::Code::corrupt);
    // Forgets the earlier listing first, so that update asks the server again and the names read
    // below aren't those of an older look.
    m_state.listings.invalidate(resolved(url).path());
    co_await update(url, token);
    const std::vector<std::string> names = m_readDirectory(url);
    std::vector<URL> files;
    for (const std::string& name : names) {
        token.throwIfCancelled();
        const URL child = url.appendingPathComponent(name);
        struct stat status {};
        if (::lstat(child.path().c_str(), &status) != 0)
            throw PosixError(errno ? errno : EIO);
        // Links are neither followed nor fetched, so one that points back up the tree can't lead
        // the walk in circles.
        if (S_ISLNK(status.st_mode))
            continue;
        if (S_ISDIR(status.st_mode))
            co_await fetchTree(child, depth + 1, token);
        else
            files.push_back(child);
    }
    // Files wait until the loop is done, so the contents of subfolders arrive before those of the
    // folder itself.
    co_await fetchHere(std::move(files), token);
}

} // namespace vf
