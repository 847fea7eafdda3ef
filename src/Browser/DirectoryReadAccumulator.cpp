#include "Browser/DirectoryReadAccumulator.h"

#include "Browser/OffMain.h"
#include "Browser/SpliceIn.h"
#include "Platform/FileError.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

namespace vf {
namespace {

// Bytes [from, from + 8) of the key as a big-endian number, zero past its end: numbers of two
// keys compare like the keys or are equal. The comparison stops at a key's terminating zero, so
// the bytes here do too.
std::uint64_t keyWord(std::string_view bytes, std::size_t from)
{
    unsigned char word[8] = {};
    const std::size_t end = ::strnlen(bytes.data(), bytes.size());
    if (end > from)
        std::memcpy(word, bytes.data() + from, std::min<std::size_t>(8, end - from));
    std::uint64_t value = 0;
    for (const unsigned char byte : word)
        value = value << 8 | byte;
    return value;
}

// Entries per chunk of the work several threads share, and how many pool threads join in while
// the folder is still read.
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kHelpers = 3;

// Pool threads that join in the last batch's work: the read is over, so nothing else needs the
// processors, and everything still to do stands between the read and the whole list on screen.
std::size_t lastBatchHelpers()
{
    static const std::size_t helpers =
        std::max<std::size_t>(kHelpers, std::size_t(std::max(QThread::idealThreadCount(), 1)) - 1);
    return helpers;
}

// Sorts the batch's order stably in quarters side by side, then merges them: the sort of the last
// batch was a quarter of its preparation, on one thread. While the folder is still read the pool
// has no threads to spare for it (a million-file folder loaded more slowly so).
template<typename Before>
void sortInParallel(std::vector<std::uint32_t>& order, std::size_t helpers, const Before& before)
{
    constexpr std::size_t kParts = 4;
    const std::size_t count = order.size();
    if (count < 2 * kChunk || helpers == 0) {
        std::stable_sort(order.begin(), order.end(), before);
        return;
    }
    const std::size_t part = (count + kParts - 1) / kParts;
    const auto at = [&order, count](std::size_t i) { return order.begin() + std::ptrdiff_t(std::min(i, count)); };
    inParallel(count, part, std::min(helpers, kParts - 1), [&](std::size_t begin, std::size_t end) {
        std::stable_sort(at(begin), at(end), before);
    });
    // Each half's quarters are merged beside the other's, then the halves.
    inParallel(count, 2 * part, 1, [&](std::size_t begin, std::size_t end) {
        std::inplace_merge(at(begin), at(begin + part), at(end), before);
    });
    std::inplace_merge(order.begin(), at(2 * part), order.end(), before);
}

// A text held in two parts.
using Pieces = std::pair<std::string_view, std::string_view>;

bool sameText(const Pieces& a, const Pieces& b)
{
    if (a.first.size() + a.second.size() != b.first.size() + b.second.size())
        return false;
    if (a.first.size() == b.first.size())
        return a.first == b.first && a.second == b.second;
    const auto at = [](const Pieces& p, std::size_t n) {
        return n < p.first.size() ? p.first[n] : p.second[n - p.first.size()];
    };
    for (std::size_t n = 0; n < a.first.size() + a.second.size(); ++n) {
        if (at(a, n) != at(b, n))
            return false;
    }
    return true;
}

void copyTo(char* to, std::string_view text)
{
    if (!text.empty())
        std::memcpy(to, text.data(), text.size());
}

} // namespace

// What a read's blocks hold (name keys, their keys' bytes and hashes, and what a sort by date,
// size, kind or extension compares), in mappings of at least 8 MiB shared by the read's batches:
// each item is written once where it stays, where vectors and strings per batch zeroed all of it
// first and, for the entries, kept a flag beside each; the read lets go of it all in a few
// unmaps. A mapping never grows (the slots hold the name keys by address); what does not fit in
// the last one's room starts a new one.
// Prepares take room on several threads.
class DirectoryReadAccumulator::Room {
public:
    // Room for `count` items, not made yet; it lasts as long as this.
    template<class T>
    T* take(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        const std::size_t bytes = count * sizeof(T);
        std::lock_guard lock(m_mutex);
        std::size_t at = (m_used + alignof(T) - 1) / alignof(T) * alignof(T);
        if (m_mappings.empty() || m_mappings.back().capacity() * sizeof(Raw) < at + bytes) {
            MappedArray<Raw>& mapping = m_mappings.emplace_back();
            mapping.reserve(std::max(bytes, kBytes) / sizeof(Raw) + 1);
            at = 0;
        }
        m_used = at + bytes;
        // Not written here: the items are made where the room is, outside the lock.
        return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(m_mappings.back().data()) + at);
    }

