#pragma once

#include "Platform/CpuPool.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace vf::test {

// Work a test started may still be running on its own thread or a pool when the tests end; its
// caller is resumed through the event loop. Both finish before the process exits, which keeps
// suspended frames from looking like leaks and the work from racing the static destructors (a
// first MIME lookup under a sanitizer on a loaded machine takes seconds). Work that never ends
// leaves without destructors, as the program does.
// Tasks the program left running end within moments (a follow-up a store starts after its
// minimum interval), and a frame still suspended when the application goes looks leaked: they
// get the time to end while they do. A task that waits for longer (a watcher's loop) is let be
// once the count has not changed for a second.
inline void settleSpawnedTasks()
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer unchanged;
    unchanged.start();
    std::size_t last = spawnedTasksRunning();
    while (last > 0 && unchanged.elapsed() < 1000 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (const std::size_t now = spawnedTasksRunning(); now != last) {
            last = now;
            unchanged.restart();
        }
    }
}

inline int settleBeforeExit(int code)
{
    if (OwnThread::settle(std::chrono::seconds(60))) {
        settleSpawnedTasks();
        endPoolThreads();
        return code;
    }
    std::fprintf(stderr, "work still running a minute after the tests (%zu own threads, %zu pooled): leaving without destructors\n",
                 OwnThread::liveThreads(), pooledWorkInFlight());
    std::fflush(nullptr);
    ::_exit(code == 0 ? 1 : code);
}

} // namespace vf::test
