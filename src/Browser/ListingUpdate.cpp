#include "Browser/ListingUpdate.h"

#include <utility>

namespace vf {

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
    // Where this update's entries end up once the later batch is in: each later entry placed at
    // or before a spot pushes it one further.
    std::vector<int> earlier;
    if (isBatch) {
        earlier.reserve(positions.size());
        std::size_t j = 0;
        for (const int p : positions) {
            while (j < later.positions.size() && later.positions[j] <= p + int(j))
                ++j;
            earlier.push_back(p + int(j));
        }
    }
    std::vector<KeyedEntry> entriesAfter;
    entriesAfter.reserve(entries.size() + later.entries.size());
    std::vector<int> positionsAfter;
    std::size_t a = 0;
    std::size_t b = 0;
    if (isBatch) {
        positionsAfter.reserve(entries.size() + later.entries.size());
        while (a < entries.size() || b < later.entries.size()) {
            if (b == later.entries.size() || (a < entries.size() && earlier[a] < later.positions[b])) {
                positionsAfter.push_back(earlier[a]);
                entriesAfter.push_back(std::move(entries[a++]));
            } else {
                positionsAfter.push_back(later.positions[b]);
                entriesAfter.push_back(std::move(later.entries[b++]));
            }
        }
    } else {
        // A whole listing stays whole: the later entries go in at their places.
        for (std::size_t at = 0; at < later.count; ++at) {
            if (b < later.entries.size() && later.positions[b] == int(at))
                entriesAfter.push_back(std::move(later.entries[b++]));
            else if (a < entries.size())
                entriesAfter.push_back(std::move(entries[a++]));
        }
    }
    entries = std::move(entriesAfter);
    positions = std::move(positionsAfter);
    count = later.count;
    folder = std::move(later.folder);
}

std::vector<FileEntry> ListingUpdate::plainEntries() const
{
    std::vector<FileEntry> plain;
    plain.reserve(entries.size());
    for (const KeyedEntry& keyed : entries)
        plain.push_back(keyed.entry);
    return plain;
}

} // namespace vf