    std::size_t mapped()
    {
        std::lock_guard lock(m_mutex);
        std::size_t bytes = 0;
        for (const MappedArray<Raw>& mapping : m_mappings)
            bytes += mapping.capacity() * sizeof(Raw);
        return bytes;
    }

private:
    struct Raw {
        alignas(std::max_align_t) std::byte bytes[alignof(std::max_align_t)];
    };
    static constexpr std::size_t kBytes = std::size_t(8) << 20;

    std::mutex m_mutex;
    std::deque<MappedArray<Raw>> m_mappings;
    std::size_t m_used = 0;   // bytes of the last mapping
};

struct DirectoryReadAccumulator::Named {
    NameKey name;   // the node's
    const Block* block = nullptr;
};

// What a batch's entries are compared by and their item keys, held apart from the entries: the
// GUI may change or drop the rows while later batches are merged. The entries' keys and paths are
// mostly their folder's part and the name, so the block holds those parts once and each entry's
// name once; an entry whose key or path does not read so keeps both whole. What an entry is
// compared by is read from here when two slots' first bits tie, not kept in a place per entry
// (its fresh pages cost more than making it).
struct DirectoryReadAccumulator::Block {
    struct Key {
        std::uint32_t begin = 0;   // in `bytes`
        std::uint32_t size = 0;
        bool whole = false;        // else it follows `keyHead`
        bool folder = false;       // of the entry, as the order has it
    };
    std::string keyHead;
    std::string pathHead;
    // The rest in the room, which the block keeps.
    std::shared_ptr<Room> room;
    std::string_view bytes;
    // As read; the places view the bytes above.
    std::span<Key> keys;
    std::span<std::size_t> hashes;
    // Dates or sizes for an order by one of them, text keys for one by kind or extension: empty
    // for the others.
    std::span<std::int64_t> integers;
    std::span<const QCollatorSortKey*> texts;
    // The text keys pointed at, one set per chunk (each made by one thread).
    std::vector<BrowserOrdering::TextKeys> textKeys;
    // Made a chunk of kChunk at a time, each chunk's flag set once all of its entries are made.
    Named* named = nullptr;
    std::vector<std::uint8_t> madeChunks;

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block()
    {
        for (std::size_t c = 0; c < madeChunks.size(); ++c) {
            if (!madeChunks[c])
                continue;
            for (std::size_t i = c * kChunk; i < std::min(keys.size(), (c + 1) * kChunk); ++i)
                named[i].~Named();
        }
    }

    // The entry's place, viewing what the block holds.
    Place place(const Named& entry) const
    {
        const std::size_t index = std::size_t(&entry - named);
        const Key& k = keys[index];
        Place place;
        place.name = &entry.name;
        place.text = texts.empty() ? nullptr : texts[index];
        place.integer = integers.empty() ? 0 : integers[index];
        place.folder = k.folder;
        if (k.whole) {
            // The path follows the key, up to the next entry's bytes.
            const std::size_t end = index + 1 < keys.size() ? keys[index + 1].begin : bytes.size();
            place.path = {bytes.substr(k.begin + k.size, end - k.begin - k.size), {}};
        } else {
            place.path = {pathHead, bytes.substr(k.begin, k.size)};
        }
        return place;
    }

