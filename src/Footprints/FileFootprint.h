#pragma once

#include <cstdint>

namespace vf {

// The size of one item as a preview shows it: for a folder the sums over what is inside it.
struct FileFootprint {
    std::int64_t logical = 0;     // sizes in bytes, saturating at the largest value
    std::int64_t allocated = 0;   // space on disk, saturating likewise
    std::int64_t files = 1;       // regular files and links
    std::int64_t folders = 0;     // folders entered below the start folder
    bool isComplete = true;       // false when a bound was reached or something could not be read

    friend bool operator==(const FileFootprint&, const FileFootprint&) = default;
};

} // namespace vf
