#pragma once

#include "WorkerFormats/TextFormats.h"

#include <cstdint>
#include <optional>
#include <string>

// The text worker: a PDF, a picture, a word-processing document or the parts of one on descriptor
// 3, one request on standard input, its text as one answer on standard output, then exit with a
// worker status. Everything that parses the file runs confined: a crash, a limit or a time-out is
// only "no text" to the program.
namespace vf::TextWorker {

inline constexpr std::uint64_t cpuLimitMaximum = 30'000'000;        // microseconds
inline constexpr std::uint64_t memoryLimitMaximum = 1'073'741'824;  // resident bytes
// Address space beyond the resident limit: libraries, thread stacks and the decoders' mappings.
inline constexpr std::uint64_t addressSpaceLimit = 4'294'967'296;
// Pictures are refused above these; what they need is allowed to Qt's decoders.
inline constexpr std::uint64_t pixelLimit = 120'000'000;
inline constexpr std::uint64_t frameLimit = 256;
inline constexpr std::uint64_t thumbnailSide = 4096;
inline constexpr std::size_t chunkSize = 65'536;

// The whole program; answers the exit status.
int run(int argc, char** argv);

// The value after `name`, used when it is above 0 and at most the maximum, else the maximum.
std::uint64_t limitOption(int argc, char** argv, const char* name, std::uint64_t maximum);

// The bytes of the open file, read in chunks up to the limit: none when it cannot seek, is larger
// than the limit or grows past it while being read.
std::optional<std::string> boundedData(int file, std::uint64_t limit);

} // namespace vf::TextWorker