    Pieces key(std::uint32_t index) const
    {
        const Key& k = keys[index];
        const std::string_view rest = bytes.substr(k.begin, k.size);
        return k.whole ? Pieces {rest, {}} : Pieces {keyHead, rest};
    }

    // FileError corrupt when one item key comes twice in the block. An open-addressed table of
    // key numbers by hash, at most half full: one probe per key where sorting them by hash took
    // a comparison per key and level.
    void checkRepeats() const
    {
        constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
        std::size_t size = 16;
        while (size < keys.size() * 2)
            size *= 2;
        std::vector<std::uint32_t> table(size, kFree);
        const std::size_t mask = size - 1;
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            std::size_t at = hashes[i] & mask;
            for (; table[at] != kFree; at = (at + 1) & mask) {
                const std::uint32_t other = table[at];
                if (hashes[other] == hashes[i] && sameText(key(other), key(i)))
                    throw FileError(FileError::Code::corrupt);
            }
            table[at] = i;
        }
    }
};

DirectoryReadAccumulator::Prepared::Prepared() = default;
DirectoryReadAccumulator::Prepared::Prepared(Prepared&&) noexcept = default;
DirectoryReadAccumulator::Prepared& DirectoryReadAccumulator::Prepared::operator=(Prepared&&) noexcept = default;
DirectoryReadAccumulator::Prepared::~Prepared() = default;

std::pair<const DirectoryReadAccumulator::Block*, std::uint32_t>
DirectoryReadAccumulator::SeenKeys::keyAt(std::uint32_t number) const
{
    const auto after = std::upper_bound(m_firsts.begin(), m_firsts.end(), number);
    const std::size_t block = std::size_t(after - m_firsts.begin()) - 1;
    return {m_blocks[block], number - m_firsts[block]};
}

bool DirectoryReadAccumulator::SeenKeys::contains(const Block& block, std::uint32_t index) const
{
    if (m_slots.empty())
        return false;
    const std::size_t hash = block.hashes[index];
    const std::uint32_t tag = tagOf(hash);
    const Pieces key = block.key(index);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask; m_slots[i].number != 0; i = (i + 1) & mask) {
        const Seen& seen = m_slots[i];
        if (seen.tag != tag)
            continue;
        const auto [other, at] = keyAt(seen.number - 1);
        if (other->hashes[at] == hash && sameText(other->key(at), key))
            return true;
    }
    return false;
}

void DirectoryReadAccumulator::SeenKeys::insert(std::size_t hash, std::uint32_t number)
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].number != 0)
        i = (i + 1) & mask;
    m_slots[i] = {tagOf(hash), number + 1};
}

void DirectoryReadAccumulator::SeenKeys::grow(std::size_t size)
{
    // Its pages written before are written again rather than let go of for fresh ones.
    m_slots.clear();
    m_slots.resize(size);
    // The blocks hold every key's whole hash: the keys go in again block by block.
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        const std::span<const std::size_t> hashes = m_blocks[b]->hashes;
        for (std::uint32_t index = 0; index < hashes.size(); ++index)
            insert(hashes[index], m_firsts[b] + index);
    }
}

void DirectoryReadAccumulator::SeenKeys::add(const Block& block)
{
    const std::size_t count = block.keys.size();
    // Numbers stay below the one that marks a free slot once one is added.
    if (m_count + count >= std::numeric_limits<std::uint32_t>::max())
        throw FileError(FileError::Code::tooLarge);
    // At most half full, so a probe ends soon.
    std::size_t size = std::max<std::size_t>(64, m_slots.size());
    while ((m_count + count) * 2 > size)
        size *= 2;
    if (size != m_slots.size())
        grow(size);
    const std::uint32_t first = std::uint32_t(m_count);
    for (std::uint32_t index = 0; index < count; ++index)
        insert(block.hashes[index], first + index);
    m_blocks.push_back(&block);
    m_firsts.push_back(first);
    m_count += count;
}

