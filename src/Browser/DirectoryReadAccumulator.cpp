#include "Browser/DirectoryReadAccumulator.h"

#include "Browser/OffMain.h"
#include "Browser/SpliceIn.h"
#include "Platform/FileError.h"

// A sort key's bytes are only in its private part; they give the first bits of each slot.
#include <QtCore/private/qcollator_p.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>

namespace vf {
namespace {

// The bytes QCollatorSortKey::compare compares (lexicographically, a shorter key first).
struct KeyBytes : QCollatorSortKey {
    static QByteArrayView of(const QCollatorSortKey& key)
    {
        const auto& d = key.*(&KeyBytes::d);
        return QByteArrayView(d->m_key);
    }
};

// Bytes [from, from + 8) of the key as a big-endian number, zero past its end: numbers of two
// keys compare like the keys or are equal. The comparison stops at a key's terminating zero, so
// the bytes here do too.
std::uint64_t keyWord(QByteArrayView bytes, qsizetype from)
{
    unsigned char word[8] = {};
    const qsizetype end = qsizetype(::strnlen(bytes.data(), std::size_t(bytes.size())));
    if (end > from)
        std::memcpy(word, bytes.data() + from, std::size_t(std::min<qsizetype>(8, end - from)));
    std::uint64_t value = 0;
    for (const unsigned char byte : word)
        value = value << 8 | byte;
    return value;
}

// Entries per chunk of the work several threads share, and how many pool threads join in.
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kHelpers = 3;

} // namespace

bool DirectoryReadAccumulator::SeenKeys::contains(std::string_view key, std::size_t hash) const
{
    if (m_slots.empty())
        return false;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask; m_slots[i].second != 0; i = (i + 1) & mask) {
        if (m_slots[i].first == hash && holds(m_slots[i].second - 1, key))
            return true;
    }
    return false;
}

std::string_view DirectoryReadAccumulator::SeenKeys::key(std::uint32_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
}

bool DirectoryReadAccumulator::SeenKeys::holds(std::uint32_t index, std::string_view key) const
{
    const std::string_view held = this->key(index);
    if (held.empty())
        return false;
    if (held.front() == kWhole)
        return held.substr(1) == key;
    return key.size() == m_folder.size() + held.size() - 1 && key.starts_with(m_folder)
           && key.substr(m_folder.size()) == held.substr(1);
}

void DirectoryReadAccumulator::SeenKeys::add(std::string_view key, std::size_t hash)
{
    if (m_ends.empty()) {
        const std::size_t slash = key.rfind('/');
        m_folder = slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash + 1));
    }
    // At most half full, so a probe ends soon.
    if ((m_ends.size() + 1) * 2 > m_slots.size()) {
        std::vector<std::pair<std::size_t, std::uint32_t>> slots(std::max<std::size_t>(64, m_slots.size() * 2));
        const std::size_t mask = slots.size() - 1;
        for (const auto& slot : m_slots) {
            if (slot.second == 0)
                continue;
            std::size_t i = slot.first & mask;
            while (slots[i].second != 0)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots = std::move(slots);
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].second != 0)
        i = (i + 1) & mask;
    if (!m_folder.empty() && key.starts_with(m_folder)) {
        m_bytes.push_back(kRest);
        m_bytes.append(key.substr(m_folder.size()));
    } else {
        m_bytes.push_back(kWhole);
        m_bytes.append(key);
    }
    m_ends.push_back(m_bytes.size());
    m_slots[i] = {hash, std::uint32_t(m_ends.size())};
}

void DirectoryReadAccumulator::SeenKeys::clear()
{
    std::string().swap(m_folder);
    std::string().swap(m_bytes);
    std::vector<std::size_t>().swap(m_ends);
    std::vector<std::pair<std::size_t, std::uint32_t>>().swap(m_slots);
}

DirectoryReadAccumulator::Slot DirectoryReadAccumulator::slotOf(const Place& place) const
{
    Slot slot;
    slot.place = &place;
    // Only a sort by name has a prefix that stands for the order; other orders compare in full.
    if (m_sortedBy.choice.key != SortKey::name)
        return slot;
    // One bit for the folders that come first, then the name key's first 15 bytes, turned over
    // for a descending order (folders still first, as the rule has them).
    const QByteArrayView bytes = KeyBytes::of(place.name);
    std::uint64_t high = keyWord(bytes, 0) >> 8;   // 7 bytes
    std::uint64_t low = keyWord(bytes, 7);
    if (!m_sortedBy.choice.ascending) {
        high = ~high & ((std::uint64_t(1) << 56) - 1);
        low = ~low;
    }
    const std::uint64_t after = m_sortedBy.foldersFirst && !place.folder ? 1 : 0;
    slot.high = after << 63 | high << 7;
    slot.low = low;
    return slot;
}

bool DirectoryReadAccumulator::isBefore(const Slot& a, const Slot& b) const
{
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return BrowserOrdering::isBefore(*a.place, *b.place, m_sortedBy);
}

std::size_t DirectoryReadAccumulator::spotOf(const Slot& slot, std::size_t from) const
{
    const std::size_t end = m_order.size();
    // Every slot in [from, low) comes no later than `slot`; `high` is the end or one it comes before.
    std::size_t low = from;
    std::size_t high = end;
    for (std::size_t step = 1;; step *= 2) {
        const std::size_t probe = low + step - 1;
        if (probe >= end)
            break;
        if (isBefore(slot, m_order[probe])) {
            high = probe;
            break;
        }
        low = probe + 1;
    }
    const auto before = [this](const Slot& a, const Slot& b) { return isBefore(a, b); };
    return std::size_t(std::upper_bound(m_order.begin() + std::ptrdiff_t(low), m_order.begin() + std::ptrdiff_t(high),
                                        slot, before)
                       - m_order.begin());
}

