#pragma once

#include "Files/FileIdentity.h"

#include <cstdint>

#include <sys/stat.h>

namespace vf {

// One state of an open file: a later page is read only from the file an earlier page saw.
struct DelimitedStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const DelimitedStamp&, const DelimitedStamp&) = default;

    // Every field from the one status, the birth time 0/0 where the file system keeps none, so
    // that two stamps of an unchanged file always agree.
    static DelimitedStamp from(const struct statx& status) noexcept;
};

} // namespace vf
