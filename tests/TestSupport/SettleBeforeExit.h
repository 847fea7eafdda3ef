#pragma once

#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vf::test {

// Work a test started may still be running on its own thread when the test ends; its caller is
// resumed through the event loop. Letting both finish before the process exits keeps those
// suspended frames from looking like leaks.
inline void settleBeforeExit()
{
    QElapsedTimer clock;
    clock.start();
    while (OwnThread::liveThreads() > 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace vf::test
