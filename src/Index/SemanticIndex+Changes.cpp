/*
 * Brings the index up to date for a few places instead of the whole disk. The public call hops
 * onto m_queue; there the records are loaded, the places are walked on a thread of their own,
 * records the walk no longer found are removed, and changed documents are processed one by one
 * with a pause after each. Cancellation is checked after each wait, and what was stored before it
 * stays.
 */
#include "Index/SemanticIndex.h"

#include "Support/OwnThread.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace vf {

namespace {

using Places = std::set<std::string, std::less<>>;

// The path is one of the places or lies below one.
bool within(const std::string& path, const Places& places)
{
    // /a/b/c is looked up as itself, then as /a/b, /a and /. Cutting at slashes keeps /ab from
    // counting as below /a.
    std::string_view view(path);
    for (;;) {
        if (places.contains(view))
            return true;
        const std::size_t cut = view.rfind('/');
        if (cut == std::string_view::npos)
            return false;
        if (cut == 0)
            return places.contains(std::string_view("/"));
        view = view.substr(0, cut);
    }
}

} // namespace

QCoro::Task<void> SemanticIndex::refreshPlaces(std::vector<URL> places, CancelToken token)
{
    return m_queue.within<void>([this, places = std::move(places), token = std::move(token)] {
        return refreshPlacesOnQueue(places, token);
    });
}

QCoro::Task<void> SemanticIndex::refreshPlacesOnQueue(std::vector<URL> places, CancelToken token)
{
    if (token.isCancelled() || places.empty())
        co_return;
    co_await loadIfNeeded();
    if (token.isCancelled())
        co_return;
    Places paths;
    for (const URL& url : places)
        paths.insert(url.lexicallyStandardized().path());
    const Configuration configuration = m_configuration;
    // The walk owns copies of the configuration and the paths, so it reads no member of the index
    // from the other thread.
    auto walk = [configuration, list = std::vector<std::string>(paths.begin(), paths.end()), token] {
        return DatalessFile::withoutMaterializing([&] { return scanPlacesSync(configuration, list, token); });
    };
    // The check after this must come before the comparison: a walk cut short may have missed
    // documents that would then count as gone.
    const Scan scan = co_await OwnThread::run(std::move(walk));
    if (token.isCancelled())
        co_return;
    // A walk of the records rather than of the disk: a folder that went away left only its
    // documents' keys behind.
    std::vector<std::string> gone;
    for (const auto& entry : m_state.files) {
        const std::string& path = entry.first;
        if (within(path, paths) && !scan.found.contains(path) && !keptAsPlaceholder(path, scan.dataless))
            gone.push_back(path);
    }
    // The paths were gathered first so that remove() is not called while the loop above iterates
    // over the records.
    for (const std::string& path : gone)
        remove(path);
    const std::vector<std::pair<std::string, FileStamp>> pending = changedDocuments(scan);
    for (const auto& [path, stamp] : pending) {
        if (token.isCancelled())
            co_return;
        std::optional<IndexedFile::Pending> record
            = co_await process(URL::fileURL(path), stamp, m_configuration, m_indexEmbedder, token);
        if (token.isCancelled())
            co_return;
        if (record)
            store(*record, path);
        const bool powerSaving = m_isPowerSaving && m_isPowerSaving();
        if (!co_await pauseFor(pause(m_configuration.throttle, powerSaving), token))
            co_return;
    }
}

} // namespace vf
