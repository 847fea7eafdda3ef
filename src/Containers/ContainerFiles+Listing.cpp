/*
 * Brings copy folders in line with what a container or its engine reports. A refresh takes one of
 * two ways: engine and project folders follow the container list through `syncTask`, while folders
 * inside a copy are read and written by `list`. Both run under the loop in `update`, which shares
 * running listings and skips fresh ones by way of the `listings` table. After a write, `list`
 * records file modes for later selections, announces files whose contents came along and may start
 * an eager fetch. Previews use a table of their own and check that the folder is still the same
 * before writing.
 */
#include "Containers/ContainerFiles.h"

#include "Containers/Blocking.h"
#include "Containers/ContainerCopies.h"
#include "Containers/CopyWriter.h"
#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "Support/RealPath.h"

#include <sys/stat.h>

namespace vf {

QCoro::Task<void> ContainerFiles::refresh(URL folder)
{
    auto body = [this, folder] { return refreshHere(folder); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> ContainerFiles::invalidate(URL folder)
{
    // The key comes from the resolved folder, as in `refreshHere`, so invalidating through a link
    // reaches the entry of the real folder.
    auto forget = [this, folder] { m_state.listings.invalidate(keyOf(resolved(folder))); };
    co_await m_queue->run(std::move(forget));
}

QCoro::Task<void> ContainerFiles::refreshHere(URL url)
{
    const URL folder = resolved(url);
    // Asked first because an engine folder holds containers' folders and has no path inside a
    // container to list.
    if (const std::optional<ContainerEngine> engine = m_copies->engineFolder(folder)) {
        co_await syncContainers(folder, *engine);
        co_return;
    }
    // A project folder is kept in step with its engine folder.
    const URL parent = folder.deletingLastPathComponent();
    // The engine folder above is synced under its own key, so refreshes of several projects of one
    // engine share one container list. If the parent is no engine folder, the folder is treated
    // like any other below.
    if (m_copies->isStack(folder)) {
        if (const std::optional<ContainerEngine> engine = m_copies->engineFolder(parent)) {
            co_await syncContainers(parent, *engine);
            co_return;
        }
    }
    const std::optional<Place> place = placeOf(folder);
    if (!place)
        co_return;
    std::function<CopyListings::Task()> start = [this, folder, place = *place] {
        // The token is ignored on purpose of the drain: a listing runs to its end, and
        // `drainAndRemove` waits for it instead of cancelling.
        return CopyListings::Task::start(
            [this, folder, place](CancelToken) { return list(folder, place.path, place.source, place.top); });
    };
    co_await update(keyOf(folder), std::move(start), keyOf(place->top));
}

QCoro::Task<void> ContainerFiles::update(std::string key, std::function<CopyListings::Task()> start,
                                         std::optional<std::string> top)
{
    for (;;) {
        // Tested on every round, since a discard may have begun while the previous listing was
        // awaited.
        if (top && m_state.closing.contains(*top))
            co_return;
        // No request means there is nothing to do for this key, as when its last listing is still
        // fresh.
        const std::optional<CopyListings::Request> request = m_state.listings.request(key, now(), start);
        if (!request)
            co_return;
        std::optional<double> fresh;
        try {
            fresh = co_await request->task.value();
        } catch (...) {
            // A failed listing records no freshness: the next look lists again.
        }
        // True sends the loop round for another listing, as after an invalidation while this one
        // ran. `fresh` is empty both when the task threw and when it gave nothing back, so the two
        // kinds of failure are treated alike.
        if (!m_state.listings.finish(*request, key, fresh, now()))
            co_return;
    }
}

QCoro::Task<void> ContainerFiles::syncContainers(URL folder, ContainerEngine engine)
{
    std::function<CopyListings::Task()> start = [this, folder, engine] {
        return CopyListings::Task::start([this, folder, engine](CancelToken) { return syncTask(folder, engine); });
    };
    // An engine folder belongs to no single copy, so there is no top whose closing could stop the
    // loop.
    co_await update(keyOf(folder), std::move(start), std::nullopt);
}

QCoro::Task<std::optional<double>> ContainerFiles::syncTask(URL folder, ContainerEngine engine)
{
    co_await m_queue->later();
    std::exception_ptr failure;
    try {
        // The operation is copied out of the members here, on the actor; the worker uses only its
        // copy.
        auto read = [list = m_operations.listContainers, engine] { return list(engine); };
        const std::vector<ContainerInfo> listed = co_await blocking(std::move(read));
        auto sync = [sync = m_operations.syncFolder, listed, engine, folder] { return sync(listed, engine, folder); };
        const std::vector<URL> gone = co_await blocking(sync);
        // The folders that must go are removed on the actor, one after the other, each once the
        // work below it has ended. Only then does the second sync run, when their names are free;
        // its result is not used. With nothing to remove, one sync is enough.
        if (!gone.empty()) {
            for (const URL& url : gone)
                co_await discardHere(url);
            // A container whose name another container's folder held gets its own folder now.
            co_await blocking(sync);
        }
        co_return engineFreshFor;
    } catch (...) {
        // C++ allows no `co_await` inside a handler, so the exception is kept and reported after
        // it.
        failure = std::current_exception();
    }
    co_await reportEngine(failure, folder, engine);
    co_return std::nullopt;
}

QCoro::Task<std::optional<double>> ContainerFiles::list(URL folder, std::string path, Source source, URL top)
{
    // Begins after the step that started it, as a task of its own would.
    co_await m_queue->later();
    const std::string topKey = keyOf(top);
    std::exception_ptr failure;
    ContainerListingResult result;
    std::vector<URL> chosen;
    try {
        result = co_await m_operations.readListing(source, path);
        // The copy may have begun to close while the container was read; leaving here keeps the
        // write from starting. A discard that begins after this test waits for this task before it
        // deletes the folder.
        if (m_state.closing.contains(topKey))
            co_return std::nullopt;
        auto write = [result, folder, path, top] {
            return CopyWriter::apply(result.entries, result.contents, folder, path, top, std::nullopt);
        };
        // What comes back are the files to fetch ahead of need, handed to `startEager` below.
        chosen = co_await blocking(std::move(write));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await report(failure, folder, source);
        co_return std::nullopt;
    }
    // Reached only after a successful write, so a failed listing leaves the recorded modes as they
    // were.
    recordModes(result.entries, folder);
    if (!result.contents.empty()) {
        std::vector<URL> arrived;
        // A name the copy cannot hold was not written, so it is not announced either.
        for (const auto& [name, bytes] : result.contents) {
            if (ContainerCopies::isSafeName(name))
                arrived.push_back(folder.appendingPathComponent(name));
        }
        if (!arrived.empty())
            co_await announce(std::move(arrived));
    }
    // Tested again because the write and the announcement were awaited. `drainAndRemove` collects
    // the eager passes before it waits for listings, so a pass started now would escape it.
    if (!chosen.empty() && !m_state.closing.contains(topKey))
        startEager(std::move(chosen), source, top);
    co_return result.freshFor;
}

void ContainerFiles::recordModes(const std::vector<ListedEntry>& entries, const URL& folder)
{
    // The whole table is dropped rather than its oldest part: 200,000 entries stay, 200,001 are
    // cleared. Files that lose their mode are passed over by `fetchSelection` until their folder
    // is listed again.
    if (m_state.modes.size() > modesLimit)
        m_state.modes.clear();
    for (const ListedEntry& entry : entries) {
        // The listed name is turned back into its bytes, so that the key matches the name on disk.
        const std::string name = bytesOfLossless(entry.name);
        if (entry.kind == ListedEntry::Kind::file && ContainerCopies::isSafeName(name))
            m_state.modes[keyOf(folder.appendingPathComponent(name))] = entry.mode;
    }
}

QCoro::Task<bool> ContainerFiles::reveal(URL url)
{
    auto body = [this, url] { return revealHere(url); };
    co_return co_await m_queue->within<bool>(std::move(body));
}

QCoro::Task<bool> ContainerFiles::revealHere(URL url)
{
    const std::optional<Place> place = placeOf(url);
    if (!place)
        co_return false;
    URL current = place->top;
    // Each folder is refreshed before its child is looked for. For the parts `a` and `b` the top
    // is listed, `a` is checked, `a` is listed, then `b` is checked; `b` itself is not listed.
    for (const std::string& part : ContainerCopies::normalized(place->path)) {
        co_await refreshHere(current);
        current = current.appendingPathComponent(part, true);
        struct stat status {};
        // A refresh reports its failures elsewhere and returns normally, so this look at the disk
        // decides. `stat` follows links, so a link to a folder counts as one.
        if (::stat(current.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> ContainerFiles::previewFolder(URL folder, CancelToken token)
{
    auto body = [this, folder, token] { return previewHere(folder, token); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> ContainerFiles::previewHere(URL url, CancelToken token)
{
    token.throwIfCancelled();
    const URL folder = (co_await RealPath::of(url)).lexicallyStandardized();
    // Engine and project folders follow the container list, not a preview listing.
    if (m_copies->engineFolder(folder) || m_copies->isStack(folder)) {
        co_await refreshHere(folder);
        token.throwIfCancelled();
        co_return;
    }
    const std::optional<Place> place = placeOf(folder);
    // Throws where a refresh would return quietly, so the caller does not take the folder for
    // freshly listed.
    if (!place || m_state.closing.contains(keyOf(place->top)))
        throw Cancelled();
    // Pinned before the container is asked, so that a folder exchanged while the answer is on its
    // way is noticed before the write.
    const std::shared_ptr<ChosenFile> pinned = co_await ChosenFile::choose(folder);
    auto start = [this, folder, place = *place, pinned] {
        return CopyFetches::Task::start([this, folder, place, pinned](CancelToken task) {
            return previewTask(folder, place, pinned, std::move(task));
        });
    };
    const CopyFetches::Request request = m_state.previews.request(keyOf(folder), CopyFetches::Kind::file, start);
    co_await join(&State::previews, request, token);
    // A caller that was cancelled while waiting gets `Cancelled` even if the shared task ended
    // well.
    token.throwIfCancelled();
}

QCoro::Task<void> ContainerFiles::previewTask(URL folder, Place place, std::shared_ptr<ChosenFile> pinned,
                                              CancelToken token)
{
    co_await m_queue->later();
    const ContainerListingResult result = co_await m_operations.readPreviewListing(place.source, place.path);
    const std::optional<ContainerCopyStore::Copy> now = m_copies->copy(folder);
    // Everything checked before the read may have changed during it. The id is compared because a
    // container made anew under the same name has another one.
    if (token.isCancelled() || m_state.closing.contains(keyOf(place.top)) || !now || now->source.id != place.source.id)
        throw Cancelled();
    // Exactly 50,000 entries pass; one more fails the preview before anything is written.
    if (result.entries.size() > previewLimit)
        throw FileError(FileError::Code::tooLarge);
    auto stop = std::make_shared<StopFlag>();
    const CancelToken::Registration registration = token.onCancel([stop] { stop->set(); });
    // The flag is read once, just before the write. No contents are passed on and the files
    // `apply` chooses are dropped, so a preview neither announces nor fetches ahead.
    auto write = [stop, pinned, entries = result.entries, folder, place] {
        if (stop->isSet())
            throw Cancelled();
        // The folder must still be the one pinned, and so must its parent.
        pinned->withParent([](int, const std::string&, const struct statx&) {});
        CopyWriter::apply(entries, {}, folder, place.path, place.top, pinned->identity());
    };
    co_await blocking(std::move(write));
    token.throwIfCancelled();
    recordModes(result.entries, folder);
}

} // namespace vf