DirectoryReadAccumulator::Slot DirectoryReadAccumulator::slotOf(const Named& named, bool folder, std::int64_t integer,
                                                               const BrowserOrdering::Snapshot& sortedBy)
{
    Slot slot;
    slot.named = &named;
    const SortKey key = sortedBy.choice.key;
    const std::uint64_t after = sortedBy.foldersFirst && !folder ? 1 : 0;
    if (key == SortKey::modified || key == SortKey::created || key == SortKey::added || key == SortKey::size) {
        // One bit for the folders that come first, the value (turned over for a descending
        // order), then the name key's first bytes: ties on the value go by name, ascending.
        std::uint64_t value = std::uint64_t(integer) ^ (std::uint64_t(1) << 63);
        if (!sortedBy.choice.ascending)
            value = ~value;
        slot.high = after << 63 | value >> 1;
        slot.low = (value & 1) << 63 | keyWord(named.name.bytes(), 0) >> 1;
        return slot;
    }
    // Kinds and extensions have no prefix that stands for the order; they compare in full.
    if (key != SortKey::name)
        return slot;
    // One bit for the folders that come first, then the name key's first 15 bytes, turned over
    // for a descending order (folders still first, as the rule has them).
    const std::string_view bytes = named.name.bytes();
    std::uint64_t high = keyWord(bytes, 0) >> 8;   // 7 bytes
    std::uint64_t low = keyWord(bytes, 7);
    if (!sortedBy.choice.ascending) {
        high = ~high & ((std::uint64_t(1) << 56) - 1);
        low = ~low;
    }
    slot.high = after << 63 | high << 7;
    slot.low = low;
    return slot;
}

bool DirectoryReadAccumulator::isBefore(const Slot& a, const Slot& b, const BrowserOrdering::Snapshot& sortedBy)
{
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    // Equal first bits are the same side of the folders and, for an order by a date or size, the
    // same value: the names decide when they differ, as the order's rule has it (by date or size
    // the tie-break goes by name ascending whatever the direction). Most names of a big folder
    // share their first bytes with their neighbours ("file834..."), and making both places for
    // the rule was most of what merging a batch cost.
    const SortKey key = sortedBy.choice.key;
    if (key == SortKey::name || key == SortKey::modified || key == SortKey::created || key == SortKey::added
        || key == SortKey::size) {
        const int byName = a.named->name.compare(b.named->name);
        if (byName != 0)
            return key == SortKey::name && !sortedBy.choice.ascending ? byName > 0 : byName < 0;
    }
    return BrowserOrdering::isBefore(a.named->block->place(*a.named), b.named->block->place(*b.named), sortedBy);
}

std::size_t DirectoryReadAccumulator::spotOf(const MappedArray<Slot>& run, const Slot& slot, std::size_t from) const
{
    const std::size_t end = run.size();
    // Every slot in [from, low) comes no later than `slot`; `high` is the end or one it comes before.
    std::size_t low = from;
    std::size_t high = end;
    for (std::size_t step = 1;; step *= 2) {
        const std::size_t probe = low + step - 1;
        if (probe >= end)
            break;
        if (isBefore(slot, run[probe], m_sortedBy)) {
            high = probe;
            break;
        }
        low = probe + 1;
    }
    const auto before = [this](const Slot& a, const Slot& b) { return isBefore(a, b, m_sortedBy); };
    return std::size_t(
        std::upper_bound(run.begin() + std::ptrdiff_t(low), run.begin() + std::ptrdiff_t(high), slot, before)
        - run.begin());
}

