#pragma once

#include <cstdint>

// The table worker: the SQLite database on descriptor 3, one request on standard input, one
// answer on standard output, then exit with a worker status.
namespace vf::TableWorker {

inline constexpr std::uint64_t cpuCap = 8'000'000;           // microseconds
inline constexpr std::uint64_t memoryCap = 268'435'456;      // bytes
inline constexpr std::uint64_t heapCap = 67'108'864;         // bytes of SQLite's own memory

// A given limit of 1 up to below its cap is used; 0 or more gives the cap.
int run(std::uint64_t cpu, std::uint64_t memory, std::uint64_t heap);

} // namespace vf::TableWorker
