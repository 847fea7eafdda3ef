#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace vf {

// A tree walk on several threads. Each worker goes down its own stack of jobs, under a lock of
// its own that only a thief shares; a worker out of work takes the highest job from another's
// stack. A worker that is descheduled (a busy machine) thus holds up no more than the job it
// is on: with stacks shared only by their owners, the others waited for it with nothing to do.
// The walk ends when every job is done, or when stopped.
template<class Job>
class ParallelWalk {
public:
    explicit ParallelWalk(std::vector<Job> jobs)
        : m_shared(std::move(jobs))
        , m_pending(static_cast<std::int64_t>(m_shared.size()))
    {
    }

    // One worker's loop, run on each of `workers` threads: `visit(job, below)` handles a job and
    // appends the jobs found below it; it returns false to stop the whole walk. The shared jobs
    // are taken from the back.
    template<class Visit>
    void work(int workers, Visit&& visit)
    {
        (void)workers;   // the walk ends when its jobs do, however many take part
        Stack& own = m_stacks[m_joined.fetch_add(1) % m_stacks.size()];
        std::vector<Job> below;
        for (;;) {
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            std::optional<Job> job = own.popBack();
            if (!job && !(job = acquire()))
                return;
            // Taken as the walk was stopped (from another stack, say, where a job found below
            // after the stop had landed): it is left, as no job is to be begun after a stop.
            if (m_stopping.load())
                return;
            below.clear();
            if (!visit(*job, below)) {
                stop();
                return;
            }
            if (!below.empty()) {
                // Counted before a thief can take and finish them, so the count never reaches
                // zero while this job's children are still to do.
                m_pending.fetch_add(static_cast<std::int64_t>(below.size()));
                own.pushBack(below);
                if (m_sleeping.load() > 0)
                    wake(false);
            }
            if (m_pending.fetch_sub(1) == 1)
                wake(true);
        }
    }

    // From any thread: no worker takes another job.
    void stop()
    {
        m_stopping = true;
        wake(true);
    }

private:
    struct Stack {
        std::mutex mutex;
        std::deque<Job> jobs;
        std::atomic<std::size_t> size = 0;

        std::optional<Job> popBack()
        {
            if (size.load(std::memory_order_relaxed) == 0)
                return std::nullopt;
            std::lock_guard lock(mutex);
            if (jobs.empty())
                return std::nullopt;
            Job job = std::move(jobs.back());
            jobs.pop_back();
            size.store(jobs.size());
            return job;
        }
        // The highest job: what lies below it is the most work to take over.
        std::optional<Job> popFront()
        {
            std::lock_guard lock(mutex);
            if (jobs.empty())
                return std::nullopt;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            size.store(jobs.size());
            return job;
        }
        void pushBack(std::vector<Job>& more)
        {
            std::lock_guard lock(mutex);
            for (Job& job : more)
                jobs.push_back(std::move(job));
            size.store(jobs.size());
        }
    };

    bool anyToSteal() const
    {
        for (const Stack& stack : m_stacks)
            if (stack.size.load() > 0)
                return true;
        return false;
    }

    std::optional<Job> steal()
    {
        const std::size_t from = m_nextVictim.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t n = 0; n < m_stacks.size(); ++n) {
            Stack& victim = m_stacks[(from + n) % m_stacks.size()];
            if (victim.size.load() == 0)
                continue;
            if (std::optional<Job> job = victim.popFront())
                return job;
        }
        return std::nullopt;
    }

    // A job from the shared ones or another worker's stack, waiting for one when there is none;
    // none when the walk is over.
    std::optional<Job> acquire()
    {
        for (;;) {
            if (m_stopping.load())
                return std::nullopt;
            {
                std::lock_guard lock(m_mutex);
                if (!m_shared.empty()) {
                    Job job = std::move(m_shared.back());
                    m_shared.pop_back();
                    return job;
                }
            }
            if (std::optional<Job> job = steal())
                return job;
            std::unique_lock lock(m_mutex);
            // Announced before looking: a worker that adds jobs after the look sees a sleeper.
            m_sleeping.fetch_add(1);
            m_changed.wait(lock, [&] { return m_stopping.load() || m_pending.load() == 0 || anyToSteal(); });
            m_sleeping.fetch_sub(1);
            if (m_stopping.load() || m_pending.load() == 0)
                return std::nullopt;
        }
    }

    void wake(bool everyone)
    {
        // Taking the lock orders this after a sleeper's look, or before it.
        { std::lock_guard lock(m_mutex); }
        if (everyone)
            m_changed.notify_all();
        else
            m_changed.notify_one();
    }

    static constexpr std::size_t kStacks = 32;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Job> m_shared;   // under the lock
    std::array<Stack, kStacks> m_stacks;
    std::atomic<std::size_t> m_joined = 0;
    std::atomic<std::size_t> m_nextVictim = 0;
    // Jobs not done yet: queued, on a stack or being visited.
    std::atomic<std::int64_t> m_pending;
    std::atomic<int> m_sleeping = 0;
    std::atomic<bool> m_stopping = false;
};

} // namespace vf
