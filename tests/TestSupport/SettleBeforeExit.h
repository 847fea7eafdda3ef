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
    // Quiet means no own thread for several turns in a row: a resumed task may start another.
    int quietTurns = 0;
    while (quietTurns < 10 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quietTurns = OwnThread::liveThreads() == 0 ? quietTurns + 1 : 0;
    }
}

} // namespace vf::test
