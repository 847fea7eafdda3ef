#pragma once

#include <cstdint>
#include <optional>

namespace vf {

// One entry of a folder listing; its name is names[nameOffset, nameOffset + nameLength) of the
// listing's shared name buffer, as raw bytes.
struct ScannedItem {
    std::int64_t nameOffset = 0;
    std::int64_t nameLength = 0;
    bool isDirectory = false;
    bool isPackage = false;
    bool isSymlink = false;
    bool isHidden = false;
    bool isMountPoint = false;
    std::int64_t size = 0;
    std::uint32_t mtime = 0;
    std::uint32_t fileKey = 0;
    std::optional<std::int64_t> allocatedSize;
    // The object as the listing saw it, so that a folder opened later can be checked to be the
    // same one and not something swapped in under its name. 0 when unknown.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

} // namespace vf
