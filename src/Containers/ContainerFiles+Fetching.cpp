/*
 * Turns placeholders in the copy tree into real files: one by one, as a selection within a size
 * limit, as whole folders, or ahead of need after a listing. The public calls hop onto the actor's
 * queue and run a body there; a download is then registered in the `fetches` table under its
 * resolved path, so a second request for that path waits for the running one. The bytes move in
 * `transfer`, off the actor, with a stop flag carrying cancellation to the worker. A copy whose
 * key is in `closing` gets no new fetch, which lets `drainAndRemove` finish the running ones
 * before it deletes the folder.
 */
#include "Containers/ContainerFiles.h"

#include "Connections/EagerFetches.h"
#include "Containers/Blocking.h"
#include "Containers/ContainerCopies.h"
#include "Containers/CopyWriter.h"
#include "Platform/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// What a selection's scan needs of one item, read off the disk in one go.
struct Candidate {
    URL url;
    std::string key;
    bool placeholder = false;
    std::int64_t size = 0;
};

// Runs on a worker thread, so it works only from its arguments and leaves the actor's tables
// alone. It gives one candidate per item in the order given; an item that is no placeholder keeps
// an empty key and size 0.
std::vector<Candidate> candidates(const std::vector<URL>& items, const ContainerCopyStore& copies,
                                  const std::function<URL(const URL&)>& resolve)
{
    std::vector<Candidate> found;
    for (const URL& item : items) {
        Candidate candidate {item, {}, false, 0};
        if (copies.contains(item) && copies.isPlaceholder(item)) {
            candidate.placeholder = true;
            // Links in the parent folder are resolved but the item's own name is not.
            // `recordModes` builds its keys from a resolved folder and a name, so the mode lookup
            // later finds the same key.
            candidate.key = resolve(item).path();
            const URL standard = item.lexicallyStandardized();
            const int folder = ::open(standard.deletingLastPathComponent().path().c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat status {};
            // The name is looked up inside the opened folder and a link there is examined itself,
            // not its target. A negative size becomes 0 so that it cannot lower the running total;
            // an item that cannot be examined keeps 0 too.
            if (folder >= 0 && ::fstatat(folder, standard.lastPathComponent().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                candidate.size = std::max<std::int64_t>(0, CopyWriter::listedSize(folder, standard.lastPathComponent(), status));
            if (folder >= 0)
                ::close(folder);
        }
        found.push_back(std::move(candidate));
    }
    return found;
}

} // namespace

QCoro::Task<void> ContainerFiles::fetch(std::vector<URL> items, CancelToken token)
{
    // This lambda is a plain function that passes copies on to the coroutine. The coroutine's
    // frame owns them, so it needs nothing from the lambda once the call has returned.
    auto body = [this, items, token] { return fetchHere(items, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> ContainerFiles::fetchHere(std::vector<URL> items, CancelToken token)
{
    std::vector<URL> fetched;
    for (const URL& item : items) {
        // Tested when the loop reaches the item, not up front: another task may have filled the
        // placeholder while an earlier item was awaited.
        if (!inTree(item) || !m_copies->isPlaceholder(item))
            continue;
        token.throwIfCancelled();
        const std::optional<ContainerCopyStore::Copy> copy = m_copies->copy(item);
        if (!copy)
            continue;
        // True comes back only when this call started the download. A file that was already on its
        // way is left for its starter to announce.
        if (co_await fetchOne(item, copy->source, copy->top, token))
            fetched.push_back(item);
    }
    if (!fetched.empty())
        co_await announce(std::move(fetched));
}

QCoro::Task<void> ContainerFiles::fetchSelection(std::vector<URL> items, std::int64_t limit, CancelToken token)
{
    auto body = [this, items, limit, token] { return fetchSelectionHere(items, limit, token); };
    co_await m_queue->within<void>(std::move(body));
}

// Works in two steps: the disk is read on a worker, then modes and sizes are judged on the actor,
// where the modes table may be touched.
QCoro::Task<void> ContainerFiles::fetchSelectionHere(std::vector<URL> items, std::int64_t limit, CancelToken token)
{
    auto look = [items, copies = m_copies] { return candidates(items, *copies, &ContainerFiles::resolvedItem); };
    const std::vector<Candidate> found = co_await blocking(std::move(look));
    std::vector<URL> chosen;
    std::int64_t total = 0;
    for (const Candidate& candidate : found) {
        if (!candidate.placeholder)
            continue;
        // Files only their owner or group may read are never fetched ahead of need.
        const auto mode = m_state.modes.find(candidate.key);
        // A file without a recorded mode is skipped like an unreadable one. Mode 0644 has the bit
        // 0004 and passes; 0640 does not.
        if (mode == m_state.modes.end() || !(mode->second & 0004))
            continue;
        // The first file that does not fit ends the choice, even if a later one would fit. With a
        // limit of 100 and sizes 60, 50 and 10, the total goes to 60, then 110, and only the first
        // is chosen. A total of exactly the limit still fits, and an overflowing sum counts as too
        // large.
        if (__builtin_add_overflow(total, candidate.size, &total) || total > limit)
            break;
        chosen.push_back(candidate.url);
    }
    try {
        co_await fetchHere(std::move(chosen), token);
    } catch (...) {
        // Fetched ahead of need; opening the file fetches it again and tells.
    }
}

// Gives true when this call started the download and saw it through, false when there was nothing
// to start or another request was joined.
QCoro::Task<bool> ContainerFiles::fetchOne(URL url, Source source, URL top, CancelToken token)
{
    // Two paths that reach the same file through different folder links end in one key here, and
    // so share one download.
    const URL item = resolvedItem(url);
    const std::string topKey = keyOf(top);
    // A link that leads out of its copy is never followed into another.
    const std::optional<ContainerCopyStore::Copy> copy = m_copies->copy(item);
    if (!copy || keyOf(copy->top) != topKey)
        co_return false;
    const std::string key = item.path();
    token.throwIfCancelled();
    // Asked before the `closing` test, so a caller can still wait for a download that began before
    // the copy started to close.
    if (const std::optional<CopyFetches::Request> running = m_state.fetches.join(key, CopyFetches::Kind::file)) {
        co_await join(&State::fetches, *running, token);
        co_return false;
    }
    // No await lies between this test and the request below, so both happen in one step of the
    // actor. A discard has therefore either set its mark already and is seen here, or finds the
    // request in the table and can cancel it.
    if (m_state.closing.contains(topKey) || !m_copies->isPlaceholder(item))
        co_return false;
    const std::optional<std::string> path = ContainerCopies::containerPath(item, top);
    if (!path)
        co_return false;
    auto start = [this, source, path = *path, item] {
        return CopyFetches::Task::start(
            [this, source, path, item](CancelToken task) { return transfer(false, source, path, item, std::move(task)); });
    };
    const CopyFetches::Request request = m_state.fetches.request(key, CopyFetches::Kind::file, start);
    co_await join(&State::fetches, request, token);
    co_return true;
}

QCoro::Task<void> ContainerFiles::transfer(bool tree, Source source, std::string path, URL destination,
                                           CancelToken token)
{
    // Lets the step that started this task finish first, so the request is in its table before any
    // work begins.
    co_await m_queue->later();
    // Shared by the cancel callback and the worker, so the flag lives as long as either still
    // needs it.
    auto stop = std::make_shared<StopFlag>();
    const CancelToken::Registration registration = token.onCancel([stop] { stop->set(); });
    // Covers a token that was cancelled before the callback above was registered.
    if (token.isCancelled())
        stop->set();
    // The chosen operation is copied into the lambda, so the worker thread does not reach into the
    // actor's members.
    auto work = [read = tree ? m_operations.readTree : m_operations.readFile, source, path, destination, stop] {
        read(source, path, destination, *stop);
    };
    co_await blocking(std::move(work));
}

// The member pointer selects the table, `fetches` or `previews`, so both share this way of
// waiting. The callbacks hold their own copy of the request and look the table up when they run.
QCoro::Task<void> ContainerFiles::join(CopyFetches State::*table, CopyFetches::Request request, CancelToken token)
{
    std::function<void()> finish = [this, table, request] { (m_state.*table).finish(request); };
    std::function<QCoro::Task<void>()> leaving = [this, table, request] { return leave(table, request); };
    co_await CopyFetches::wait(request, std::move(finish), std::move(leaving), std::move(token));
}

QCoro::Task<void> ContainerFiles::leave(CopyFetches State::*table, CopyFetches::Request request)
{
    // Queued rather than entered: this task starts on the canceller's thread, and one that went
    // on on the queue's thread could end there while the canceller still begins to await it.
    m_queue->async([this, table, request] { (m_state.*table).cancel(request); });
    // Makes the function a coroutine although it awaits nothing. It ends without waiting for the
    // queued cancellation to be carried out.
    co_return;
}

QCoro::Task<void> ContainerFiles::prepareForCopying(std::vector<URL> items, CancelToken token)
{
    auto body = [this, items, token] { return prepareHere(items, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> ContainerFiles::prepareHere(std::vector<URL> items, CancelToken token)
{
    std::function<bool(const URL&)> holds = [this](const URL& url) { return inTree(url); };
    // Files go to `fetchHere` as a list and are announced from there; folders go singly to
    // `fetchTree`, which announces nothing.
    std::function<QCoro::Task<void>(std::vector<URL>)> file = [this, token](std::vector<URL> files) {
        return fetchHere(std::move(files), token);
    };
    std::function<QCoro::Task<void>(URL)> folder = [this, token](URL url) { return fetchTree(std::move(url), token); };
    co_await CopyFetches::prepare(std::move(items), std::move(holds), std::move(file), std::move(folder), token);
}

QCoro::Task<void> ContainerFiles::fetchTree(URL url, CancelToken token)
{
    // The last component is resolved as well, unlike in `fetchOne`: a link to a folder means the
    // folder it leads to.
    const URL folder = resolved(url);
    const std::optional<Place> place = placeOf(folder);
    if (!place || m_state.closing.contains(keyOf(place->top)))
        co_return;
    const std::string key = keyOf(folder);
    token.throwIfCancelled();
    // A caller that joins leaves the expiry of the listings to the one that started the fetch.
    if (const std::optional<CopyFetches::Request> running = m_state.fetches.join(key, CopyFetches::Kind::tree)) {
        co_await join(&State::fetches, *running, token);
        co_return;
    }
    auto start = [this, place = *place, folder] {
        return CopyFetches::Task::start([this, place, folder](CancelToken task) {
            return transfer(true, place.source, place.path, folder, std::move(task));
        });
    };
    const CopyFetches::Request request = m_state.fetches.request(key, CopyFetches::Kind::tree, start);
    co_await join(&State::fetches, request, token);
    // Every folder below now holds what the archive held; the next look lists them afresh.
    m_state.listings.expire(key);
}

void ContainerFiles::startEager(std::vector<URL> chosen, const Source& source, const URL& top)
{
    // One copy can have several eager passes at once, from listings of different folders. The id
    // tells `eagerTask` which entry is its own.
    const QUuid id = QUuid::createUuid();
    auto make = [this, chosen = std::move(chosen), source, top, id](CancelToken token) {
        return eagerTask(chosen, source, top, id, std::move(token));
    };
    // Recorded before its body runs: the body starts only after this step.
    m_state.eager[keyOf(top)][id] = SharedTask<void>::start(std::move(make));
}

QCoro::Task<void> ContainerFiles::eagerTask(std::vector<URL> chosen, Source source, URL top, QUuid id,
                                            CancelToken token)
{
    co_await m_queue->later();
    co_await fetchEagerly(std::move(chosen), std::move(source), top, std::move(token));
    // Looked up afresh after the await, because `drainAndRemove` may have erased the whole entry
    // of this copy in the meantime.
    if (const auto found = m_state.eager.find(keyOf(top)); found != m_state.eager.end())
        found->second.erase(id);
}

QCoro::Task<void> ContainerFiles::fetchEagerly(std::vector<URL> chosen, Source source, URL top, CancelToken token)
{
    // Every URL is fetched under the source and top of the listing that chose it, so `fetchOne`
    // turns down one that resolves into another copy.
    std::function<QCoro::Task<bool>(URL)> fetch = [this, source, top, token](URL url) {
        return fetchOne(std::move(url), source, top, token);
    };
    std::function<QCoro::Task<void>(std::vector<URL>)> tell = [this](std::vector<URL> urls) {
        return announce(std::move(urls));
    };
    // A failed item is left a placeholder: opening it fetches it and tells what went wrong.
    const EagerFetches::Pass pass {eagerAtOnce, eagerBatch, false, "ContainerFiles.eager"};
    co_await EagerFetches::run(std::move(chosen), pass, std::move(fetch), std::move(tell), std::move(token));
}

} // namespace vf
