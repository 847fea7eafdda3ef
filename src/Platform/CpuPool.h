#pragma once

#include "Platform/ThreadSanitizer.h"

#include <QRunnable>
#include <QThreadPool>

#include <utility>

namespace vf {

// The pool for work that only computes (never blocks on the disk or the network). Qt's global
// pool is not used: on a small machine it has too few threads to share.
QThreadPool& cpuPool();

// Runs the work on the pool. What the caller did before happens before the work, also in the
// thread sanitizer's view (the pool's own locks are invisible to it).
template<class F>
void startOnPool(QThreadPool& pool, F work)
{
    class Work final : public QRunnable {
    public:
        explicit Work(F f) : m_work(std::move(f)) {}
        // The pool deletes the work on its thread; it may never have run.
        ~Work() override { VF_TSAN_ACQUIRE(this); }
        void run() override
        {
            VF_TSAN_ACQUIRE(this);
            m_work();
        }

    private:
        F m_work;
    };
    auto* job = new Work(std::move(work));
    VF_TSAN_RELEASE(job);
    pool.start(job);
}

} // namespace vf
