#pragma once

#include "Containers/CopyWriter.h"
#include "Containers/ListedEntry.h"

#include <vector>

namespace vf {

// One folder listing: its items in the engine's order, the contents of files that came with it
// (archive listings only; keyed by the name's bytes) and how many seconds it may be reused.
struct ContainerListingResult {
    std::vector<ListedEntry> entries;
    CopyWriter::Contents contents;
    double freshFor = 0;
};

} // namespace vf
