#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>

namespace vf {

// A file's date. A 64-bit count of microseconds since 1970 reaches about 292,000 years either
// way; a count of nanoseconds ends in 1677 and 2262, and file systems keep dates past both.
using FileTime = std::chrono::sys_time<std::chrono::microseconds>;

// The date stat or statx gives as seconds and nanoseconds (the part below a microsecond
// dropped); seconds beyond what a FileTime holds stick at its ends instead of wrapping.
FileTime fileTime(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

// The date as Qt shows it, to the millisecond.
QDateTime dateTime(FileTime time);

} // namespace vf
