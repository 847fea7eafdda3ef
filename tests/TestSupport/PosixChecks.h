#pragma once

#include "Platform/Error.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace vf::test {

// The errno code a call threw as vf::PosixError; 0 when it threw nothing.
template<class F>
int posixCodeOf(F&& call)
{
    try {
        call();
    } catch (const PosixError& error) {
        return error.code;
    }
    return 0;
}

// Waits until the kernel's coarse clock has moved past the item's change time, so that any later
// change gives the item a change time of its own (older kernels stamp times from a clock that
// ticks only every few milliseconds).
inline void waitPastChangeTime(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &status) != 0)
        return;
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.stx_ctime.tv_sec
            || (now.tv_sec == status.stx_ctime.tv_sec && now.tv_nsec > static_cast<long>(status.stx_ctime.tv_nsec)))
            return;
        const timespec pause {0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// True when the file system of the path keeps birth times.
inline bool keepsBirthTime(const std::string& path)
{
    struct statx status {};
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) == 0
        && (status.stx_mask & STATX_BTIME);
}

} // namespace vf::test