void DirectoryReadAccumulator::addRun(const std::vector<Slot>& sorted, const std::vector<int>& sidePositions)
{
    // The side run is merged once it holds this share of the main one: fewer merges would
    // make the side run's own moves and searches cost more than the merges they save.
    constexpr std::size_t kMainToSide = 8;
    if (sorted.empty())
        return;
    m_listed += sorted.size();
    if (m_runs.size() == 2) {
        spliceIn(m_runs.back(), sidePositions, sorted);
    } else {
        MappedArray<Slot> run;
        if (m_spareRun.capacity() >= sorted.size())
            run = std::exchange(m_spareRun, {});
        run.clear();
        run.resize(sorted.size());
        std::memcpy(static_cast<void*>(run.data()), static_cast<const void*>(sorted.data()),
                    sorted.size() * sizeof(Slot));
        m_runs.push_back(std::move(run));
    }
    if (m_runs.size() == 2 && m_runs.back().size() * kMainToSide >= m_runs.front().size())
        mergeNewestRuns();
}

void DirectoryReadAccumulator::mergeNewestRuns()
{
    MappedArray<Slot> newer = std::move(m_runs.back());
    m_runs.pop_back();
    MappedArray<Slot>& older = m_runs.back();
    // Merged from the back into the older run's own storage, grown in place: a merge into fresh
    // storage wrote every slot to pages first touched (a fault each), merge after merge.
    std::size_t from = older.size();
    std::size_t taken = newer.size();
    older.resize(from + taken);
    Slot* to = older.data() + from + taken;
    // Of slots that tie, the older run's stay first.
    while (taken > 0) {
        if (from > 0 && isBefore(newer[taken - 1], older[from - 1], m_sortedBy))
            *--to = older[--from];
        else
            *--to = newer[--taken];
    }
    // The newer run's storage serves the next side run.
    if (newer.capacity() > m_spareRun.capacity())
        std::swap(newer, m_spareRun);
    m_spareRun.clear();
    if (newer.capacity() > 0)
        releaseOffMain(std::move(newer));
}

char* DirectoryReadAccumulator::layOut(Block& block, std::size_t count) const
{
    std::size_t total = 0;
    for (Block::Key& held : block.keys)
        total += std::exchange(held.begin, std::uint32_t(total));
    char* bytes = m_room->take<char>(total);
    block.bytes = std::string_view(bytes, total);
    block.named = m_room->take<Named>(count);
    const SortKey sortKey = m_sortedBy.choice.key;
    if (sortKey == SortKey::modified || sortKey == SortKey::created || sortKey == SortKey::added
        || sortKey == SortKey::size)
        block.integers = {m_room->take<std::int64_t>(count), count};
    if (sortKey == SortKey::kind || sortKey == SortKey::fileExtension) {
        block.texts = {m_room->take<const QCollatorSortKey*>(count), count};
        block.textKeys.resize((count + kChunk - 1) / kChunk);
    }
    block.madeChunks.resize((count + kChunk - 1) / kChunk);
    return bytes;
}

