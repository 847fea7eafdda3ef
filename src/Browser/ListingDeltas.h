#pragma once

#include "Browser/BrowserListing.h"
#include "Browser/KeyedEntry.h"
#include "Platform/URL.h"

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Brings a listing's top-level nodes to newer reads of a few of its items, item by item: an item
// not listed goes in at its place in the order, a listed one that is gone leaves, a changed one
// takes its new values in place, or leaves and comes back at its new place when they move it.
// Costs comparisons for the items' places and one pass over the node pointers: never a
// comparison of every listed entry. Main thread only.
namespace ListingDeltas {

// One item read again: its entry, or none when it is gone or not to be shown.
struct Read {
    URL url;
    std::optional<KeyedEntry> entry;
};

// True when a comes strictly before b in the listing's order.
using IsBefore = std::function<bool(const FileEntry& a, const FileEntry& b)>;

// Applies the reads (of one item the last counts) and says what changed for the model to
// follow: removed rows by their index before, inserted ones by their index after, updated nodes
// changed in place. Rows follow as BrowserListing::replace() has them follow.
BrowserListing::Changes apply(BrowserListing& listing, std::vector<Read> reads, const IsBefore& isBefore,
                              bool filterSynchronously);

} // namespace ListingDeltas

} // namespace vf
