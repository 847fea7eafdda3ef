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
    // Whether some folder of the pass failed to read (and is not listed since).
    bool hasFailures() const { return !m_failures.empty(); }
    bool hasFailed(const std::string& path) const;
    void failed(const Folder& folder);
    void listed(const Folder& folder, std::vector<Folder> children, bool full);
    std::vector<Folder> descend(std::int32_t id);
    // Room for folders up to this id, so that a deep walk's thousands grow the sets once.
    void reserve(std::int32_t highestID);
    void finishedDeepRead(const std::string& path) { m_deepRoots.insert(path); }
    // Whether a finished deep read of this pass already covers the path.
    bool covers(const std::string& path) const;

private:
    // Store ids are dense row numbers: one bit each, where a hash set cost a node per folder
    // and a deep walk records tens of thousands of them between its reads.
    class IDSet {
    public:
        bool contains(std::int32_t id) const
        {
            const auto word = static_cast<std::size_t>(id) / 64;
            return id >= 0 ? word < m_words.size() && (m_words[word] >> (id % 64) & 1) : m_negative.contains(id);
        }
        // Whether it was not in the set before.
        bool insert(std::int32_t id);
        void erase(std::int32_t id);
        void reserve(std::int32_t highest);

    private:
        std::vector<std::uint64_t> m_words;
        std::unordered_set<std::int32_t> m_negative;   // never from a store; kept as given
    };

    void changeFailureAncestors(const std::string& path, std::int64_t delta);

    IDSet m_attempted;
    IDSet m_listedFull;
    std::unordered_map<std::int32_t, std::vector<Folder>> m_children;
    std::set<std::string> m_deepRoots;
    std::set<std::string> m_failures;
    std::map<std::string, std::int64_t> m_failureAncestors;
};

} // namespace vf
