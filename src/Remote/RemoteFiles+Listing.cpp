/*
 * Brings local copies of server folders up to date and answers related questions, such as how much
 * space the server has. Most of it rests on update, which finds the server a folder belongs to and
 * shares one listing per resolved path through m_state.listings. The task behind it, list, reads
 * the folder, writes the entries into the copy, records their modes and starts downloads ahead of
 * need. It posts a failure as a notification before throwing it on, which is why refreshHere and
 * relist can drop the error. Previews go their own way through m_state.previews, with a limit on
 * entries and a pinned folder.
 */
#include "Remote/RemoteFiles.h"

#include "Connections/SFTPPackets.h"
#include "Containers/ContainerCopies.h"
#include "Containers/CopyWriter.h"
#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Platform/NotificationCenter.h"
#include "Platform/RunElsewhere.h"
#include "Remote/RemoteCopies.h"
#include "Support/RealPath.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace vf {

namespace {

// An exception pointer can't be looked into, so the error is thrown again and sorted by type. The
// pointer must not be null.
bool stoppedAnswering(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SFTPError& sftp) {
        return sftp.kind == SFTPError::Kind::stoppedAnswering;
    } catch (...) {
        return false;
    }
}

// Sizes a backend did not bound (2^44 at most) and nothing else changed.
std::vector<ListedEntry> bounded(std::vector<ListedEntry> entries)
{
    for (ListedEntry& entry : entries)
        entry.size = std::min(entry.size, ListedEntry::maxSize);
    return entries;
}

} // namespace

QCoro::Task<void> RemoteFiles::mainThread(std::function<void()> work)
{
    std::function<void(std::function<void()>)> dispatch = [](std::function<void()> job) {
        ResumeContext::main().post(std::move(job));
    };
    co_await runElsewhere(std::move(dispatch), std::move(work));
}

// Links are resolved before the dots are removed as text. If /a/l links to /b/c, then /a/l/.. is
// /b, while the text alone would give /a.
URL RemoteFiles::resolved(const URL& url)
{
    return URL::fileURL(RealPath::of(url.path()), true).lexicallyStandardized();
}

// Resolves the parent but keeps the last name as it is, so an item that is itself a link is known
// by its own place and not by its target's.
URL RemoteFiles::resolvedItem(const URL& url)
{
    const URL standard = url.lexicallyStandardized();
    return resolved(standard.deletingLastPathComponent())
        .appendingPathComponent(standard.lastPathComponent(), false)
        .lexicallyStandardized();
}

// Empty when no server covers the URL, when that server is closing, or when no remote path can be
// formed. The path is worked out before the parts of the copy are moved into the result.
std::optional<RemoteFiles::Place> RemoteFiles::placeOf(const URL& url) const
{
    std::optional<RemoteCopyStore::ServerCopy> copy = m_copies.server(url);
    if (!copy || m_state.closing.contains(copy->server.id))
        return std::nullopt;
    const std::optional<std::string> path = RemoteCopies::remotePath(url, copy->top);
    if (!path)
        return std::nullopt;
    return Place {std::move(copy->server), std::move(copy->top), losslessText(*path)};
}

