#pragma once

#include "Index/MetadataPredicate.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Search/MetadataFacts.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

class FileIndex;

// Runs a metadata predicate over the files of a scope: the candidates come newest first from
// the file index (or a walk of a folder it does not cover), and each is probed on worker threads
// until all are done, the time limit passes or the caller cancels. Never fails.
namespace SpotlightSearch {

struct Result {
    std::vector<URL> urls;       // the first `limit` matches, in candidate order
    std::int64_t total = 0;      // every match found before the search ended
    bool timedOut = false;       // the time limit ended it
    friend bool operator==(const Result&, const Result&) = default;
};

// The candidates of a scope (every indexed root without one), newest first: from the index, or a
// walk of a folder it does not cover; none when the index has no store yet and no folder is given.
using Candidates = std::function<QCoro::Task<std::optional<std::vector<MetadataCandidate>>>(std::optional<URL>,
                                                                                            CancelToken)>;
Candidates indexCandidates(FileIndex& index);
// Blocking: every entry below the folder, links not followed, newest first.
std::vector<MetadataCandidate> walk(const std::string& folder, const CancelToken& token);

// The process's cache of probed facts.
MetadataCache& cache();

using Clock = std::function<std::chrono::steady_clock::time_point()>;
// Blocking: probes the candidates in order on worker threads until the deadline, read from the
// clock (the monotonic one when none) once before each candidate.
Result probe(const MetadataPredicate& predicate, const std::vector<MetadataCandidate>& candidates, int limit,
             std::chrono::steady_clock::time_point deadline, const CancelToken& token, MetadataCache* cache,
             const Clock& clock = {});

// None when the candidates are unknown (no index store yet).
QCoro::Task<std::optional<Result>> run(MetadataPredicate predicate, std::optional<URL> scope, Candidates candidates,
                                       int limit = 1000, double timeout = 15, CancelToken token = {});

} // namespace SpotlightSearch

} // namespace vf