void DirectoryReadAccumulator::fill(Block& block, std::vector<FileEntry>& entries, FileNodes& nodes,
                                    std::vector<Slot>& slots, std::size_t helpers) const
{
    const std::size_t count = entries.size();
    if (count > 0) {
        const FileEntry::PathPieces pieces = entries.front().pathPieces();
        const std::string key = entries.front().locationKey();
        if (key.ends_with(pieces.tail)) {
            block.pathHead = pieces.head;
            block.keyHead = key.substr(0, key.size() - pieces.tail.size());
        }
    }
    block.room = m_room;
    // Every key and hash is written below before it is read.
    block.keys = {m_room->take<Block::Key>(count), count};
    block.hashes = {m_room->take<std::size_t>(count), count};
    slots = spareSlots();
    // First each key's hash and how many bytes it needs (kept in `begin` until the bytes are laid
    // out); a key is made once more only when it is held whole.
    inParallel(count, kChunk, helpers, [&block, &entries](std::size_t begin, std::size_t end) {
        // The usual key is put together in the chunk's own string: no key made and freed per entry.
        std::string usualKey;
        for (std::size_t i = begin; i < end; ++i) {
            const FileEntry::PathPieces path = entries[i].pathPieces();
            Block::Key& held = block.keys[i];
            if (path.head == block.pathHead) {
                usualKey.assign(block.keyHead).append(path.tail);
                if (entries[i].hasLocationKey(usualKey)) {
                    block.hashes[i] = ListingUpdate::keyHash(usualKey);
                    held.whole = false;
                    held.size = std::uint32_t(path.tail.size());
                    held.begin = std::uint32_t(path.tail.size());
                    continue;
                }
            }
            const std::string key = entries[i].locationKey();
            block.hashes[i] = ListingUpdate::keyHash(key);
            held.whole = true;
            held.size = std::uint32_t(key.size());
            held.begin = std::uint32_t(key.size() + path.head.size() + path.tail.size());
        }
    });
    char* bytes = layOut(block, count);
    nodes.resize(count);
    slots.resize(count);
    // Then the bytes, name keys and nodes: what outlives the read is made here, one entry's after
    // the other's, and nothing made between them is freed before the read ends.
    const auto make = [this, &block, bytes, &entries, &nodes, &slots](std::size_t begin, std::size_t end) {
        // A chunk's own: kinds and extensions repeat within it. The block keeps them when its
        // entries point at them.
        BrowserOrdering::TextKeys ownTexts;
        BrowserOrdering::TextKeys& texts = block.textKeys.empty() ? ownTexts : block.textKeys[begin / kChunk];
        std::size_t made = begin;
        // A failure lets go of what the chunk made; the chunks made before are the block's.
        auto unmake = qScopeGuard([&block, begin, &made] {
            for (std::size_t i = begin; i < made; ++i)
                block.named[i].~Named();
        });
        for (std::size_t i = begin; i < end; ++i) {
            FileEntry& entry = entries[i];
            Block::Key& held = block.keys[i];
            char* at = bytes + held.begin;
            const FileEntry::PathPieces pieces = entry.pathPieces();
            if (held.whole) {
                const std::string key = entry.locationKey();
                copyTo(at, key);
                char* pathAt = at + key.size();
                copyTo(pathAt, pieces.head);
                copyTo(pathAt + pieces.head.size(), pieces.tail);
            } else {
                copyTo(at, pieces.tail);
            }
            // The entry and its key go into the node once, after the place read them.
            NameKey nameKey = BrowserOrdering::nameKeyOf(entry);
            const Named& named = *::new (static_cast<void*>(block.named + i)) Named {nameKey, &block};
            ++made;
            const Place place = BrowserOrdering::placeOf(entry, named.name, m_sortedBy, texts);
            held.folder = place.folder;
            if (!block.integers.empty())
                block.integers[i] = place.integer;
            if (!block.texts.empty())
                block.texts[i] = place.text;
            slots[i] = slotOf(named, place.folder, place.integer, m_sortedBy);
            nodes[i] = std::make_shared<FileNode>(std::move(entry), std::move(nameKey));
        }
        unmake.dismiss();
        block.madeChunks[begin / kChunk] = 1;
    };
    inParallel(count, kChunk, helpers, make);
}

std::vector<DirectoryReadAccumulator::Slot> DirectoryReadAccumulator::spareSlots() const
{
    std::lock_guard lock(m_spareMutex);
    if (m_spareSlots.empty())
        return {};
    std::vector<Slot> slots = std::move(m_spareSlots.back());
    m_spareSlots.pop_back();
    return slots;
}

void DirectoryReadAccumulator::keepSpare(std::vector<Slot> slots)
{
    // As many as batches are prepared beside a commit.
    constexpr std::size_t kKept = 2;
    slots.clear();
    std::lock_guard lock(m_spareMutex);
    if (m_spareSlots.size() < kKept)
        m_spareSlots.push_back(std::move(slots));
    else
        releaseOffMain(std::move(slots));
}

DirectoryReadAccumulator::DirectoryReadAccumulator(BrowserOrdering::Snapshot sortedBy)
    : m_sortedBy(sortedBy)
    , m_room(std::make_shared<Room>())
{
}

DirectoryReadAccumulator::~DirectoryReadAccumulator() = default;

