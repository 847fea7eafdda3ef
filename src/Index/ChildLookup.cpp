/*
 * Builds the lookup for one folder's children from the store's linked child list, then hands
 * children out one at a time as their names are asked for. It works in one of two modes: with a
 * set of wanted names only the `selected` map is filled, otherwise `ids` and the hash table over
 * it. Byte equality is tried first, composed text only on a folding root. What removeValue has not
 * taken, appendRemaining gives back, so it belongs after the last removal.
 */
#include "Index/ChildLookup.h"

#include "Index/NameHash.h"

#include "Platform/URL.h"

#include <bit>

namespace vf {

using Storage = IndexStore::Storage;
using ChildLookup = Storage::ChildLookup;

namespace {

// The name as text for canonical comparison; none for bytes that are not UTF-8, which only
// ever pair by bytes (decoding would give two different names the same replacement text).
std::optional<QString> composedName(std::string_view bytes)
{
    if (!isValidUTF8(bytes))
        return std::nullopt;
    // "e" followed by U+0301 and the single character U+00E9 both come out as U+00E9 and so
    // compare equal.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .normalized(QString::NormalizationForm_C);
}

} // namespace

std::uint64_t ChildLookup::hash(std::string_view bytes) noexcept
{
    // Whole words at a time: byte by byte, hashing a folder's names twice over was most of what
    // pairing a listing with its stored children cost.
    return NameHash::of(bytes);
}

ChildLookup Storage::children(std::int32_t folder, const std::optional<std::set<std::string>>& matching) const
{
    ChildLookup lookup;
    lookup.foldsNames = foldsNamesAt(folder);
    if (matching) {
        lookup.selected.emplace();
        bool wantedNonASCII = false;
        // Composed text leads back to the wanted spelling. When two wanted names compose alike,
        // emplace keeps the first in the set's byte order.
        std::map<QString, std::string> composedWanted;
        for (const std::string& name : *matching) {
            wantedNonASCII = wantedNonASCII || IndexStore::hasNonASCII(name);
            if (lookup.foldsNames)
                if (const auto text = composedName(name))
                    composedWanted.emplace(*text, name);
        }
        for (std::int32_t at = firstChild[folder]; at >= 0; at = nextSibling[at]) {
            const std::string_view name = nameBytes(at);
            if (const auto wanted = matching->find(std::string(name)); wanted != matching->end()) {
                (*lookup.selected)[*wanted] = at;
                continue;
            }
            // Two ASCII names with different bytes never compose alike, so decoding is worth its
            // cost only when the child or some wanted name goes beyond ASCII.
            if (!lookup.foldsNames || !((flags[at] & Flag::unicodeName) || wantedNonASCII))
                continue;
            // The child is filed under the wanted spelling, not its own, so that a later query
            // with the wanted bytes finds it.
            if (const auto text = composedName(name))
                if (const auto wanted = composedWanted.find(*text); wanted != composedWanted.end())
                    (*lookup.selected)[wanted->second] = at;
        }
        return lookup;
    }
    for (std::int32_t at = firstChild[folder]; at >= 0; at = nextSibling[at]) {
        lookup.ids.push_back(at);
        if (flags[at] & Flag::unicodeName)
            ++lookup.unicodeRemaining;
    }
    if (lookup.ids.empty())
        return lookup;
    // At most half the slots fill, so a probe always meets an empty one and ends. Five children
    // give 10, rounded up to 16 slots and mask 15; the mask works only because the size is a power
    // of two.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(8, lookup.ids.size() * 2));
    lookup.slots.assign(size, -1);
    lookup.mask = size - 1;
    for (std::size_t position = 0; position < lookup.ids.size(); ++position) {
        std::size_t slot = ChildLookup::hash(nameBytes(lookup.ids[position])) & lookup.mask;
        while (lookup.slots[slot] >= 0)
            slot = (slot + 1) & lookup.mask;
        lookup.slots[slot] = static_cast<std::int32_t>(position);
    }
    return lookup;
}

// The slot keeps its position, so probe chains running through it stay whole. The flag must be
// read before the id is overwritten.
void ChildLookup::claim(std::int32_t position, const Storage& storage)
{
    if (storage.flags[ids[position]] & Flag::unicodeName)
        --unicodeRemaining;
    ids[position] = -1;
}

// Stores positions rather than ids, so that a child claimed by bytes afterwards can be recognised
// by its -1.
void ChildLookup::buildFallback(const Storage& storage, bool includeASCII)
{
    ++m_fallbackBuilds;
    fallback.emplace();
    for (std::size_t position = 0; position < ids.size(); ++position) {
        const std::int32_t id = ids[position];
        if (id < 0 || (!includeASCII && !(storage.flags[id] & Flag::unicodeName)))
            continue;
        if (const auto text = composedName(storage.nameBytes(id)))
            (*fallback)[*text].push_back(static_cast<std::int32_t>(position));
    }
    asciiFallbackIncluded = includeASCII;
}

std::optional<std::int32_t> ChildLookup::removeValue(std::string_view bytes, std::size_t offset, std::size_t length,
                                                     const Storage& storage)
{
    const std::string_view name = bytes.substr(offset, length);
    if (selected) {
        for (auto entry = selected->begin(); entry != selected->end(); ++entry) {
            if (entry->first == name) {
                const std::int32_t id = entry->second;
                selected->erase(entry);
                return id;
            }
        }
        if (!foldsNames)
            return std::nullopt;
        // Without the check on `text`, two names that are not UTF-8 would compare equal, as both
        // give none.
        const auto text = composedName(name);
        for (auto entry = selected->begin(); text && entry != selected->end(); ++entry) {
            if (composedName(entry->first) == text) {
                const std::int32_t id = entry->second;
                selected->erase(entry);
                return id;
            }
        }
        return std::nullopt;
    }
    // An empty folder has no slots at all, and the probe below would read past the vector.
    if (ids.empty())
        return std::nullopt;
    for (std::size_t slot = hash(name) & mask; slots[slot] >= 0; slot = (slot + 1) & mask) {
        const std::int32_t position = slots[slot];
        const std::int32_t id = ids[position];
        if (id >= 0 && storage.nameBytes(id) == name) {
            claim(position, storage);
            return id;
        }
    }
    // On a byte-exact file system another byte sequence is another file, whatever it reads as.
    if (!foldsNames)
        return std::nullopt;
    // A name beyond ASCII can compose to ASCII: U+212A, the Kelvin sign, becomes a plain "K".
    // ASCII children must then be in the fallback too.
    if (IndexStore::hasNonASCII(name)) {
        if (!fallback) {
            buildFallback(storage, true);
        } else if (!asciiFallbackIncluded) {
            // Adds only the unclaimed ASCII children to the existing map, behind the positions
            // already grouped there.
            for (std::size_t position = 0; position < ids.size(); ++position) {
                const std::int32_t id = ids[position];
                if (id >= 0 && !(storage.flags[id] & Flag::unicodeName))
                    if (const auto text = composedName(storage.nameBytes(id)))
                        (*fallback)[*text].push_back(static_cast<std::int32_t>(position));
            }
            asciiFallbackIncluded = true;
        }
    } else {
        // An ASCII name whose bytes failed can only pair with a child flagged unicodeName; with
        // none left, no map is built.
        if (unicodeRemaining == 0)
            return std::nullopt;
        if (!fallback)
            buildFallback(storage, false);
    }
    const auto text = composedName(name);
    if (!text)
        return std::nullopt;
    const auto entry = fallback->find(*text);
    if (entry == fallback->end())
        return std::nullopt;
    auto& positions = entry->second;
    // Positions claimed by bytes since the map was built are dropped here until a live one turns
    // up.
    while (!positions.empty()) {
        const std::int32_t position = positions.front();
        positions.erase(positions.begin());
        if (ids[position] < 0)
            continue;
        const std::int32_t id = ids[position];
        claim(position, storage);
        if (positions.empty())
            fallback->erase(entry);
        return id;
    }
    fallback->erase(entry);
    return std::nullopt;
}

// Gives the unclaimed children in name order from `selected`, else in child-list order.
void ChildLookup::appendRemaining(std::vector<std::int32_t>& list) const
{
    if (selected) {
        for (const auto& [name, id] : *selected)
            list.push_back(id);
        return;
    }
    for (const std::int32_t id : ids)
        if (id >= 0)
            list.push_back(id);
}

// Looks up without claiming, and only among wanted names: in table mode the answer is always none.
std::optional<std::int32_t> ChildLookup::operator[](std::string_view name) const
{
    if (!selected)
        return std::nullopt;
    if (const auto entry = selected->find(std::string(name)); entry != selected->end())
        return entry->second;
    if (!foldsNames)
        return std::nullopt;
    const auto text = composedName(name);
    for (const auto& [key, id] : *selected)
        if (text && composedName(key) == text)
            return id;
    return std::nullopt;
}

} // namespace vf
