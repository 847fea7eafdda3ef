#pragma once

#include "Index/IndexChanges.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vf {

// What one drain of the refresh tree has read, failed to read and changed, so that a folder
// reached by several requests of the drain is read once.
class IndexRefreshPass {
public:
    using Folder = std::pair<std::int32_t, std::string>;

    IndexChanges changes;
    bool nonNoiseChanged = false;
    bool interrupted = false;

    // Marks the folder attempted; whether it must be read now (a full listing is taken once even
    // after a partial one).
    bool begin(std::int32_t id, bool full);
    bool hasListedFull(std::int32_t id) const { return m_listedFull.contains(id); }
    bool hasFailed(const std::string& path) const;
    void failed(const Folder& folder);
    void listed(const Folder& folder, std::vector<Folder> children, bool full);
    std::vector<Folder> descend(std::int32_t id);
    // Room for this many more folders, so that a deep walk's thousands grow the sets once.
    void reserve(std::size_t more);
    void finishedDeepRead(const std::string& path) { m_deepRoots.insert(path); }
    // Whether a finished deep read of this pass already covers the path.
    bool covers(const std::string& path) const;

private:
    void changeFailureAncestors(const std::string& path, std::int64_t delta);

    std::unordered_set<std::int32_t> m_attempted;
    std::unordered_set<std::int32_t> m_listedFull;
    std::unordered_map<std::int32_t, std::vector<Folder>> m_children;
    std::set<std::string> m_deepRoots;
    std::set<std::string> m_failures;
    std::map<std::string, std::int64_t> m_failureAncestors;
};

} // namespace vf