std::size_t DirectoryReadAccumulator::roomMapped() const
{
    return m_room->mapped();
}

ListingUpdate DirectoryReadAccumulator::append(DirectoryLoader::Batch batch, const CancelToken& token)
{
    return commit(prepare(std::move(batch), token), token);
}

DirectoryReadAccumulator::Prepared DirectoryReadAccumulator::prepare(DirectoryLoader::Batch batch,
                                                                     const CancelToken& token) const
{
    token.throwIfCancelled();
    const std::size_t count = batch.entries.size();
    Prepared prepared;
    prepared.folder = std::move(batch.folder);
    prepared.complete = batch.complete;
    prepared.block = std::make_unique<Block>();
    const std::size_t helpers = batch.complete ? lastBatchHelpers() : kHelpers;
    fill(*prepared.block, batch.entries, prepared.nodes, prepared.sorted, helpers);
    // A repeated item fails the whole read; it is never skipped.
    prepared.block->checkRepeats();
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    sortInParallel(order, batch.complete ? helpers : 0, [this, &prepared](std::uint32_t a, std::uint32_t b) {
        return isBefore(prepared.sorted[a], prepared.sorted[b], m_sortedBy);
    });
    prepared.hashes.reserve(count);
    for (const std::uint32_t i : order)
        prepared.hashes.push_back(prepared.block->hashes[i]);
    // The slots and nodes move into the order along its cycles, in place: no second array of
    // either is made (and first touched) per batch.
    for (std::uint32_t first = 0; first < count; ++first) {
        if (order[first] == first)
            continue;
        const Slot slot = prepared.sorted[first];
        std::shared_ptr<FileNode> node = std::move(prepared.nodes[first]);
        for (std::uint32_t at = first;;) {
            const std::uint32_t from = std::exchange(order[at], at);
            if (from == first) {
                prepared.sorted[at] = slot;
                prepared.nodes[at] = std::move(node);
                break;
            }
            prepared.sorted[at] = prepared.sorted[from];
            prepared.nodes[at] = std::move(prepared.nodes[from]);
            at = from;
        }
    }
    token.throwIfCancelled();
    return prepared;
}

ListingUpdate DirectoryReadAccumulator::commit(Prepared batch, const CancelToken& token)
{
    std::lock_guard lock(m_mutex);
    token.throwIfCancelled();
    if (m_complete)
        throw FileError(FileError::Code::corrupt);
    if (m_folder && !(*m_folder == batch.folder))
        throw FileError(FileError::Code::corrupt);
    // Checked against the keys listed before, which only this call changes, after. One probe per
    // key: on one thread, so the pool stays free for the batches prepared meanwhile.
    const Block& block = *batch.block;
    for (std::uint32_t i = 0; i < block.keys.size(); ++i) {
        if (m_keys.contains(block, i))
            throw FileError(FileError::Code::corrupt);
    }
    // Each new entry goes after the listed ones it does not come strictly before, so earlier
    // batches win ties; the batch is sorted, so the spots only grow.
    // The batch's entries are searched for in chunks side by side, each from where its first one
    // goes: the searches through a long run wait on memory, not on the processor.
    constexpr std::size_t kSearchChunk = 1024;
    const std::size_t added = batch.sorted.size();
    std::vector<int> positions(added);
    std::vector<int> sidePositions(m_runs.size() == 2 ? added : 0);
    inParallel(added, kSearchChunk, kHelpers, [&](std::size_t begin, std::size_t end) {
        std::size_t from[2] = {0, 0};
        for (std::size_t i = begin; i < end; ++i) {
            std::size_t place = 0;
            for (std::size_t r = 0; r < m_runs.size(); ++r) {
                from[r] = spotOf(m_runs[r], batch.sorted[i], from[r]);
                place += from[r];
            }
            positions[i] = int(place + i);
            if (!sidePositions.empty())
                sidePositions[i] = int(from[1] + i);
        }
    });
    token.throwIfCancelled();

    const std::size_t count = m_listed + batch.sorted.size();
    m_folder = batch.folder;
    m_complete = batch.complete;
    if (m_complete) {
        // Nothing more comes, so the order and the keys are not brought up to date, and what the
        // read held (a place per entry) is let go of on the pool: at a million entries that took
        // longer than the rest of the last batch's merge, and the update waited for it.
        Held held {std::exchange(m_runs, {}), std::exchange(m_spareRun, {}), std::exchange(m_keys, {}),
                   std::exchange(m_blocks, {}), {}, std::exchange(m_facts, {})};
        m_listed = 0;
        held.blocks.push_back(std::move(batch.block));
        {
            std::lock_guard spareLock(m_spareMutex);
            held.slots = std::exchange(m_spareSlots, {});
        }
        held.slots.push_back(std::move(batch.sorted));
        releaseOffMain(std::move(held));
    } else {
        m_blocks.reserve(m_blocks.size() + 1);
        addRun(batch.sorted, sidePositions);
        m_blocks.push_back(std::move(batch.block));
        m_keys.add(*m_blocks.back());
        keepSpare(std::move(batch.sorted));
    }

    ListingUpdate update;
    update.folder = std::move(batch.folder);
    update.positions = std::move(positions);
    update.keyHashes = std::move(batch.hashes);
    update.isBatch = true;
    update.count = count;
    update.nodes = std::move(batch.nodes);
    return update;
}

