#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/ListingUpdate.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Cancel.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vf {

// Merges the batches of one progressive read into one sorted listing without duplicates, and
// fails the read when the batch stream breaks its rules (FileError corrupt). It keeps only each
// entry's place in the order, so a batch costs its own size: its entries are keyed and sorted
// once, and handed on with the places they take among those before. One batch at a time;
// callable from any thread.
class DirectoryReadAccumulator {
public:
    explicit DirectoryReadAccumulator(BrowserOrdering::Snapshot sortedBy) : m_sortedBy(sortedBy) {}

    // Merges the batch and returns what it adds: its entries in order, as outline nodes with
    // their name keys, and their positions. Throws Cancelled when the token is cancelled (the state is then as before the
    // batch) and FileError corrupt for a batch after the complete one, a batch of another folder
    // or an item key seen before.
    ListingUpdate append(DirectoryLoader::Batch batch, const CancelToken& token);
    // FileError corrupt unless the complete batch came.
    void finish() const;

private:
    using Place = BrowserOrdering::Place;

    mutable std::mutex m_mutex;
    const BrowserOrdering::Snapshot m_sortedBy;
    BrowserOrdering::TextKeys m_texts;
    std::optional<URL> m_folder;
    // The places of every entry so far, one block per batch, never moved once made: the order
    // below holds them by address, so merging a batch moves pointers only (a sort key has no
    // move, and copying one per listed entry at every batch made loading quadratic).
    std::vector<std::vector<Place>> m_blocks;
    std::vector<const Place*> m_order;   // in listing order
    std::unordered_set<std::string> m_keys;
    bool m_complete = false;
};

} // namespace vf
