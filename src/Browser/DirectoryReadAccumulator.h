#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/ListingUpdate.h"
#include "Browser/SpareRoom.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Cancel.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

    // A place in the order with the first bits of what it is sorted by: two slots whose bits
    // differ compare without reading their keys, so a search through the order stays in one
    // array instead of following a pointer chain per step.
    struct Slot {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        const Place* place = nullptr;
    };

    // The item keys listed so far, in one open-addressed table of hashes and indexes over one
    // buffer of their bytes: no node or string per key, and a batch is checked against it
    // without changing it (by several threads at once).
    class SeenKeys {
    public:
        bool contains(std::string_view key, std::size_t hash) const;
        // The key must not be in the table yet.
        void add(std::string_view key, std::size_t hash);
        void clear();

    private:
        std::string_view key(std::uint32_t index) const;
        // Whether the key held at this index is this one.
        bool holds(std::uint32_t index, std::string_view key) const;

        // Keys are held without the folder they share: a flag byte, then the rest of the key
        // (or the whole key when it does not start with that folder).
        static constexpr char kRest = 1;
        static constexpr char kWhole = 0;
        std::string m_folder;                // the first key up to its last slash
        std::string m_bytes;                 // every key, one after the other
        std::vector<std::size_t> m_ends;     // where each key ends in m_bytes
        std::vector<std::pair<std::size_t, std::uint32_t>> m_slots;   // hash, index + 1 (0: free)
    };

    Slot slotOf(const Place& place) const;
    bool isBefore(const Slot& a, const Slot& b) const;
    // The first listed slot from `from` on that `slot` comes strictly before, found by galloping:
    // the new entries come in order, so each search starts where the one before ended.
    std::size_t spotOf(const Slot& slot, std::size_t from) const;
    // FileError corrupt when one item key comes twice among these (keys with their hashes).
    static void checkRepeats(const std::vector<std::pair<std::string, std::size_t>>& keys);

    mutable std::mutex m_mutex;
    const BrowserOrdering::Snapshot m_sortedBy;
    BrowserOrdering::TextKeys m_texts;
    std::optional<URL> m_folder;
    // The places of every entry so far, one block per batch, never moved once made: the order
    // below holds them by address, so merging a batch moves slots only (a sort key has no move,
    // and copying one per listed entry at every batch made loading quadratic).
    std::vector<std::vector<Place>> m_blocks;
    std::vector<Slot> m_order;   // in listing order
    SpareRoom<std::vector<Slot>> m_orderRoom;   // its next storage, made ahead
    SeenKeys m_keys;
    bool m_complete = false;
};

} // namespace vf
