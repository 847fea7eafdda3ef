#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/ListingUpdate.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Cancel.h"
#include "Support/MappedArray.h"

#include <cstdint>
#include <memory>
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
// once, and handed on with the places they take among those before. A batch is merged in two
// steps: prepare() needs nothing of the batches before, so the next batches are prepared while
// one is committed; commit() takes prepared batches one at a time, in the order read. Callable
// from any thread.
class DirectoryReadAccumulator {
private:
    using Place = BrowserOrdering::Place;
    // One batch's entries as compared and their item keys, made once on the heap and never
    // moved: the slots and the seen keys hold it by address.
    struct Block;
    // An entry's name key and its block: the rest of what it is compared by is read from there.
    struct Named;
    // A place in the order with the first bits of what it is sorted by: two slots whose bits
    // differ compare without reading their keys, so a search through the order stays in one
    // array instead of following a pointer chain per step.
    struct Slot {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        const Named* named = nullptr;
    };
    // Where the blocks' places, keys and hashes are made: big mappings shared by the read.
    class Room;

public:
    // A batch keyed, sorted and made into outline nodes, not merged yet.
    struct Prepared;

    explicit DirectoryReadAccumulator(BrowserOrdering::Snapshot sortedBy);
    ~DirectoryReadAccumulator();

    // Merges the batch and returns what it adds: its entries in order, as outline nodes with
    // their name keys, and their positions. Throws Cancelled when the token is cancelled (the
    // state is then as before the batch) and FileError corrupt for a batch after the complete
    // one, a batch of another folder or an item key seen before.
    ListingUpdate append(DirectoryLoader::Batch batch, const CancelToken& token);
    // The first step of append(): touches nothing the batches before left, so it may run beside
    // other prepares and a commit. Throws Cancelled, and FileError corrupt for an item key that
    // comes twice in the batch.
    Prepared prepare(DirectoryLoader::Batch batch, const CancelToken& token) const;
    // The second step, for prepared batches in the order they were read.
    ListingUpdate commit(Prepared batch, const CancelToken& token);
    // FileError corrupt unless the complete batch came.
    void finish() const;
    // The bytes mapped for what the batches merged so far are compared by.
    std::size_t roomMapped() const;
    // Takes what was merged so far into another order, for the batches still to come: `facts`
    // prepares that order for the same entries in their listing order, and `order` is their
    // positions in it (BrowserOrdering::orderOf). Only between batches: no prepare or commit
    // runs beside it. False, with nothing changed, once the complete batch came or when the
    // facts are of another number of entries.
    bool reorder(std::shared_ptr<const BrowserOrdering::Prepared> facts, const std::vector<std::size_t>& order);

private:
    // The item keys listed so far: an open-addressed table of each key's number in the order
    // added and part of its hash; the key and the rest of its hash are read from its block. No
    // node or string per key, 8 bytes a slot (its fresh pages were a good part of a big merge's
    // time), and a batch is checked against it without changing it (by several threads at once).
    class SeenKeys {
    public:
        bool contains(const Block& block, std::uint32_t index) const;
        // Adds every key of the block; none may be in the table yet. FileError tooLarge past
        // 2^32 - 2 keys.
        void add(const Block& block);

    private:
        struct Seen {
            std::uint32_t tag = 0;      // the hash's high half
            std::uint32_t number = 0;   // the key's number + 1 (0: free)
        };
        static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }
        // The block of the key with this number, and the key's index in it.
        std::pair<const Block*, std::uint32_t> keyAt(std::uint32_t number) const;
        void insert(std::size_t hash, std::uint32_t number);
        // Puts every key into a new table of `size` slots (a power of two).
        void grow(std::size_t size);

        std::vector<const Block*> m_blocks;
        std::vector<std::uint32_t> m_firsts;   // the number of each block's first key
        // Grown in place: the keys go in again from the blocks, so the old slots are not needed.
        MappedArray<Seen> m_slots;
        std::size_t m_count = 0;
    };

    // `integer` is what an order by a date or size compares.
    static Slot slotOf(const Named& named, bool folder, std::int64_t integer,
                       const BrowserOrdering::Snapshot& sortedBy);
    static bool isBefore(const Slot& a, const Slot& b, const BrowserOrdering::Snapshot& sortedBy);
    // The first slot of the run from `from` on that `slot` comes strictly before, found by
    // galloping: the new entries come in order, so each search starts where the one before ended.
    std::size_t spotOf(const MappedArray<Slot>& run, const Slot& slot, std::size_t from) const;
    // Adds the sorted slots of a batch, at these positions among the side run's once they are in,
    // and merges the side run into the main one when it is due.
    void addRun(const std::vector<Slot>& sorted, const std::vector<int>& sidePositions);
    // Merges the newest run into the one before; on ties the older comes first, as listed.
    void mergeNewestRuns();
    // Makes the block's keys and places, and the batch's nodes, by several threads.
    void fill(Block& block, std::vector<FileEntry>& entries, FileNodes& nodes, std::vector<Slot>& slots,
              std::size_t helpers) const;
    // Takes the block's arrays from the read's room, once each key's size is known; gives its bytes.
    char* layOut(Block& block, std::size_t count) const;
    // A batch's slots are spent once merged: their storage goes to a batch prepared later, whose
    // pages are then written before (fresh ones cost more than the sort that fills them).
    std::vector<Slot> spareSlots() const;
    void keepSpare(std::vector<Slot> slots);

    mutable std::mutex m_mutex;
    // Changed only by reorder(), between batches.
    BrowserOrdering::Snapshot m_sortedBy;
    // The text keys of an order taken since are the facts'.
    std::shared_ptr<const BrowserOrdering::Prepared> m_facts;
    const std::shared_ptr<Room> m_room;
    std::optional<URL> m_folder;
    // One block per batch: merging a batch moves slots only (a sort key has no move, and copying
    // one per listed entry at every batch made loading quadratic).
    std::vector<std::unique_ptr<Block>> m_blocks;
    // The listed slots as at most two sorted runs that together are the listing order: the
    // main one, and beside it the batches since it was last merged, each taken into the side run
    // in place. A new entry's place counts the slots not after it in both. The side run is merged
    // into the main one once it holds an eighth of it, so a slot moves a bounded number of times:
    // one sorted array taking every batch in place moved every slot after the batch's first entry
    // at each batch (13 GB for 3,000,000 entries), and the read waited on it for seconds; a run
    // per batch merged as a binary counter adds needed a search in each of a dozen runs per entry.
    std::vector<MappedArray<Slot>> m_runs;
    // The side run's storage once it was merged, for the next side run (its pages are ours).
    MappedArray<Slot> m_spareRun;
    std::size_t m_listed = 0;   // slots in all runs
    SeenKeys m_keys;
    bool m_complete = false;
    mutable std::mutex m_spareMutex;
    mutable std::vector<std::vector<Slot>> m_spareSlots;

    // What a read holds until its last batch.
    struct Held {
        std::vector<MappedArray<Slot>> runs;
        MappedArray<Slot> spareRun;
        SeenKeys keys;
        std::vector<std::unique_ptr<Block>> blocks;
        std::vector<std::vector<Slot>> slots;
        std::shared_ptr<const BrowserOrdering::Prepared> facts;
    };
};

struct DirectoryReadAccumulator::Prepared {
    URL folder;
    bool complete = false;
    std::unique_ptr<Block> block;
    // In the order of the snapshot.
    std::vector<Slot> sorted;
    std::vector<std::size_t> hashes;
    FileNodes nodes;

    Prepared();
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;
    ~Prepared();
};

} // namespace vf
