/*
 * Keeps entries in the order they were added and finds them by key through an open-addressed hash
 * index. add copies an entry's texts into blocks the table owns and records its place in the first
 * free slot; find walks the same run of slots until it matches or meets a free one. Both need a
 * power-of-two slot count at most half filled, which reserve and add keep up through index.
 */
#include "Compare/EntryTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace vf::FolderCompare {

namespace {

constexpr std::size_t kBlockBytes = std::size_t(256) << 10;
constexpr std::size_t kFirstSlots = 1024;

// A slot holds the upper half of its entry's hash beside the entry's place + 1 (0: free), so a
// probe and a regrowth never touch the entries; the upper half also chooses the slot.
std::uint64_t slotOf(std::size_t hash, std::size_t place) noexcept
{
    // Hash 0x123456789ABCDEF0 at place 4 gives 0x1234567800000005. The place has to stay below
    // 0xFFFFFFFF, or the lower half wraps to 0.
    return (static_cast<std::uint64_t>(hash) & 0xFFFF'FFFF'0000'0000u) | static_cast<std::uint32_t>(place + 1);
}

std::size_t startOf(std::uint64_t hash, std::size_t mask) noexcept
{
    return static_cast<std::size_t>(hash >> 32) & mask;
}

constexpr std::uint64_t kHashBits = 0xFFFF'FFFF'0000'0000u;

} // namespace

Item EntryTable::Entry::item() const
{
    // The path is copied, so the item does not depend on the table's blocks.
    return Item{isDirectory, isLink, size, modified, std::string(path)};
}

std::size_t EntryTable::hashOf(std::string_view key) noexcept
{
    return std::hash<std::string_view>{}(key);
}

void EntryTable::reserve(std::size_t count)
{
    m_entries.reserve(count);
    // At most half full: probes stay short.
    if (count * 2 > m_slots.size())
        index(std::bit_ceil(std::max(count * 2, kFirstSlots)));
}

const EntryTable::Entry* EntryTable::find(std::string_view key, std::size_t hash) const noexcept
{
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(hash) & kHashBits;
    // The loop ends because at least half of the slots are free.
    for (std::size_t at = startOf(hash, mask);; at = (at + 1) & mask) {
        const std::uint64_t slot = m_slots[at];
        if (slot == 0)
            return nullptr;
        if ((slot & kHashBits) != bits)
            continue;
        const Entry& entry = m_entries[static_cast<std::uint32_t>(slot) - 1];
        if (entry.hash == hash && entry.key == key)
            return &entry;
    }
}

const EntryTable::Entry& EntryTable::add(Entry entry)
{
    // Grows before a slot is chosen, since the mask changes: 1024 slots take 512 entries, and the
    // next one doubles them.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        index(std::max(m_slots.size() * 2, kFirstSlots));
    // Has to be tested before keep replaces the path's pointer; a shared text is then stored once.
    const bool keyIsPath = entry.key.data() == entry.path.data() && entry.key.size() == entry.path.size();
    entry.path = keep(entry.path);
    entry.key = keyIsPath ? entry.path : keep(entry.key);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = startOf(entry.hash, mask);
    while (m_slots[at] != 0)
        at = (at + 1) & mask;
    m_slots[at] = slotOf(entry.hash, m_entries.size());
    m_entries.push_back(entry);
    return m_entries.back();
}

std::string_view EntryTable::keep(std::string_view text)
{
    const std::size_t need = text.size() + 1;
    // A text that does not fit leaves the rest of the current block unused, and one larger than
    // kBlockBytes gets a block of its own size.
    if (need > m_left) {
        const std::size_t bytes = std::max(need, kBlockBytes);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        m_free = m_blocks.back().get();
        m_left = bytes;
    }
    char* kept = m_free;
    std::memcpy(kept, text.data(), text.size());
    kept[text.size()] = '\0';
    m_free += need;
    m_left -= need;
    return {kept, text.size()};
}

// The capacity has to be a power of two for the mask to work. Slots move without reading entries,
// because each carries the hash bits that place it.
void EntryTable::index(std::size_t capacity)
{
    std::vector<std::uint64_t> slots(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (const std::uint64_t slot : m_slots) {
        if (slot == 0)
            continue;
        std::size_t at = startOf(slot, mask);
        while (slots[at] != 0)
            at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots = std::move(slots);
}

} // namespace vf::FolderCompare
