#pragma once

#include "Platform/URL.h"

#include <string>

namespace vf {

// A private folder (0700) inside the destination folder, on its disk, where an archive operation
// makes what it makes before placing it; removed with everything in it on every path out.
class ArchiveStaging {
public:
    // Throws PosixError when the folder cannot be made. `prefix` starts the hidden name.
    ArchiveStaging(const URL& folder, const char* prefix);
    ~ArchiveStaging();
    ArchiveStaging(const ArchiveStaging&) = delete;
    ArchiveStaging& operator=(const ArchiveStaging&) = delete;

    const std::string path;
};

} // namespace vf
