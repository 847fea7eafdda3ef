#include "Support/FileTime.h"

#include "Support/Saturating.h"

#include <limits>

namespace vf {

FileTime fileTime(std::int64_t seconds, std::int64_t nanoseconds) noexcept
{
    // The nanoseconds of a stamp are never negative: dropping their last digits goes towards
    // the past, before 1970 too. Seconds past an end stay at that end.
    std::int64_t micro = 0;
    if (__builtin_mul_overflow(seconds, 1'000'000, &micro))
        micro = seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    else
        micro = saturatingAdd(micro, nanoseconds / 1000);
    return FileTime(std::chrono::microseconds(micro));
}

QDateTime dateTime(FileTime time)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

} // namespace vf
