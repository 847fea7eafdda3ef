#pragma once

#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"

#include <chrono>

namespace vf::test {

// Waits until no work is left on the program's own threads and pools, and what that work queued
// on this thread has run. Something a test shows did not happen would have come from there.
inline bool backgroundSettled(std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    return OwnThread::settle(deadline) && drainQueued();
}

} // namespace vf::test
