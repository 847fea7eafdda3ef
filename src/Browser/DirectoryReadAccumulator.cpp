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

bool DirectoryReadAccumulator::SeenKeys::holds(std::uint32_t index, std::string_view key) const
{
    const Ref& ref = m_refs[index];
    const std::string_view held = std::string_view(m_blocks[ref.block]).substr(ref.begin, ref.size);
    if (held.empty())
        return false;
    if (held.front() == kWhole)
        return held.substr(1) == key;
    return key.size() == m_folder.size() + held.size() - 1 && key.starts_with(m_folder)
           && key.substr(m_folder.size()) == held.substr(1);
}

void DirectoryReadAccumulator::SeenKeys::add(std::string_view key, std::size_t hash)
{
    if (m_refs.empty()) {
        const std::size_t slash = key.rfind('/');
        m_folder = slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash + 1));
    }
    // At most half full, so a probe ends soon.
    if ((m_refs.size() + 1) * 2 > m_slots.size()) {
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
    const bool rest = !m_folder.empty() && key.starts_with(m_folder);
    const std::string_view kept = rest ? key.substr(m_folder.size()) : key;
    // A key never spans two blocks; a block is never reallocated, so nothing is copied twice.
    if (m_blocks.empty() || m_blocks.back().size() + kept.size() + 1 > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlock, kept.size() + 1));
    }
    std::string& block = m_blocks.back();
    const Ref ref {std::uint32_t(m_blocks.size() - 1), std::uint32_t(block.size()), std::uint32_t(kept.size() + 1)};
    block.push_back(rest ? kRest : kWhole);
    block.append(kept);
    m_refs.push_back(ref);
    m_slots[i] = {hash, std::uint32_t(m_refs.size())};
}

void DirectoryReadAccumulator::SeenKeys::clear()
{
    std::string().swap(m_folder);
    std::vector<std::string>().swap(m_blocks);
    std::vector<Ref>().swap(m_refs);
    std::vector<std::pair<std::size_t, std::uint32_t>>().swap(m_slots);
}

DirectoryReadAccumulator::Slot DirectoryReadAccumulator::slotOf(const Place& place,
                                                               const BrowserOrdering::Snapshot& sortedBy)
{
    Slot slot;
    slot.place = &place;
    // Only a sort by name has a prefix that stands for the order; other orders compare in full.
    if (sortedBy.choice.key != SortKey::name)
        return slot;
    // One bit for the folders that come first, then the name key's first 15 bytes, turned over
    // for a descending order (folders still first, as the rule has them).
    const QByteArrayView bytes = KeyBytes::of(place.name);
    std::uint64_t high = keyWord(bytes, 0) >> 8;   // 7 bytes
    std::uint64_t low = keyWord(bytes, 7);
    if (!sortedBy.choice.ascending) {
        high = ~high & ((std::uint64_t(1) << 56) - 1);
        low = ~low;
    }
    const std::uint64_t after = sortedBy.foldersFirst && !place.folder ? 1 : 0;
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
    return BrowserOrdering::isBefore(*a.place, *b.place, sortedBy);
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
        if (isBefore(slot, m_order[probe], m_sortedBy)) {
            high = probe;
            break;
        }
        low = probe + 1;
    }
    const auto before = [this](const Slot& a, const Slot& b) { return isBefore(a, b, m_sortedBy); };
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

DirectoryReadAccumulator::DirectoryReadAccumulator(BrowserOrdering::Snapshot sortedBy)
    : m_sortedBy(sortedBy)
{
}

DirectoryReadAccumulator::~DirectoryReadAccumulator() = default;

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
    // Keys, places and nodes are most of a batch's cost: several threads make them, each entry
    // once, straight into where they stay.
    prepared.keys.resize(count);
    prepared.places.resize(count);
    FileNodes nodes(count);
    std::vector<Slot> slots(count);
    const auto make = [this, &batch, &prepared, &nodes, &slots](std::size_t begin, std::size_t end) {
        BrowserOrdering::TextKeys texts;   // a chunk's own: kinds and extensions repeat within it
        for (std::size_t i = begin; i < end; ++i) {
            FileEntry& entry = batch.entries[i];
            prepared.keys[i].first = entry.locationKey();
            prepared.keys[i].second = ListingUpdate::keyHash(prepared.keys[i].first);
            QCollatorSortKey nameKey = BrowserOrdering::nameKeyOf(entry);
            KeyedEntry keyed {std::move(entry), std::move(nameKey)};
            prepared.places[i].emplace(BrowserOrdering::placeOf(keyed, m_sortedBy, texts));
            slots[i] = slotOf(*prepared.places[i], m_sortedBy);
            nodes[i] = std::make_shared<FileNode>(std::move(keyed));
        }
    };
    inParallel(count, kChunk, kHelpers, make);
    // A repeated item fails the whole read; it is never skipped.
    checkRepeats(prepared.keys);
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this, &slots](std::uint32_t a, std::uint32_t b) {
        return isBefore(slots[a], slots[b], m_sortedBy);
    });
    prepared.sorted.reserve(count);
    prepared.hashes.reserve(count);
    prepared.nodes.reserve(count);
    for (const std::uint32_t i : order) {
        prepared.sorted.push_back(slots[i]);
        prepared.hashes.push_back(prepared.keys[i].second);
        prepared.nodes.push_back(std::move(nodes[i]));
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
    // Checked against the keys listed before, which only this call changes, after.
    std::atomic<bool> listedBefore = false;
    inParallel(batch.keys.size(), kChunk * 4, kHelpers, [this, &batch, &listedBefore](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !listedBefore; ++i) {
            if (m_keys.contains(batch.keys[i].first, batch.keys[i].second))
                listedBefore = true;
        }
    });
    if (listedBefore)
        throw FileError(FileError::Code::corrupt);
    // Each new entry goes after the listed ones it does not come strictly before, so earlier
    // batches win ties; the batch is sorted, so the spots only grow.
    std::vector<int> positions;
    positions.reserve(batch.sorted.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < batch.sorted.size(); ++i) {
        from = spotOf(batch.sorted[i], from);
        positions.push_back(int(from + i));
    }
    token.throwIfCancelled();

    m_blocks.reserve(m_blocks.size() + 1);
    spliceIn(m_order, positions, batch.sorted, m_orderRoom);
    if (!batch.places.empty())
        m_blocks.push_back(std::move(batch.places));   // a vector's move keeps its elements where they are
    for (const auto& [key, hash] : batch.keys)
        m_keys.add(key, hash);
    m_folder = batch.folder;
    m_complete = batch.complete;

    const std::size_t count = m_order.size();
    if (m_complete) {
        // Nothing more comes: let go of the places and keys here, away from the main thread.
        std::vector<Slot>().swap(m_order);
        m_orderRoom.drop();
        std::vector<std::vector<std::optional<Place>>>().swap(m_blocks);
        m_keys.clear();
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

void DirectoryReadAccumulator::finish() const
{
    std::lock_guard lock(m_mutex);
    if (!m_complete || !m_folder)
        throw FileError(FileError::Code::corrupt);
}

} // namespace vf
