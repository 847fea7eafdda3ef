#pragma once

#include "Platform/CpuPool.h"
#include "Support/OwnThread.h"

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace vf::test {

// Work a test started may still be running on its own thread or a pool when the tests end; its
// caller is resumed through the event loop. Both finish before the process exits, which keeps
// suspended frames from looking like leaks and the work from racing the static destructors (a
// first MIME lookup under a sanitizer on a loaded machine takes seconds). Work that never ends
// leaves without destructors, as the program does.
inline int settleBeforeExit(int code)
{
    if (OwnThread::settle(std::chrono::seconds(60))) {
        endPoolThreads();
        return code;
    }
    std::fprintf(stderr, "work still running a minute after the tests (%zu own threads, %zu pooled): leaving without destructors\n",
                 OwnThread::liveThreads(), pooledWorkInFlight());
    std::fflush(nullptr);
    ::_exit(code == 0 ? 1 : code);
}

} // namespace vf::test
