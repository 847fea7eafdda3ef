/*
 * Gathers candidate files and tests each against a predicate on several threads. run() awaits the
 * candidate source it is given, then hands the list to probe() through OwnThread;
 * indexCandidates() makes such a source, which asks the index or falls back to walk(). probe()
 * reports matches in the order of its input, so the newest-first sort of the candidates decides
 * which ones fill a limited result.
 */
#include "Search/SpotlightSearch.h"

#include "Index/FileIndex.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace vf::SpotlightSearch {

MetadataCache& cache()
{
    static MetadataCache shared;
    return shared;
}

Candidates indexCandidates(FileIndex& index)
{
    // The callable holds the index by reference, so the index must outlive it and its running
    // tasks. The coroutine reads that capture through the closure, which must therefore also live
    // until the task ends; run() ensures this by holding it as a parameter.
    return [&index](std::optional<URL> scope, CancelToken token)
               -> QCoro::Task<std::optional<std::vector<MetadataCandidate>>> {
        // A folder the index does not cover (or any, before its first store) is read directly.
        bool covered = !scope;
        // Without a scope, covered is already true, so the walk below dereferences scope only when
        // it is set.
        if (scope && index.isReady())
            covered = co_await index.covers(*scope);
        if (!covered) {
            auto work = [path = scope->path(), token] { return walk(path, token); };
            co_return co_await OwnThread::run(std::move(work));
        }
        std::optional<std::vector<IndexHit>> hits = co_await index.everything(scope, token);
        if (!hits)
            co_return std::nullopt;
        std::vector<MetadataCandidate> candidates;
        candidates.reserve(hits->size());
        for (IndexHit& hit : *hits)
            candidates.push_back({std::move(hit.path), hit.isDirectory, hit.size, hit.mtime});
        co_return candidates;
    };
}

std::vector<MetadataCandidate> walk(const std::string& folder, const CancelToken& token)
{
    std::vector<MetadataCandidate> found;
    std::vector<std::string> pending {folder};
    // An explicit stack replaces recursion, so deep trees cost heap, not call stack. Cancelling is
    // noticed between folders and leaves a partial list.
    while (!pending.empty() && !token.isCancelled()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        // The folder asked for may be reached through a link; the ones below it are never.
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir == folder ? 0 : O_NOFOLLOW));
        if (fd < 0)
            continue;
        // On success the stream owns fd and closedir() closes it; only the failure branch may
        // close it directly.
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            // Entries that vanish after being listed are skipped. A link is described as itself,
            // so it is not taken for a folder and cannot lead the walk into a cycle.
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            std::string path = joined(dir, name);
            const bool isDirectory = S_ISDIR(st.st_mode);
            // This copy must come before the path is moved into found.
            if (isDirectory)
                pending.push_back(path);
            // The clamp keeps the narrowing from wrapping: a time of -5 becomes 0 instead of
            // 4,294,967,291.
            found.push_back({std::move(path), isDirectory, std::int64_t(st.st_size),
                             std::uint32_t(std::clamp<std::int64_t>(st.st_mtim.tv_sec, 0, 4'294'967'295))});
        }
        ::closedir(stream);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const MetadataCandidate& a, const MetadataCandidate& b) { return a.mtime > b.mtime; });
    return found;
}

Result probe(const MetadataPredicate& predicate, const std::vector<MetadataCandidate>& candidates, int limit,
             std::chrono::steady_clock::time_point deadline, const CancelToken& token, MetadataCache* cache,
             const Clock& clock)
{
    const Clock now = clock ? clock : Clock(&std::chrono::steady_clock::now);
    // Bytes rather than vector<bool>, whose packed bits would make writes to neighbouring entries
    // a data race.
    std::vector<std::uint8_t> matched(candidates.size(), 0);
    std::atomic<std::size_t> next {0};
    std::atomic<bool> timedOut {false};
    auto work = [&] {
        for (;;) {
            if (token.isCancelled())
                return;
            // Each index goes to exactly one thread, so the writes to matched need no lock.
            const std::size_t i = next.fetch_add(1);
            if (i >= candidates.size())
                return;
            // Only a candidate left unprobed makes the search one that ran out of time.
            if (now() >= deadline) {
                timedOut = true;
                return;
            }
            MetadataFacts facts(candidates[i], cache, token);
            matched[i] = predicate.evaluate([&facts](const QString& attribute) { return facts.value(attribute); });
        }
    };
    // Probes wait on the disk more than on the processor.
    const unsigned threads
        = std::clamp<unsigned>(std::thread::hardware_concurrency() * 2, 2, 32);
    // The calling thread counts as one: with 16 threads allowed and 3 candidates, two workers
    // start beside it.
    const std::size_t wanted = std::min<std::size_t>(threads, std::max<std::size_t>(candidates.size(), 1));
    std::vector<std::jthread> workers;
    for (std::size_t k = 1; k < wanted; ++k)
        workers.emplace_back(work);
    work();
    // Clearing joins the workers; matched and timedOut are final only after this.
    workers.clear();
    Result result;
    result.timedOut = timedOut;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!matched[i])
            continue;
        ++result.total;
        // Matches past the limit still count: 5 matches with a limit of 2 give 2 URLs and a total
        // of 5. The signed comparison makes a negative limit yield no URLs.
        if (std::int64_t(result.urls.size()) < limit)
            result.urls.push_back(URL::fileURL(std::string_view(candidates[i].path), candidates[i].isDirectory));
    }
    return result;
}

QCoro::Task<std::optional<Result>> run(MetadataPredicate predicate, std::optional<URL> scope, Candidates candidates,
                                       int limit, double timeout, CancelToken token)
{
    // Taken before the candidates are awaited, so gathering them uses up part of the time limit.
    const auto begun = std::chrono::steady_clock::now();
    std::optional<std::vector<MetadataCandidate>> found = co_await candidates(scope, token);
    if (!found)
        co_return std::nullopt;
    // NaN and infinity become one day, and negative values 0. The cap also keeps the conversion to
    // clock ticks from overflowing.
    const double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 86'400.0) : 86'400.0;
    const auto deadline = begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    auto work = [predicate = std::move(predicate), found = std::move(*found), limit, deadline, token] {
        return probe(predicate, found, limit, deadline, token, &cache());
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::SpotlightSearch
