#pragma once

#include "Footprints/FileFootprint.h"
#include "Footprints/FootprintSource.h"
#include "Support/ContinuousClock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vf {

// Measures an item within fixed bounds of entries, depth and time: links are never followed,
// the walk stays on the item's own disk, a file with several hard links is counted once, and
// every folder is checked to be the one listed before it is entered. Reaching a bound or an
// unreadable part makes the result incomplete instead of failing.
class FootprintReader {
public:
    FootprintReader() = delete;

    static constexpr std::int64_t kMaxEntries = 100'000;
    static constexpr int kMaxDepth = 128;
    static constexpr std::chrono::nanoseconds kMaxDuration = std::chrono::seconds(5);

    // Bounds of one measurement, clamped so a caller can only tighten them.
    class Limits {
    public:
        explicit Limits(std::int64_t entries = kMaxEntries, int depth = kMaxDepth,
                        std::chrono::nanoseconds duration = kMaxDuration);
        std::int64_t entries() const noexcept { return m_entries; }
        int depth() const noexcept { return m_depth; }
        std::chrono::nanoseconds duration() const noexcept { return m_duration; }

    private:
        std::int64_t m_entries;
        int m_depth;
        std::chrono::nanoseconds m_duration;
    };

    // Both callable from any thread.
    using IsCancelled = std::function<bool()>;
    using Now = std::function<ContinuousClock::time_point()>;

    // On an own thread. A folder is only summed with `recursive`; without it the result is all
    // zero and incomplete. Throws vf::Cancelled (no partial result), ESTALE when the item was
    // moved or replaced (checked before and after the walk), and the open's errors.
    static QCoro::Task<FileFootprint> read(std::shared_ptr<const FootprintSource> source, bool recursive = false,
                                           Limits limits = Limits(), IsCancelled isCancelled = {}, Now now = {});
    // The same on the calling thread, for work already running on a thread of its own.
    static FileFootprint measure(const FootprintSource& source, bool recursive = false, const Limits& limits = Limits(),
                                 const IsCancelled& isCancelled = {}, const Now& now = {});

    // The bytes of st_blocks 512-byte blocks: 0 below zero, the largest value once it would overflow.
    static constexpr std::int64_t allocatedBytes(std::int64_t blocks) noexcept
    {
        if (blocks < 0)
            return 0;
        if (blocks < (std::int64_t(1) << 54))
            return blocks * 512;
        return INT64_MAX;
    }

private:
    class Walk;
};

} // namespace vf
