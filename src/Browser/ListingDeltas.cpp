/*
 * Turns a handful of repeated reads into removals, in-place updates and insertions on a listing.
 * The reads are first reduced to one per item and split into leaving, changed and arriving ones.
 * The listed ones are then located, and an item that must move joins both the removals and the
 * arrivals. Insertion comes last, because its rows are worked out against the listing as the
 * removals leave it.
 */
#include "Browser/ListingDeltas.h"

#include "Support/PathSpelling.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace vf::ListingDeltas {

namespace {

bool isTopLevel(const std::shared_ptr<FileNode>& node)
{
    return node && node->parent.expired() && !node->isGroupHeader();
}

} // namespace

BrowserListing::Changes apply(BrowserListing& listing, std::vector<Read> reads, const IsBefore& isBefore,
                              bool filterSynchronously)
{
    BrowserListing::Changes changes;
    // Of one item the last read counts.
    std::unordered_map<std::string, std::size_t> last;
    last.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i)
        last[PathSpelling::shortSpelling(reads[i].url)] = i;

    std::vector<const FileNode*> leaving;
    std::vector<std::pair<std::shared_ptr<FileNode>, KeyedEntry>> changed;
    std::vector<KeyedEntry> arriving;
    for (const auto& [key, i] : last) {
        Read& read = reads[i];
        const std::shared_ptr<FileNode> listed = listing.node(key);
        if (listed && !isTopLevel(listed))
            continue;   // not a row of the folder itself
        if (!read.entry) {
            if (listed)
                leaving.push_back(listed.get());
        } else if (!listed) {
            arriving.push_back(std::move(*read.entry));
        } else if (!(listed->entry == read.entry->entry)) {
            changed.emplace_back(listed, std::move(*read.entry));
        }
    }

    // Where the listed ones are: one pass over the node pointers.
    const FileNodes& nodes = listing.nodes();
    std::unordered_map<const FileNode*, std::size_t> at;
    if (!leaving.empty() || !changed.empty()) {
        std::vector<const FileNode*> wanted = leaving;
        for (const auto& [node, entry] : changed)
            wanted.push_back(node.get());
        // Sorted by address so that the pass below can test each row with a binary search;
        // pointers are compared here, never entries.
        std::ranges::sort(wanted);
        at.reserve(wanted.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (std::ranges::binary_search(wanted, nodes[i].get()))
                at.emplace(nodes[i].get(), i);
        }
    }
    std::vector<int> removed;
    for (const FileNode* node : leaving) {
        if (const auto it = at.find(node); it != at.end())
            removed.push_back(int(it->second));
    }
    // A changed item stays in its row while its neighbours still bracket it; else it moves.
    for (auto& [node, keyed] : changed) {
        const auto it = at.find(node.get());
        if (it == at.end())
            continue;
        const std::size_t i = it->second;
        // In ascending order by size, with rows of 1, 3 and 5, the 3 growing to 4 keeps row 1: 4
        // is not before 1 and 5 is not before 4. Growing to 9 fails the second test, so the item
        // moves. A tie with a neighbour counts as in place.
        const bool inPlace = (i == 0 || !isBefore(keyed.entry, nodes[i - 1]->entry))
                             && (i + 1 == nodes.size() || !isBefore(nodes[i + 1]->entry, keyed.entry));
        if (inPlace) {
            if (auto updated = listing.updateEntry(std::move(keyed.entry)))
                changes.updated.push_back(std::move(updated));
        } else {
            removed.push_back(int(i));
            arriving.push_back(std::move(keyed));
        }
    }
    // The rows were gathered in the order of a hash map, so they are put in ascending order first.
    std::ranges::sort(removed);
    listing.remove(removed, filterSynchronously);
    changes.removed = std::move(removed);

    if (!arriving.empty()) {
        std::ranges::stable_sort(arriving, [&isBefore](const KeyedEntry& a, const KeyedEntry& b) {
            return isBefore(a.entry, b.entry);
        });
        const FileNodes& remaining = listing.nodes();
        ListingUpdate batch;
        batch.isBatch = true;
        batch.count = remaining.size() + arriving.size();
        batch.positions.reserve(arriving.size());
        batch.nodes.reserve(arriving.size());
        for (std::size_t j = 0; j < arriving.size(); ++j) {
            // A binary search, which needs the remaining rows to be in isBefore order already. An
            // arrival goes ahead of rows it ties with.
            const auto place = std::partition_point(remaining.begin(), remaining.end(),
                                                    [&](const std::shared_ptr<FileNode>& node) {
                                                        return isBefore(node->entry, arriving[j].entry);
                                                    });
            // The place counts the remaining rows only; adding j makes room for the arrivals
            // before this one. With a and d remaining, arrivals b and c both find place 1 and get
            // rows 1 and 2.
            batch.positions.push_back(int(place - remaining.begin()) + int(j));
            batch.nodes.push_back(std::make_shared<FileNode>(std::move(arriving[j])));
        }
        std::vector<int> positions = batch.positions;
        if (listing.insert(batch, filterSynchronously))
            changes.inserted = std::move(positions);
    }
    return changes;
}

} // namespace vf::ListingDeltas
