/*
 * Hands out a DirectoryReader whose callbacks share one State with the test. A listing or a
 * batched read first logs its folder's path, then either passes the call on to the disk reader or
 * takes its results from a queue that the test fills through release. A held read that finds the
 * queue empty suspends until a step is released. The holding flag is looked at once, as a read
 * starts, so it must be set before the read it is meant to hold.
 */
#pragma once

#include "Browser/DirectoryReader.h"
#include "Support/Waiters.h"

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// A folder reader that counts its reads and either reads the disk or, while holding, hands each
// batch (or a failure) over only when the test releases it.
class HandReader {
public:
    // One answer to a held read. A failure wins over the other two fields, and complete matters to
    // batched reads alone.
    struct Step {
        std::vector<FileEntry> entries;
        bool complete = false;
        std::exception_ptr failure;
    };
    struct State {
        std::vector<std::string> reads;
        bool holding = false;
        std::deque<Step> steps;
        Waiters released;
        DirectoryReader disk {CopyProviders()};
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    DirectoryReader reader() const
    {
        // The callbacks capture the shared state rather than this, so the reader keeps working
        // after the HandReader itself is gone.
        std::shared_ptr<State> s = state;
        return DirectoryReader(
            [](URL) { return nothing(); },
            [s](URL folder, bool hidden, ApplicationsFolders apps, CancelToken token) {
                return list(s, std::move(folder), hidden, std::move(apps), std::move(token));
            },
            [s](URL folder, bool hidden, ApplicationsFolders apps, DirectoryLoader::Receive receive, CancelToken token) {
                return batches(s, std::move(folder), hidden, std::move(apps), std::move(receive), std::move(token));
            });
    }

    std::size_t readsOf(const std::string& path) const
    {
        return std::size_t(std::count(state->reads.begin(), state->reads.end(), path));
    }
    // Hands the next step to the waiting read.
    void release(Step step) const
    {
        // The step is queued before the wake-up, so a read that resumes finds it. With no read
        // waiting it stays in the queue for the next one.
        state->steps.push_back(std::move(step));
        state->released.release();
    }
    bool isWaiting() const { return state->released.count() > 0; }

private:
    static QCoro::Task<void> nothing() { co_return; }

    static QCoro::Task<Step> next(std::shared_ptr<State> s)
    {
        // The queue is tested again after a wake-up, since another read may have taken the step
        // first.
        while (s->steps.empty())
            co_await s->released.waitForRelease();
        Step step = std::move(s->steps.front());
        // Removed before a failure is thrown, so one failing step fails one read.
        s->steps.pop_front();
        if (step.failure)
            std::rethrow_exception(step.failure);
        co_return step;
    }

    static QCoro::Task<Listing> list(std::shared_ptr<State> s, URL folder, bool hidden, ApplicationsFolders apps,
                                     CancelToken token)
    {
        // Logged before the holding test, so a read that is still held, or fails later, is counted
        // too.
        s->reads.push_back(folder.path());
        if (!s->holding)
            co_return co_await s->disk.read(folder, hidden, apps, token);
        // A plain listing takes a single step as its whole result, whatever that step says about
        // being complete.
        Step step = co_await next(s);
        co_return Listing {folder, std::move(step.entries)};
    }

    static QCoro::Task<void> batches(std::shared_ptr<State> s, URL folder, bool hidden, ApplicationsFolders apps,
                                     DirectoryLoader::Receive receive, CancelToken token)
    {
        s->reads.push_back(folder.path());
        if (!s->holding) {
            co_await s->disk.readBatches(folder, hidden, apps, receive, token);
            co_return;
        }
        // Runs until a complete step or an exception: steps marked false, false, true make three
        // calls of receive.
        for (;;) {
            Step step = co_await next(s);
            const bool complete = step.complete;
            // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
            DirectoryLoader::Batch batch {folder, std::move(step.entries), complete};
            co_await receive(std::move(batch));
            if (complete)
                co_return;
        }
    }
};

} // namespace vf::test
