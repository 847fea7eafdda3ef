#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace vf::test {

// Whether a thread of this process waits in the kernel on a futex: a future, a condition
// variable or a contended mutex.
inline bool waitsOnAFutex(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

// Waits on the calling thread until `thread` waits on a futex; false when the deadline passed first.
inline bool awaitBlocked(pid_t thread, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    while (!waitsOnAFutex(thread)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace vf::test
