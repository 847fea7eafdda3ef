#pragma once

#include "Model/FileEntry.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

// How many entries are selected and their total size, as the status line shows them.
struct SelectionSum {
    // The known size of a folder, without starting a measurement; none while unknown.
    using FolderSize = std::function<std::optional<std::int64_t>(const FileEntry&)>;
    // Hands each selected entry to the function, in place.
    using Visit = std::function<void(const std::function<void(const FileEntry&)>&)>;

    std::int64_t count = 0;
    std::optional<std::int64_t> size = 0;   // none when any size is unknown
    std::int64_t folders = 0;                // directories, whose sizes come from elsewhere

    // Counts the entry and adds its size: a directory's is its measured size, never its entry's.
    void add(const FileEntry& entry, const FolderSize& folderSize);
    // The sum of what `visit` hands over.
    static SelectionSum of(const Visit& visit, const FolderSize& folderSize);

    friend bool operator==(const SelectionSum&, const SelectionSum&) = default;
};

} // namespace vf
