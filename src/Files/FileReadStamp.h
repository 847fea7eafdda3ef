#pragma once

#include "Files/FileIdentity.h"

#include <cstdint>

#include <sys/stat.h>

namespace vf {

// What a file was when it was read: the same item, unchanged in size, data and status. Two stamps
// differ once the file was replaced, edited or touched.
struct FileReadStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileReadStamp from(const struct statx& status) noexcept;
    friend bool operator==(const FileReadStamp&, const FileReadStamp&) = default;
};

} // namespace vf