QCoro::Task<void> RemoteFiles::refresh(URL url, CancelToken token)
{
    auto body = [this, url, token] { return refreshHere(url, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::refreshHere(URL url, CancelToken token)
{
    try {
        co_await update(url, token);
    } catch (...) {
        // Reported by the listing; a refresh only asks.
    }
}

QCoro::Task<void> RemoteFiles::invalidate(URL url)
{
    // Uses the same resolved path that update uses as its key; any other spelling would leave the
    // listing in place.
    auto forget = [this, url] { m_state.listings.invalidate(resolved(url).path()); };
    co_await m_queue->run(std::move(forget));
}

QCoro::Task<void> RemoteFiles::update(URL url, CancelToken token)
{
    token.throwIfCancelled();
    const URL folder = resolved(url);
    const std::string key = folder.path();
    const std::optional<Place> place = placeOf(folder);
    // Thrown before any listing starts, so a folder without a usable server brings up no
    // notification.
    if (!place)
        throw Cancelled();
    // Each round either finds that no request is needed, or waits for a listing and lets finish
    // decide whether another round must follow. An error is thrown on when no further round is
    // due.
    for (;;) {
        if (m_state.closing.contains(place->server.id))
            break;
        auto start = [this, folder, place] {
            // The task's token isn't passed on to list. Several callers may wait for the same
            // listing, and one that is cancelled notices it after its own wait.
            return CopyListings::Task::start(
                [this, folder, place](CancelToken) { return list(folder, place->path, place->server, place->top); });
        };
        const std::optional<CopyListings::Request> request = m_state.listings.request(key, now(), start);
        if (!request)
            break;
        std::optional<double> fresh;
        std::exception_ptr failure;
        try {
            fresh = co_await request->task.value();
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the checks that may throw, so a cancelled caller still closes its request.
        // A failed listing is handed over without a time for which it stays fresh.
        const bool again = m_state.listings.finish(*request, key, failure ? std::nullopt : fresh, now());
        token.throwIfCancelled();
        ensureCurrent(place->server, place->top);
        if (!again) {
            if (failure)
                std::rethrow_exception(failure);
            co_return;
        }
    }
    // Both breaks lead here, the one for a closing server and the one for a folder that needs no
    // listing, so the server is checked once more before a normal return.
    ensureCurrent(place->server, place->top);
}

QCoro::Task<std::vector<ListedEntry>> RemoteFiles::readFolder(RemoteServer server, URL top, QString path)
{
    ensureCurrent(server, top);
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(server);
    // C++ allows no await inside a catch handler, so the error is kept and the backend is retired
    // after the handler has ended. The caller still gets the original error.
    std::exception_ptr failure;
    try {
        co_return bounded(co_await backend->list(path));
    } catch (...) {
        failure = std::current_exception();
    }
    // A connection that went silent is handed back, so the next look connects afresh.
    if (stoppedAnswering(failure))
        co_await m_retire(server.id, backend);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<double>> RemoteFiles::list(URL folder, QString path, RemoteServer server, URL top)
{
    // Begins after the step that started it, as a task of its own would.
    co_await m_queue->later();
    std::exception_ptr failure;
    try {
        const std::vector<ListedEntry> entries = co_await readFolder(server, top, path);
        // The server may have changed while the folder was read; checked before the disk is
        // touched, so that an outdated listing isn't written.
        ensureCurrent(server, top);
        std::error_code ignored;
        std::filesystem::create_directories(folder.path(), ignored);
        // The order of these three steps matters. The entries must be in the copy before
        // startEager looks for placeholders, and the modes must be recorded before fetchOne looks
        // them up for a download.
        CopyWriter::apply(entries, {}, folder, bytesOfLossless(path), top, std::nullopt);
        recordModes(entries, folder);
        startEager(entries, folder, server);
        co_return freshFor;
    } catch (const Cancelled&) {
        // Leaves without a notification: being cancelled is no problem to show to the user.
        throw Cancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    const QString root = QString::fromStdString(m_copies.rootPath());
    // Holds copies of all it needs and not the object itself, as it runs on another thread.
    std::function<void()> tell = [notifications = m_notifications, failure, folder, root] {
        if (notifications)
            report(*notifications, failure, folder, root);
    };
    co_await mainThread(std::move(tell));
    std::rethrow_exception(failure);
}

void RemoteFiles::report(NotificationCenter& notifications, const std::exception_ptr& error, const URL& folder,
                         const QString& copyRoot)
{
    notifications.post(QLatin1String(copyProblem), nullptr,
                       {{QStringLiteral("folder"), QVariant::fromValue(folder)},
                        {QStringLiteral("message"), message(error)},
                        {QStringLiteral("copyRoot"), copyRoot}});
}

void RemoteFiles::recordModes(const std::vector<ListedEntry>& entries, const URL& folder)
{
    // Emptied as a whole when over the limit, and tested before adding, so one folder may carry it
    // past. With a limit of 1000, a table of 1000 takes 300 more and is emptied on the next call.
    // Files whose entry is lost are fetched with the default mode.
    if (m_state.modes.size() > modesLimit)
        m_state.modes.clear();
    for (const ListedEntry& entry : entries) {
        const std::string name = bytesOfLossless(entry.name);
        if (entry.kind == ListedEntry::Kind::file && ContainerCopies::isSafeName(name))
            m_state.modes[folder.appendingPathComponent(name).lexicallyStandardized().path()] = entry.mode;
    }
}

QCoro::Task<bool> RemoteFiles::reveal(URL url)
{
    auto body = [this, url] { return revealHere(url); };
    co_return co_await m_queue->within<bool>(std::move(body));
}

// Lists each folder on the way down so that the next step can appear in the copy. For a/b it lists
// the top, looks for a, lists a, then looks for b; b itself isn't listed. Each step has to be a
// folder, the last one included.
QCoro::Task<bool> RemoteFiles::revealHere(URL url)
{
    const std::optional<RemoteCopyStore::ServerCopy> copy = m_copies.server(url);
    if (!copy)
        co_return false;
    const std::optional<std::string> path = RemoteCopies::remotePath(url, copy->top);
    if (!path)
        co_return false;
    URL current = copy->top;
    for (const std::string& part : ContainerCopies::normalized(*path)) {
        try {
            co_await update(current);
        } catch (...) {
            // The folder stays as it is; whether the next step is there decides.
        }
        current = current.appendingPathComponent(part, false);
        struct stat status {};
        // Follows links, so a link to a folder counts as a folder here.
        if (::stat(current.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<RemoteSpace>> RemoteFiles::space(URL folder)
{
    auto body = [this, folder] { return spaceHere(folder); };
    co_return co_await m_queue->within<std::optional<RemoteSpace>>(std::move(body));
}

// A folder without a usable server and a failed request give the same empty result.
QCoro::Task<std::optional<RemoteSpace>> RemoteFiles::spaceHere(URL folder)
{
    const std::optional<Place> place = placeOf(resolved(folder));
    if (!place)
        co_return std::nullopt;
    try {
        const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(place->server);
        co_return co_await backend->space(place->path);
    } catch (...) {
        // The status line then tells nothing; the listing reports what went wrong.
        co_return std::nullopt;
    }
}

// Changes the listings without going through the queue itself, unlike invalidate, so it has to be
// called from a step already running there.
QCoro::Task<void> RemoteFiles::relist(URL url)
{
    m_state.listings.invalidate(resolved(url).path());
    try {
        co_await update(url);
    } catch (...) {
        // The folder is listed again on the next look.
    }
}

QCoro::Task<void> RemoteFiles::previewFolder(URL url, CancelToken token)
{
    auto body = [this, url, token] { return previewHere(url, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> RemoteFiles::previewHere(URL url, CancelToken token)
{
    token.throwIfCancelled();
    const URL folder = (co_await RealPath::of(url)).lexicallyStandardized();
    // Tested ahead of placeOf, so that the root of the copies returns quietly and doesn't reach
    // the throw below.
    if (folder.path() == m_copies.root().lexicallyStandardized().path())
        co_return;
    const std::optional<Place> place = placeOf(folder);
    if (!place)
        throw Cancelled();
    const std::shared_ptr<ChosenFile> pinned = co_await ChosenFile::choose(folder);
    // Checked again: the server may have started to retire while the folder was pinned.
    if (m_state.closing.contains(place->server.id))
        throw Cancelled();
    auto start = [this, folder, place, pinned] {
        return CopyFetches::Task::start([this, folder, place, pinned](CancelToken task) {
            return previewTask(folder, place->path, place->server, place->top, pinned, std::move(task));
        });
    };
    // Keyed by the resolved folder, so a second look at the same folder can share the preview
    // already running.
    const CopyFetches::Request request = m_state.previews.request(folder.path(), CopyFetches::Kind::file, start);
    co_await join(&State::previews, request, token);
    token.throwIfCancelled();
}

QCoro::Task<void> RemoteFiles::previewTask(URL folder, QString path, RemoteServer server, URL top,
                                           std::shared_ptr<ChosenFile> pinned, CancelToken token)
{
    co_await m_queue->later();
    const std::vector<ListedEntry> entries = co_await readFolder(server, top, path);
    // The token is looked at here because readFolder doesn't take one.
    ensureCurrent(server, top, token);
    // A folder with exactly previewLimit entries still passes. The test precedes the writing, so a
    // folder over the limit leaves the copy as it was.
    if (entries.size() > previewLimit)
        throw FileError(FileError::Code::tooLarge);
    pinned->withParent([](int, const std::string&, const struct statx&) {});
    // Passes the identity of the folder pinned in previewHere, where list passes none. No
    // downloads ahead of need are started from here.
    CopyWriter::apply(entries, {}, folder, bytesOfLossless(path), top, pinned->identity());
    recordModes(entries, folder);
}

} // namespace vf
