#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <vector>

namespace vf {

// A whole folder listing.
struct Listing {
    // The folder actually read: a link to a folder is replaced by its target.
    URL folder;
    // In the order the folders were enumerated.
    std::vector<FileEntry> entries;
};

} // namespace vf
