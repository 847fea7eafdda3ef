#pragma once

#include <cstdint>
#include <optional>

namespace vf {

// The measured size of a folder (or of one file): what a walk of everything beneath it added up.
struct FolderSize {
    std::int64_t bytes = 0;   // logical sizes
    std::int64_t files = 0;   // counted entries (folders themselves are not counted)
    // Space allocated on disk; absent when the producer did not count it.
    std::optional<std::int64_t> allocatedBytes;
    // False when an entry could not be read or measured, so both sums may be low.
    bool allocationComplete = true;

    friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

} // namespace vf
