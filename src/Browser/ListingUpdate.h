#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QCollator>

#include <cstddef>
#include <vector>

namespace vf {

// A listed entry with the collation key of its display name, made once away from the GUI thread:
// sorting the shown listing again (a header click) never collates the name a second time.
struct KeyedEntry {
    FileEntry entry;
    QCollatorSortKey nameKey;
};

// What a folder read hands its owner: the whole listing, or what one batch of a progressive read
// adds to the listing handed over before it, with the places the new entries take.
struct ListingUpdate {
    URL folder;
    // The whole listing, or the batch's new entries in listing order.
    std::vector<KeyedEntry> entries;
    // For a batch: the ascending index of each new entry in the listing once the batch is added.
    std::vector<int> positions;
    bool isBatch = false;
    // Entries in the listing once this update is applied.
    std::size_t count = 0;

    static ListingUpdate whole(URL folder, std::vector<KeyedEntry> entries);
    // Entries in the listing before this update (none before a whole listing).
    std::size_t countBefore() const noexcept { return isBatch ? count - entries.size() : 0; }
    // Adds a later batch of the same read, so one update stands for both; a later whole listing
    // replaces this one.
    void add(ListingUpdate later);
    // The entries alone, in listing order.
    std::vector<FileEntry> plainEntries() const;
};

} // namespace vf