void DirectoryReadAccumulator::checkRepeats(const std::vector<std::pair<std::string, std::size_t>>& keys)
{
    std::vector<std::uint32_t> byHash(keys.size());
    std::iota(byHash.begin(), byHash.end(), 0u);
    std::sort(byHash.begin(), byHash.end(), [&keys](std::uint32_t a, std::uint32_t b) {
        return keys[a].second != keys[b].second ? keys[a].second < keys[b].second : keys[a].first < keys[b].first;
    });
    for (std::size_t i = 1; i < byHash.size(); ++i) {
        if (keys[byHash[i]] == keys[byHash[i - 1]])
            throw FileError(FileError::Code::corrupt);
    }
}

ListingUpdate DirectoryReadAccumulator::append(DirectoryLoader::Batch batch, const CancelToken& token)
{
    std::lock_guard lock(m_mutex);
    token.throwIfCancelled();
    if (m_complete)
        throw FileError(FileError::Code::corrupt);
    if (m_folder && !(*m_folder == batch.folder))
        throw FileError(FileError::Code::corrupt);
    // Item keys and collation keys are most of a batch's cost: several threads make them, and
    // check the item keys against those listed (which only this call changes, after).
    std::vector<std::pair<std::string, std::size_t>> keys(batch.entries.size());
    std::vector<std::optional<QCollatorSortKey>> nameKeys(batch.entries.size());
    std::atomic<bool> listedBefore = false;
    const auto make = [this, &batch, &keys, &nameKeys, &listedBefore](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            keys[i].first = batch.entries[i].locationKey();
            keys[i].second = ListingUpdate::keyHash(keys[i].first);
            if (m_keys.contains(keys[i].first, keys[i].second))
                listedBefore = true;
            nameKeys[i].emplace(BrowserOrdering::nameKeyOf(batch.entries[i]));
        }
    };
    inParallel(batch.entries.size(), kChunk, kHelpers, make);
    // A repeated item fails the whole read; it is never skipped.
    if (listedBefore)
        throw FileError(FileError::Code::corrupt);
    checkRepeats(keys);
    std::vector<KeyedEntry> keyed;
    keyed.reserve(batch.entries.size());
    for (std::size_t i = 0; i < batch.entries.size(); ++i)
        keyed.push_back(KeyedEntry {std::move(batch.entries[i]), *nameKeys[i]});
    nameKeys.clear();
    // The batch's places stay in the order read; the slots are sorted, and the entries with them.
    std::vector<Place> places;
    places.reserve(keyed.size());
    for (const KeyedEntry& entry : keyed)
        places.push_back(BrowserOrdering::placeOf(entry, m_sortedBy, m_texts));
    std::vector<Slot> slots;
    slots.reserve(places.size());
    for (const Place& place : places)
        slots.push_back(slotOf(place));
    std::vector<std::uint32_t> order(slots.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this, &slots](std::uint32_t a, std::uint32_t b) { return isBefore(slots[a], slots[b]); });
    std::vector<KeyedEntry> added;
    added.reserve(keyed.size());
    std::vector<Slot> sorted;
    sorted.reserve(slots.size());
    std::vector<std::size_t> hashes;
    hashes.reserve(slots.size());
    for (const std::uint32_t i : order) {
        added.push_back(std::move(keyed[i]));
        sorted.push_back(slots[i]);
        hashes.push_back(keys[i].second);
    }
    // Each new entry goes after the listed ones it does not come strictly before, so earlier
    // batches win ties; the batch is sorted, so the spots only grow.
    std::vector<int> positions;
    positions.reserve(sorted.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        from = spotOf(sorted[i], from);
        positions.push_back(int(from + i));
    }
    token.throwIfCancelled();

    m_blocks.reserve(m_blocks.size() + 1);
    spliceIn(m_order, positions, sorted, m_orderRoom);
    if (!places.empty())
        m_blocks.push_back(std::move(places));   // a vector's move keeps its elements where they are
    for (const auto& [key, hash] : keys)
        m_keys.add(key, hash);
    m_folder = batch.folder;
    m_complete = batch.complete;

    const std::size_t count = m_order.size();
    if (m_complete) {
        // Nothing more comes: let go of the places and keys here, away from the main thread.
        std::vector<Slot>().swap(m_order);
        m_orderRoom.drop();
        std::vector<std::vector<Place>>().swap(m_blocks);
        m_keys.clear();
    }

    ListingUpdate update;
    update.folder = std::move(batch.folder);
    update.positions = std::move(positions);
    update.keyHashes = std::move(hashes);
    update.isBatch = true;
    update.count = count;
    // The outline's nodes are made here too, away from the main thread, by several threads.
    update.nodes.resize(added.size());
    inParallel(added.size(), kChunk, kHelpers, [&added, &update](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            update.nodes[i] = std::make_shared<FileNode>(std::move(added[i]));
    });
    return update;
}

void DirectoryReadAccumulator::finish() const
{
    std::lock_guard lock(m_mutex);
    if (!m_complete || !m_folder)
        throw FileError(FileError::Code::corrupt);
}

} // namespace vf
