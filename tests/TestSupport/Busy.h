#pragma once

#include <chrono>
#include <thread>

namespace vf::test {

// Holds this thread for the time given, as work that takes a while: it widens a race or moves
// where one falls. It waits for nothing; what is checked after it is what its race decided.
inline void busyFor(std::chrono::microseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace vf::test
