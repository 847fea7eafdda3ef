#include "Platform/CpuPool.h"

#include <QThread>

#include <algorithm>
#include <atomic>

namespace vf {

QThreadPool& cpuPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;   // lives for the whole process
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("vf-cpu"));
        return p;
    }();
    return *pool;
}

namespace {
std::atomic<std::ptrdiff_t> g_pooled{0};
}

void detail::countPooledWork(int change) noexcept
{
    // Release on the way down: what the work did happens before a zero count is seen.
    g_pooled.fetch_add(change, std::memory_order_acq_rel);
}

void endPoolThreads()
{
    cpuPool().waitForDone();
}

std::size_t pooledWorkInFlight() noexcept
{
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, g_pooled.load(std::memory_order_acquire)));
}

} // namespace vf
