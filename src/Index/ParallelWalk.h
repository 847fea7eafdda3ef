#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <vector>

namespace vf {

// A tree walk on several threads. Each worker goes down its own stack of jobs and hands jobs to
// the shared queue only while another worker waits for one, so most folders pass through no
// lock: a queue every folder went through was where the readers waited most. The walk ends
// when every stack and the queue are empty, or when stopped.
template<class Job>
class ParallelWalk {
public:
    explicit ParallelWalk(std::vector<Job> jobs)
        : m_shared(std::move(jobs))
    {
    }

    // One worker's loop, run on each of `workers` threads: `visit(job, below)` handles a job and
    // appends the jobs found below it; it returns false to stop the whole walk. The shared jobs
    // are taken from the back.
    template<class Visit>
    void work(int workers, Visit&& visit)
    {
        std::vector<Job> own;
        for (;;) {
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            if (own.empty() && !take(workers, own))
                return;
            Job job = std::move(own.back());
            own.pop_back();
            if (!visit(job, own)) {
                stop();
                return;
            }
            if (own.size() > 1 && m_waiting.load(std::memory_order_relaxed) > 0)
                share(own);
        }
    }

    // From any thread: no worker takes another job.
    void stop()
    {
        m_stopping = true;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    // Waits for a shared job; false when the walk is over.
    bool take(int workers, std::vector<Job>& own)
    {
        std::unique_lock lock(m_mutex);
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        if (m_shared.empty() && m_waiting.load(std::memory_order_relaxed) >= workers) {
            // Nobody holds work any more, nor can add any: the walk is done.
            m_done = true;
            lock.unlock();
            m_changed.notify_all();
            return false;
        }
        m_changed.wait(lock, [&] { return !m_shared.empty() || m_done || m_stopped; });
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
        if (m_stopped || m_shared.empty())
            return false;
        own.push_back(std::move(m_shared.back()));
        m_shared.pop_back();
        return true;
    }

    // Moves the jobs at the bottom of the stack, the ones highest in the tree, to the queue: up to
    // one for each waiting worker, keeping one to go on with.
    void share(std::vector<Job>& own)
    {
        std::size_t given = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto waiting = static_cast<std::size_t>(std::max(m_waiting.load(std::memory_order_relaxed), 0));
            given = std::min(waiting, own.size() - 1);
            // The queue is taken from its back: the highest job last.
            for (std::size_t n = given; n-- > 0;)
                m_shared.push_back(std::move(own[n]));
        }
        own.erase(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(given));
        for (std::size_t n = 0; n < given; ++n)
            m_changed.notify_one();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Under the lock.
    std::vector<Job> m_shared;
    bool m_done = false;
    bool m_stopped = false;
    // Changed under the lock, read without it to decide whether to share.
    std::atomic<int> m_waiting = 0;
    std::atomic<bool> m_stopping = false;
};

} // namespace vf
