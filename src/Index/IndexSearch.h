#pragma once

#include "Index/IndexQuery.h"
#include "Index/IndexStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

// One entry found by an index search.
struct IndexHit {
    std::string path;   // bytes
    bool isDirectory = false;
    bool isPackage = false;
    std::int64_t size = 0;
    std::uint32_t files = 0;
    std::uint32_t mtime = 0;
    int score = 0;
    std::optional<std::int64_t> allocatedSize;

    IndexHit scored(int newScore) const
    {
        IndexHit hit = *this;
        hit.score = newScore;
        return hit;
    }
    friend bool operator==(const IndexHit&, const IndexHit&) = default;
};

// Answers index queries from a store: every entry walked once in up to four parallel chunks,
// the best kept in bounded heaps, ranked by name, depth, recency and kind.
namespace IndexSearch {

using IsCancelled = std::function<bool()>;

struct Result {
    std::vector<IndexHit> hits;
    std::int64_t total = 0;
};

// How the names are matched: the automatic choice scans the names buffer for the first term
// when the store allows it; perEntry walks every entry (the same answer, slower).
enum class Matching { automatic, perEntry };

Result run(const IndexQuery& query, const IndexStore& store, int limit, const IsCancelled& isCancelled = {},
           Matching matching = Matching::automatic);
std::vector<IndexHit> recent(const IndexStore& store, std::uint32_t since, int limit,
                             const IsCancelled& isCancelled = {});
// Every entry inside the folder (the folder itself left out; every root without one), folders
// too, newest first: what a metadata search probes. Hidden and noise entries count only inside
// a folder that is itself hidden or noise.
std::vector<IndexHit> everything(const IndexStore& store, const std::optional<std::string>& scopePath,
                                 const IsCancelled& isCancelled = {});
const std::set<QString>& extensions(IndexQuery::Kind kind);

} // namespace IndexSearch

} // namespace vf
