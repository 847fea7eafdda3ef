/*
 * Drives the throttle with a clock moved by hand and a scheduler that only collects closures, so
 * delays can be checked without waiting. A request hands the scheduler a delay and a closure, the
 * work runs when that closure is called, and the time of that run sets the delay of the next
 * request. The last test alone uses the built-in clock and scheduler and needs a running main
 * loop.
 */
#include "Window/RefreshThrottle.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Seconds = RefreshThrottle::Seconds;

// A clock the test moves by hand and a scheduler that only records; the test runs the scheduled
// closures itself.
struct Manual {
    // Starting well past the epoch keeps each reading distinct from a default time_point.
    RefreshThrottle::Clock::time_point time = RefreshThrottle::Clock::time_point {} + 1000h;
    std::vector<std::pair<Seconds, std::function<void()>>> scheduled;

    // Seconds holds fractions such as 0.5 s, so reaching the clock's own duration takes an
    // explicit cast.
    void advance(Seconds by) { time += std::chrono::duration_cast<RefreshThrottle::Clock::duration>(by); }

    std::unique_ptr<RefreshThrottle> throttle(Seconds interval = 2s)
    {
        // Both closures capture this, so the Manual must stay where it is and outlive the
        // throttle. The tests declare it first for that reason.
        return std::make_unique<RefreshThrottle>(
            interval, [this] { return time; },
            [this](Seconds delay, std::function<void()> run) { scheduled.emplace_back(delay, std::move(run)); });
    }
    // Runs the latest scheduled closure, as the scheduler would once its delay passed.
    void fire() { scheduled.back().second(); }
};

void expectDelay(Seconds actual, Seconds expected)
{
    // Fractions such as 2 s minus 1.999 s are not exact in floating point, hence the tolerance.
    EXPECT_NEAR(actual.count(), expected.count(), 1e-9);
}

TEST(RefreshThrottle, TheFirstRequestIsScheduledAtOnce)
{
    Manual manual;
    auto throttle = manual.throttle();
    int runs = 0;
    throttle->request([&] { ++runs; });
    ASSERT_EQ(manual.scheduled.size(), 1u);
    expectDelay(manual.scheduled[0].first, 0s);
    EXPECT_EQ(runs, 0) << "work runs when scheduled, never inside request";
    EXPECT_TRUE(throttle->isWaiting());
    manual.fire();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(throttle->isWaiting());
    EXPECT_EQ(throttle->lastRun(), manual.time);
}

TEST(RefreshThrottle, DelayIsWhatRemainsOfTheIntervalSinceTheLastRun)
{
    struct Case {
        Seconds sinceRun;
        Seconds delay;
    };
    // With an interval of 2 s, a request 0.5 s after the last run waits 1.5 s. From 2 s on the
    // delay stays at zero and does not turn negative.
    const Case cases[] = {
        {0s, 2s}, {0.5s, 1.5s}, {1.999s, 0.001s}, {2s, 0s}, {3s, 0s}, {3600s, 0s},
    };
    for (const auto& c : cases) {
        Manual manual;
        auto throttle = manual.throttle(2s);
        throttle->request([] {});
        manual.fire();
        manual.advance(c.sinceRun);
        throttle->request([] {});
        ASSERT_EQ(manual.scheduled.size(), 2u);
        expectDelay(manual.scheduled[1].first, c.delay);
    }
}

// The first waiting work wins, not the latest. Work 1 is asked for at 0.5 s and due at 2 s; 2 and
// 3 arrive at 1 s and are dropped without a new schedule.
TEST(RefreshThrottle, RequestsWhileWorkWaitsAreDropped)
{
    Manual manual;
    auto throttle = manual.throttle();
    std::vector<int> ran;
    throttle->request([&] { ran.push_back(0); });
    manual.fire();
    manual.advance(0.5s);
    throttle->request([&] { ran.push_back(1); });
    manual.advance(0.5s);
    throttle->request([&] { ran.push_back(2); });
    throttle->request([&] { ran.push_back(3); });
    ASSERT_EQ(manual.scheduled.size(), 2u) << "one schedule per waiting work";
    expectDelay(manual.scheduled[1].first, 1.5s);
    manual.advance(1s);
    manual.fire();
    EXPECT_EQ(ran, (std::vector<int> {0, 1}));
    // A second call of the same closure finds nothing waiting.
    manual.fire();
    EXPECT_EQ(ran, (std::vector<int> {0, 1}));
    // Idle again: the next request is scheduled.
    throttle->request([&] { ran.push_back(4); });
    EXPECT_EQ(manual.scheduled.size(), 3u);
}

// The second work is asked for at 0.5 s, due at 2 s and run at 2.7 s. A request at 3.2 s then
// waits 1.5 s; counting from the due time would give 0.8 s, and from the asking time 0 s.
TEST(RefreshThrottle, LastRunIsWhenTheWorkStartedNotWhenItWasAsked)
{
    Manual manual;
    auto throttle = manual.throttle(2s);
    throttle->request([] {});
    manual.fire();
    manual.advance(0.5s);
    throttle->request([] {});   // scheduled 1.5 s later
    manual.advance(2.2s);       // the scheduler ran it late
    const auto started = manual.time;
    manual.fire();
    EXPECT_EQ(throttle->lastRun(), started);
    manual.advance(0.5s);
    throttle->request([] {});
    expectDelay(manual.scheduled.back().first, 1.5s);
}

TEST(RefreshThrottle, WorkMayAskAgainWhileItRuns)
{
    Manual manual;
    auto throttle = manual.throttle(2s);
    int runs = 0;
    // The closure refers to itself by reference, so it can pass itself on. The waiting state has
    // to be cleared and the run time noted before the work is called, or the inner request would
    // be dropped or get a shorter delay.
    std::function<void()> work = [&] {
        if (++runs == 1)
            throttle->request(work);
    };
    throttle->request(work);
    manual.fire();
    ASSERT_EQ(manual.scheduled.size(), 2u) << "the running work is no longer waiting";
    expectDelay(manual.scheduled[1].first, 2s);
    manual.advance(2s);
    manual.fire();
    EXPECT_EQ(runs, 2);
}

TEST(RefreshThrottle, AReleasedThrottleRunsNothing)
{
    Manual manual;
    auto throttle = manual.throttle();
    int runs = 0;
    throttle->request([&] { ++runs; });
    throttle.reset();
    // The scheduler still holds the closure after the throttle is gone, so the closure must notice
    // this and not touch the throttle.
    manual.fire();
    EXPECT_EQ(runs, 0);
}

TEST(RefreshThrottle, TheDefaultSchedulerRunsOnTheNextTurnOfTheMainLoop)
{
    RefreshThrottle throttle(2s);
    int runs = 0;
    throttle.request([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    // Waiting turns the event loop, which is what lets the work run; the check just above shows
    // that nothing ran inside the request.
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
    EXPECT_TRUE(throttle.lastRun().has_value());
    EXPECT_FALSE(throttle.isWaiting());
}

} // namespace
} // namespace vf
