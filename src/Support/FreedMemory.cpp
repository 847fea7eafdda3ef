/*
 * Merges requests to trim the heap into one malloc_trim at a time. giveBack() raises a pending
 * flag, then starts the trim itself or leaves that to a timer on the calling thread. The trim's
 * own thread stores its timings and lowers the flag, which lets the next request through.
 */
#include "Support/FreedMemory.h"

#include "Support/OwnThread.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>

#include <malloc.h>

namespace vf::FreedMemory {

namespace {

std::atomic<bool> g_pending = false;
std::atomic<std::size_t> g_asked = 0;
std::atomic<std::int64_t> g_lastBeganNs = 0;
std::atomic<std::int64_t> g_lastTookNs = 0;
std::atomic<std::size_t> g_ended = 0;

void trim()
{
    OwnThread::start([] {
        const auto start = std::chrono::steady_clock::now();
        g_lastBeganNs = start.time_since_epoch().count();
        ::malloc_trim(0);
        g_lastTookNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        g_ended.fetch_add(1);
        // Lowered last, so the timings and the count are stored before another trim can start and
        // overwrite them.
        g_pending = false;
    });
}

} // namespace

void giveBack()
{
    g_asked.fetch_add(1, std::memory_order_relaxed);
    // Tests and sets in one step: of two threads calling together, just one schedules a trim.
    if (g_pending.exchange(true))
        return;
    if (!QAbstractEventDispatcher::instance(QThread::currentThread())) {
        trim();
        return;
    }
    QTimer::singleShot(kDelay, Qt::CoarseTimer, &trim);
}

std::size_t askedSoFar() noexcept
{
    return g_asked.load(std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point lastTrimBegan() noexcept
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_lastBeganNs.load()));
}

std::chrono::nanoseconds lastTrimTook() noexcept
{
    return std::chrono::nanoseconds(g_lastTookNs.load());
}

std::size_t trimsEnded() noexcept
{
    return g_ended.load();
}

} // namespace vf::FreedMemory
