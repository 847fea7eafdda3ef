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

// A document in a placeholder folder keeps its record, as the pass keeps it.
bool keptAsPlaceholder(const std::string& path, const std::unordered_set<std::string>& dataless)
{
    if (dataless.contains(path))
        return true;
    std::string ancestor = path;
    for (std::size_t cut = ancestor.rfind('/'); cut != std::string::npos && cut > 0; cut = ancestor.rfind('/')) {
        ancestor.resize(cut);
        if (dataless.contains(ancestor))
            return true;
    }
    return false;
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
    auto walk = [configuration, list = std::vector<std::string>(paths.begin(), paths.end()), token] {
        return DatalessFile::withoutMaterializing([&] { return scanPlacesSync(configuration, list, token); });
    };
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
    for (const std::string& path : gone)
        remove(path);
    std::vector<std::pair<std::string, FileStamp>> pending;
    for (const auto& [path, stamp] : scan.found) {
        const auto found = m_state.files.find(path);
        if (found == m_state.files.end() || found->second.size != stamp.size || found->second.modified != stamp.modified)
            pending.emplace_back(path, stamp);
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.second.modified > b.second.modified; });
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
