#include "Support/OwnThread.h"

#include "Platform/CpuPool.h"
#include "Platform/HeapArenas.h"
#include "Platform/ThreadNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace vf::OwnThread {

namespace {
std::atomic<std::size_t> g_live{0};

// Counts the thread as ended once its thread-locals are gone: made before the work makes its
// own, it is destroyed after them (a collator the work kept must not outlive the program's
// static destructors).
struct CountedToTheEnd {
    ~CountedToTheEnd() { g_live.fetch_sub(1, std::memory_order_release); }   // what the work did happens before a zero count is seen
};
} // namespace

void start(std::function<void()> body)
{
    g_live.fetch_add(1, std::memory_order_relaxed);
    std::thread([body = std::move(body)]() mutable {
        thread_local CountedToTheEnd counted;
        (void)counted;
        nameCurrentThread(kOsThreadName);
        HeapArenas::widenForThisThread();
        body();
        body = nullptr;   // release what the work captured before the thread ends
    }).detach();
}

std::size_t liveThreads() noexcept
{
    return g_live.load(std::memory_order_acquire);
}

bool settle(std::chrono::milliseconds limit)
{
    const auto quiet = [] { return liveThreads() == 0 && pooledWorkInFlight() == 0; };
    QElapsedTimer clock;
    clock.start();
    // Quiet means nothing running for several turns in a row: a resumed task may start more.
    int quietTurns = 0;
    while (quietTurns < 10 && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quietTurns = quiet() ? quietTurns + 1 : 0;
    }
    return quiet();
}

} // namespace vf::OwnThread
