#pragma once

#include "Browser/BrowserOrdering.h"
#include "Model/DirectoryLoader.h"
#include "Model/Listing.h"
#include "Platform/Cancel.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vf {

// Merges the batches of one progressive read into one sorted listing without duplicates, and
// fails the read when the batch stream breaks its rules (FileError corrupt). One batch at a time;
// callable from any thread.
class DirectoryReadAccumulator {
public:
    explicit DirectoryReadAccumulator(BrowserOrdering::Snapshot sortedBy) : m_sortedBy(sortedBy) {}

    // Merges the batch and returns the whole listing so far. Throws Cancelled when the token is
    // cancelled (the state is then as before the batch) and FileError corrupt for a batch after
    // the complete one, a batch of another folder or an item key seen before.
    Listing append(const DirectoryLoader::Batch& batch, const CancelToken& token);
    // The final listing; FileError corrupt when no complete batch came.
    Listing finish() const;

private:
    mutable std::mutex m_mutex;
    const BrowserOrdering::Snapshot m_sortedBy;
    std::optional<URL> m_folder;
    std::vector<FileEntry> m_entries;
    std::unordered_set<std::string> m_keys;
    bool m_complete = false;
};

} // namespace vf
