#pragma once

#include "Platform/HeapArenas.h"
#include "Platform/ThreadSanitizer.h"

#include <QRunnable>
#include <QThreadPool>

#include <cstddef>
#include <utility>

namespace vf {

// The pool for work that only computes (never blocks on the disk or the network). Qt's global
// pool is not used: on a small machine it has too few threads to share.
QThreadPool& cpuPool();

namespace detail {
void countPooledWork(int change) noexcept;
}
// Work given to startOnPool() that has not run and been released yet: the program leaves only
// once none is left, as the static destructors would pull its state away under it.
std::size_t pooledWorkInFlight() noexcept;
// Ends the pool's threads once its work is done (they start again if work comes): their
// thread-locals (a sort's collator) are destroyed before the program's own statics and leak
// check, not while an idle thread happens to expire as the process leaves.
void endPoolThreads();

// Runs the work on the pool. What the caller did before happens before the work, also in the
// thread sanitizer's view (the pool's own locks are invisible to it).
template<class F>
void startOnPool(QThreadPool& pool, F work)
{
    class Work final : public QRunnable {
    public:
        explicit Work(F f) : m_work(std::move(f)) {}
        // The pool deletes the work on its thread; it may never have run.
        ~Work() override
        {
            VF_TSAN_ACQUIRE(this);
            detail::countPooledWork(-1);
        }
        void run() override
        {
            VF_TSAN_ACQUIRE(this);
            HeapArenas::widenForThisThread();
            m_work();
        }

    private:
        F m_work;
    };
    auto* job = new Work(std::move(work));
    detail::countPooledWork(1);
    VF_TSAN_RELEASE(job);
    pool.start(job);
}

} // namespace vf
