#include "Support/FreedMemory.h"

#include "Support/OwnThread.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <malloc.h>

namespace vf::FreedMemory {

namespace {

std::atomic<bool> g_pending = false;
std::atomic<std::size_t> g_asked = 0;

void trim()
{
    OwnThread::start([] {
        ::malloc_trim(0);
        g_pending = false;
    });
}

} // namespace

void giveBack()
{
    g_asked.fetch_add(1, std::memory_order_relaxed);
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

} // namespace vf::FreedMemory
