#pragma once

#include <cstdint>
#include <string_view>

namespace vf {

// Reads the archive on descriptor 3 for the request on descriptor 0 and writes the answer to
// descriptor 1; returns the exit status. Confines itself before it reads anything.
int archivePreviewWorker(std::uint64_t cpuMicroseconds, std::uint64_t memoryBytes, bool unpacking);

// The status a library error message means: 45, 40 or 43.
int archiveFailure(const char* message);

// The entry's path as it is listed: leading "./" pairs and trailing "/" dropped.
std::string_view cleanedPath(std::string_view path);

} // namespace vf
