/*
 * Waits for tests by running the calling thread's Qt event loop until a condition holds, a time
 * passes or a coroutine ends. The queue and timer waits set a flag from an event and hand it to
 * waitUntil, while runLoop blocks in a loop of its own that the finished task quits.
 */
#include "TestSupport/RunTask.h"

#include "Platform/ThreadSanitizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vf::test {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A deadline only stops a test that hangs. Under a sanitizer the code runs several times slower,
// and the first folder a test process reads (the file-type database, the icons) can take longer
// than the whole deadline on a busy machine.
std::chrono::milliseconds allowing(std::chrono::milliseconds deadline)
{
    // A 20 s deadline becomes 80 s here, and 60 s under AddressSanitizer.
    if (kThreadSanitizer)
        return deadline * 4;
    return kAddressSanitizer ? deadline * 3 : deadline;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    deadline = allowing(deadline);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= deadline.count())
            return false;
        // Waits at most 5 ms, so a condition that changes without an event is still noticed.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(duration.count() - clock.elapsed()));
}

bool drainQueued(int turns, std::chrono::milliseconds deadline)
{
    for (int turn = 0; turn < turns; ++turn) {
        // Shared with the queued call, which may run after a timed-out wait has returned.
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!waitUntil([&] { return *reached; }, deadline))
            return false;
    }
    return true;
}

bool waitPastTimers(std::chrono::milliseconds interval, std::chrono::milliseconds deadline)
{
    using namespace std::chrono_literals;
    // For 100 ms this is 100 + 5 + 1 = 106 ms.
    const auto behind = interval + interval / 20 + 1ms;
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(behind, Qt::PreciseTimer, QCoreApplication::instance(), [fired] { *fired = true; });
    return waitUntil([&] { return *fired; }, behind + deadline) && drainQueued();
}

namespace detail {

void runLoop(const std::shared_ptr<RunState>& state, std::chrono::milliseconds deadline)
{
    // A task that ended before this call found no loop to quit, so exec() would run until the
    // deadline.
    if (state->done)
        return;
    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(allowing(deadline));
    loop.exec();
    // The loop is a local: a task ending after the deadline must not find a pointer to it.
    state->loop = nullptr;
    if (!state->done)
        throw std::runtime_error("task did not finish before the deadline");
}

} // namespace detail
} // namespace vf::test