bool DirectoryReadAccumulator::reorder(std::shared_ptr<const BrowserOrdering::Prepared> facts,
                                       const std::vector<std::size_t>& order)
{
    std::lock_guard lock(m_mutex);
    const std::size_t count = m_listed;
    if (m_complete || !facts || BrowserOrdering::countOf(*facts) != count || order.size() != count)
        return false;
    // The listing order whole, as one run.
    while (m_runs.size() > 1)
        mergeNewestRuns();
    const MappedArray<Slot> none;
    const MappedArray<Slot>& listed = m_runs.empty() ? none : m_runs.front();
    const BrowserOrdering::Snapshot sortedBy = BrowserOrdering::snapshotOf(*facts);
    const SortKey key = sortedBy.choice.key;
    const bool integers = key == SortKey::modified || key == SortKey::created || key == SortKey::added
                          || key == SortKey::size;
    const bool texts = key == SortKey::kind || key == SortKey::fileExtension;
    // The blocks' entries are compared by what the facts hold for them from now on.
    for (const auto& block : m_blocks) {
        const std::size_t size = block->keys.size();
        if (integers && block->integers.empty())
            block->integers = {m_room->take<std::int64_t>(size), size};
        if (texts && block->texts.empty())
            block->texts = {m_room->take<const QCollatorSortKey*>(size), size};
    }
    std::size_t at = 0;
    BrowserOrdering::forEachPlace(*facts, [integers, texts, &at, &listed](const Place& place) {
        const Named& named = *listed[at++].named;
        // Every block is one of m_blocks, which this owns and may change.
        Block& block = const_cast<Block&>(*named.block);
        const std::size_t index = std::size_t(&named - block.named);
        if (integers)
            block.integers[index] = place.integer;
        if (texts)
            block.texts[index] = place.text;
        block.keys[index].folder = place.folder;
    });
    MappedArray<Slot> reordered;
    reordered.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Named& named = *listed[order[i]].named;
        const Block& block = *named.block;
        const std::size_t index = std::size_t(&named - block.named);
        reordered[i] = slotOf(named, block.keys[index].folder, integers ? block.integers[index] : 0, sortedBy);
    }
    m_runs.clear();
    if (count > 0)
        m_runs.push_back(std::move(reordered));
    m_sortedBy = sortedBy;
    m_facts = std::move(facts);
    return true;
}

void DirectoryReadAccumulator::finish() const
{
    std::lock_guard lock(m_mutex);
    if (!m_complete || !m_folder)
        throw FileError(FileError::Code::corrupt);
}

} // namespace vf
