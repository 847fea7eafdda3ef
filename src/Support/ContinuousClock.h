#pragma once

#include <chrono>
#include <ctime>

namespace vf {

// A monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), so a deadline
// set before a suspend has passed after it; steady_clock stops during a suspend.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec spec {};
        ::clock_gettime(CLOCK_BOOTTIME, &spec);
        return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
    }
};

} // namespace vf
