#pragma once

#include "Browser/FileNode.h"
#include "Browser/KeyedEntry.h"
#include "Platform/URL.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vf {

// What a folder read hands its owner: the whole listing, or what one batch of a progressive read
// adds to the listing handed over before it, with the places the new entries take.
struct ListingUpdate {
    URL folder;
    // The whole listing, or the batch's new entries in listing order.
    std::vector<KeyedEntry> entries;
    // The same made into outline nodes away from the GUI thread, in place of `entries` (a
    // progressive read's batches).
    FileNodes nodes;
    // The hash of each node's item key, made with the nodes away from the GUI thread; a hash
    // apiece or none.
    std::vector<std::size_t> keyHashes;
    // For a batch: the ascending index of each new entry in the listing once the batch is added.
    std::vector<int> positions;
    bool isBatch = false;
    // Entries in the listing once this update is applied.
    std::size_t count = 0;

    static ListingUpdate whole(URL folder, std::vector<KeyedEntry> entries);
    // The update's entries (or nodes).
    std::size_t size() const noexcept { return nodes.empty() ? entries.size() : nodes.size(); }
    const FileEntry& entry(std::size_t i) const { return nodes.empty() ? entries[i].entry : nodes[i]->entry; }
    // Entries in the listing before this update (none before a whole listing).
    std::size_t countBefore() const noexcept { return isBatch ? count - size() : 0; }
    // Makes the entries into nodes, with the hashes of their item keys.
    void makeNodes();
    // The hash of an item key the nodes' hashes are made with.
    static std::size_t keyHash(std::string_view key) noexcept;
    // The entries with their keys, taken out of the update (and out of its nodes).
    std::vector<KeyedEntry> takeEntries();
    // Adds a later batch of the same read, so one update stands for both; a later whole listing
    // replaces this one.
    void add(ListingUpdate later);
    // The entries alone, in listing order.
    std::vector<FileEntry> plainEntries() const;
};

} // namespace vf
