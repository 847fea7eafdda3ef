/*
 * Merges successive updates of a folder's listing into one. A whole listing replaces what came
 * before, while a batch is woven into the earlier batch or whole listing by its positions, which
 * count rows with that batch already in. Items travel as entries or as ready nodes, and add()
 * brings both sides to one form before weaving. The positions of a batch must ascend, as the
 * merges walk them once from front to back.
 */
#include "Browser/ListingUpdate.h"

#include <functional>
#include <memory>
#include <utility>

namespace vf {

namespace {

// Where the earlier batch's items end up once the later batch is in: each later item placed at
// or before a spot pushes it one further.
std::vector<int> shifted(const std::vector<int>& earlier, const std::vector<int>& later)
{
    // Positions 0 and 2 followed by a later batch at 1 and 2 become 0 and 4: the later item at 1
    // pushes 2 to 3, and the one at 2 still lies at or before 3 and pushes it to 4. j carries over
    // from one item to the next, as whatever pushed an earlier item also pushes those after it.
    std::vector<int> result;
    result.reserve(earlier.size());
    std::size_t j = 0;
    for (const int p : earlier) {
        while (j < later.size() && later[j] <= p + int(j))
            ++j;
        result.push_back(p + int(j));
    }
    return result;
}

// Both batches' items in listing order, with their places (and their key hashes when both
// have them).
template<class Item>
void join(std::vector<Item>& items, std::vector<int>& positions, std::vector<Item>& laterItems,
          const std::vector<int>& laterPositions, std::vector<std::size_t>& hashes,
          const std::vector<std::size_t>& laterHashes)
{
    // Hashes are kept only when both sides have one per item; otherwise the joined list ends up
    // empty, so that no hash stands beside the wrong item.
    const bool withHashes = hashes.size() == items.size() && laterHashes.size() == laterItems.size();
    const std::vector<int> earlier = shifted(positions, laterPositions);
    std::vector<Item> joined;
    joined.reserve(items.size() + laterItems.size());
    std::vector<int> joinedPositions;
    joinedPositions.reserve(items.size() + laterItems.size());
    std::vector<std::size_t> joinedHashes;
    if (withHashes)
        joinedHashes.reserve(items.size() + laterItems.size());
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < items.size() || b < laterItems.size()) {
        // After the shift no earlier place equals a later one, so a strict comparison settles
        // which item comes next.
        if (b == laterItems.size() || (a < items.size() && earlier[a] < laterPositions[b])) {
            joinedPositions.push_back(earlier[a]);
            if (withHashes)
                joinedHashes.push_back(hashes[a]);
            joined.push_back(std::move(items[a++]));
        } else {
            joinedPositions.push_back(laterPositions[b]);
            if (withHashes)
                joinedHashes.push_back(laterHashes[b]);
            joined.push_back(std::move(laterItems[b++]));
        }
    }
    items = std::move(joined);
    positions = std::move(joinedPositions);
    hashes = std::move(joinedHashes);
}

// A whole listing with a batch's items put in at their places.
template<class Item>
void fill(std::vector<Item>& items, std::vector<Item>& laterItems, const std::vector<int>& laterPositions,
          std::size_t count)
{
    std::vector<Item> joined;
    joined.reserve(count);
    std::size_t a = 0;
    std::size_t b = 0;
    // With A and C listed and B at position 1, a count of 3 gives A, B, C: a row not claimed by
    // the batch takes the next listed item.
    for (std::size_t at = 0; at < count; ++at) {
        if (b < laterItems.size() && laterPositions[b] == int(at))
            joined.push_back(std::move(laterItems[b++]));
        else if (a < items.size())
            joined.push_back(std::move(items[a++]));
    }
    items = std::move(joined);
}

} // namespace

ListingUpdate ListingUpdate::whole(URL folder, std::vector<KeyedEntry> entries)
{
    ListingUpdate update;
    update.folder = std::move(folder);
    update.count = entries.size();
    update.entries = std::move(entries);
    return update;
}

void ListingUpdate::add(ListingUpdate later)
{
    if (!later.isBatch) {
        *this = std::move(later);
        return;
    }
    // One form for both: nodes when either has them.
    const bool asNodes = !nodes.empty() || !later.nodes.empty();
    if (asNodes) {
        makeNodes();
        later.makeNodes();
    }
    if (isBatch && asNodes) {
        join(nodes, positions, later.nodes, later.positions, keyHashes, later.keyHashes);
    } else if (isBatch) {
        join(entries, positions, later.entries, later.positions, keyHashes, later.keyHashes);
    } else {
        // fill() weaves items only, so hashes kept from before would no longer line up with them.
        keyHashes.clear();
        if (asNodes)
            fill(nodes, later.nodes, later.positions, later.count);
        else
            fill(entries, later.entries, later.positions, later.count);
    }
    // The later count already includes the earlier items, so it is taken over, not added. isBatch
    // stays as it was: a whole listing with a batch put in is still whole.
    count = later.count;
    folder = std::move(later.folder);
}

std::size_t ListingUpdate::keyHash(std::string_view key) noexcept
{
    // std::hash promises equal results for equal keys only within one run of the program, so these
    // values are not fit for storing.
    return std::hash<std::string_view>()(key);
}

void ListingUpdate::makeNodes()
{
    if (entries.empty())
        return;
    // Must come before the loop that moves the entries into nodes, since the keys are read from
    // them.
    if (keyHashes.size() != entries.size()) {
        keyHashes.clear();
        keyHashes.reserve(entries.size());
        for (const KeyedEntry& entry : entries)
            keyHashes.push_back(keyHash(entry.entry.locationKey()));
    }
    nodes.reserve(entries.size());
    for (KeyedEntry& entry : entries)
        nodes.push_back(std::make_shared<FileNode>(std::move(entry)));
    entries.clear();
}

std::vector<KeyedEntry> ListingUpdate::takeEntries()
{
    if (nodes.empty())
        return std::exchange(entries, {});
    std::vector<KeyedEntry> taken;
    taken.reserve(nodes.size());
    for (auto& node : nodes) {
        // Taken before the entry is moved out, since a key not made yet is made from the entry's
        // display name. The move also strips the entry from the node for whoever else shares it.
        NameKey key = node->nameKey();
        taken.push_back(KeyedEntry {std::move(node->entry), std::move(key)});
    }
    nodes.clear();
    keyHashes.clear();
    return taken;
}

std::vector<FileEntry> ListingUpdate::plainEntries() const
{
    std::vector<FileEntry> plain;
    plain.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        plain.push_back(entry(i));
    return plain;
}

} // namespace vf
