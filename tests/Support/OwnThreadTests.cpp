/*
 * Checks running blocking work on a thread of its own while a coroutine awaits the result, with
 * cancellation or a time limit able to answer first. Small coroutines record what they saw in
 * shared state, which the tests read while waiting. The main rule is that the awaiting side
 * resumes exactly once, whichever answer comes first, and that a late answer changes nothing.
 */
#include "Support/OwnThread.h"

#include "TestSupport/RunTask.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <pthread.h>
#include <semaphore>
#include <thread>

using namespace vf;
using namespace std::chrono_literals;

namespace {

// Held by shared_ptr because the work may outlive the coroutine that started it. The fields the
// work writes are atomic, since it runs on another thread; the rest are written only by the
// coroutine after it resumes.
struct Observed {
    std::atomic<int> workCalls{0};
    std::atomic<bool> workFinished{false};
    int resumes = 0;
    std::optional<int> value;
    QThread* resumedOn = nullptr;
};

// The parameters are taken by value, so the coroutine keeps them alive across its suspension. A
// null gate lets the work finish at once; otherwise it blocks until the test releases it.
QCoro::Task<void> awaitUnlessCancelled(CancelToken token, std::shared_ptr<Observed> seen,
                                       std::shared_ptr<std::binary_semaphore> gate)
{
    auto work = [seen, gate] {
        ++seen->workCalls;
        if (gate)
            gate->acquire();
        seen->workFinished = true;
        return 7;
    };
    seen->value = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    ++seen->resumes;
    seen->resumedOn = QThread::currentThread();
}

QCoro::Task<int> slowValue(std::chrono::milliseconds delay, int value)
{
    auto sleep = [delay] {
        std::this_thread::sleep_for(delay);
        return 0;
    };
    // The sleep happens on a separate thread, so the calling thread stays free to notice a
    // deadline meanwhile.
    co_await OwnThread::run(std::move(sleep));
    co_return value;
}

QCoro::Task<void> raceOnce(std::shared_ptr<std::atomic<int>> finished, std::shared_ptr<std::atomic<int>> answers)
{
    auto work = [] {
        // The work sleeps 0 to 1999 microseconds against a limit of 1000, so over many runs either
        // side can win.
        std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 2000));
        return 1;
    };
    const int v = co_await OwnThread::run(std::chrono::milliseconds(1), -1, std::move(work));
    // Both the result and the fallback are valid answers; any other value leaves answers behind
    // finished.
    if (v == 1 || v == -1)
        ++*answers;
    ++*finished;
}

} // namespace

TEST(OwnThread, RunGivesTheResultOnTheCallersThreadFromANamedThread)
{
    auto name = test::runTask(OwnThread::run([] {
        // The name is read inside the work, as only that thread can ask for itself through
        // pthread_self.
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        return std::string(buffer);
    }));
    EXPECT_EQ(name, OwnThread::kOsThreadName);
}

TEST(OwnThread, CancelledBeforeTheCallNeverCallsTheWork)
{
    CancelSource source;
    source.cancel();
    auto seen = std::make_shared<Observed>();
    test::runTask(awaitUnlessCancelled(source.token(), seen, nullptr));
    EXPECT_EQ(seen->value, std::nullopt);
    EXPECT_EQ(seen->workCalls, 0);
    // Cancelling skips the work but not the caller, which still resumes once, with no value.
    EXPECT_EQ(seen->resumes, 1);
}

TEST(OwnThread, CancelledWhileTheWorkRunsReturnsAtOnceAndTheWorkStillEnds)
{
    CancelSource source;
    auto seen = std::make_shared<Observed>();
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // Spawned, not run to its end, because the test has to cancel while the work is blocked on the
    // gate.
    spawn(awaitUnlessCancelled(source.token(), seen, gate), "test");
    ASSERT_TRUE(test::waitUntil([&] { return seen->workCalls == 1; }));
    source.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return seen->resumes == 1; }));
    EXPECT_EQ(seen->value, std::nullopt);
    // This holds for certain, since the gate is still closed.
    EXPECT_FALSE(seen->workFinished);   // the caller did not wait for the work
    EXPECT_EQ(seen->resumedOn, QThread::currentThread());
    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return seen->workFinished.load(); }));
    // The work's late answer is given on its thread before the thread ends; a resume it caused
    // would have run once what is queued here has.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(seen->resumes, 1);
}

TEST(OwnThread, NotCancelledGivesTheValue)
{
    auto seen = std::make_shared<Observed>();
    CancelSource source;
    test::runTask(awaitUnlessCancelled(source.token(), seen, nullptr));
    EXPECT_EQ(seen->value, 7);
    EXPECT_EQ(seen->resumes, 1);
}

TEST(OwnThread, TimeLimitGivesTheFallbackForSlowWork)
{
    // Work held until the fallback came.
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // The gate keeps the work from ending before the limit, so the fallback does not depend on how
    // fast the machine is.
    EXPECT_EQ(test::runTask(OwnThread::run(10ms, -1, [gate] {
                  gate->acquire();
                  return 1;
              })),
              -1);
    // Lets the abandoned work end, so its thread does not stay blocked.
    gate->release();
    EXPECT_EQ(test::runTask(OwnThread::run(5s, -1, [] { return 1; })), 1);
    EXPECT_EQ(test::runTask(OwnThread::value(0ms, -1, [] { return slowValue(200ms, 1); })), -1);
    EXPECT_EQ(test::runTask(OwnThread::value(5s, -1, [] { return slowValue(1ms, 1); })), 1);
}

TEST(OwnThread, WorkRacingTheDeadlineGivesExactlyOneValue)
{
    constexpr int runs = 400;
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto answers = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < runs; ++i)
        spawn(raceOnce(finished, answers), "race");
    ASSERT_TRUE(test::waitUntil([&] { return *finished == runs; }, 20s));
    // Late answers (work after the deadline, deadline after the work) must not resume anyone again:
    // the work's come from threads that have ended, the deadlines' from timers of 1 ms started
    // before now. What either resumed has run once those timers are past.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }, 20s));
    ASSERT_TRUE(test::waitPastTimers(1ms));
    // A second resume would count again and push the total above 400.
    EXPECT_EQ(*finished, runs);
    EXPECT_EQ(*answers, runs);
}
