/*
 * Checks a hand-off that takes values from send, keeps the newest and delivers it later through a
 * scheduler. The first test uses the default schedule with real time and a second thread. The
 * others collect the deliveries in a ManualSchedule and run them by hand, so they can place
 * cancel, finish or release between a send and its delivery.
 */
#include "Support/LatestUpdate.h"

#include "TestSupport/RunTask.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vf;
using namespace std::chrono_literals;

namespace {

// A scheduler the test runs by hand.
struct ManualSchedule {
    std::vector<std::function<void()>> pending;
    LatestUpdate<int>::Schedule schedule()
    {
        // The returned function points back to this object, so the scheduler must outlive its use
        // by the update.
        return [this](std::function<void()> deliver) { pending.push_back(std::move(deliver)); };
    }
    void runAll()
    {
        // The list is taken out first: a delivery that schedules another then adds to an empty
        // list, not to the one being looped over.
        auto now = std::exchange(pending, {});
        for (auto& f : now)
            f();
    }
};

} // namespace

TEST(LatestUpdate, DeliversOnlyTheNewestValueOnceAfterThePeriod)
{
    std::vector<int> applied;
    qint64 appliedAfter = -1;
    QElapsedTimer clock;
    // The callback writes plain variables that the test thread reads, so it relies on running
    // there and not on the producer's thread.
    auto update = LatestUpdate<int>::create([&](int v) {
        applied.push_back(v);
        appliedAfter = clock.elapsed();
    });
    clock.start();
    std::thread producer([&] {
        update->send(1);
        update->send(2);
        update->send(3);
    });
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return !applied.empty(); }));
    // Any delivery the sends scheduled is due within one period (200 ms) of now.
    ASSERT_TRUE(test::waitPastTimers(200ms));
    EXPECT_EQ(applied, std::vector<int>{3});
    // Ten milliseconds below the period leave room for a timer that fires slightly early.
    EXPECT_GE(appliedAfter, 190);

    update->send(4);   // a send after a delivery schedules a new one
    ASSERT_TRUE(test::waitUntil([&] { return applied.size() == 2; }));
    EXPECT_EQ(applied.back(), 4);
}

TEST(LatestUpdate, SchedulesOncePerPeriod)
{
    ManualSchedule scheduler;
    std::vector<int> applied;
    auto update = LatestUpdate<int>::create([&](int v) { applied.push_back(v); }, scheduler.schedule());
    update->send(1);
    update->send(2);
    // The second send only replaces the waiting value; the delivery already scheduled picks up the
    // 2.
    EXPECT_EQ(scheduler.pending.size(), 1u);
    scheduler.runAll();
    EXPECT_EQ(applied, std::vector<int>{2});
    update->send(3);
    EXPECT_EQ(scheduler.pending.size(), 1u);
}

TEST(LatestUpdate, CancelDeliversNothingMore)
{
    ManualSchedule scheduler;
    std::vector<int> applied;
    auto update = LatestUpdate<int>::create([&](int v) { applied.push_back(v); }, scheduler.schedule());
    update->send(1);
    update->cancel();
    // The delivery scheduled before the cancel still runs, and must find nothing to hand over.
    scheduler.runAll();
    update->send(2);
    EXPECT_TRUE(scheduler.pending.empty());
    update->finish();
    EXPECT_TRUE(applied.empty());
}

TEST(LatestUpdate, FinishDeliversThePendingValueAtOnceAndNothingAfter)
{
    ManualSchedule scheduler;
    std::vector<int> applied;
    auto update = LatestUpdate<int>::create([&](int v) { applied.push_back(v); }, scheduler.schedule());
    update->send(1);
    update->finish();
    EXPECT_EQ(applied, std::vector<int>{1});
    // finish delivered the 1 without the scheduler, so its scheduled delivery is still waiting
    // here and must not apply it twice.
    scheduler.runAll();
    update->send(2);
    scheduler.runAll();
    EXPECT_EQ(applied, std::vector<int>{1});

    auto empty = LatestUpdate<int>::create([&](int v) { applied.push_back(v); }, scheduler.schedule());
    // Finishing with no value waiting still closes the hand-off: the 9 is not even scheduled.
    empty->finish();
    empty->send(9);
    EXPECT_TRUE(scheduler.pending.empty());
}

TEST(LatestUpdate, AReleasedHandOffDeliversNothing)
{
    ManualSchedule scheduler;
    int applied = 0;
    auto update = LatestUpdate<int>::create([&](int) { ++applied; }, scheduler.schedule());
    update->send(1);
    // The scheduled function outlives the test's reference and must cope with the update being
    // gone.
    update.reset();
    scheduler.runAll();
    EXPECT_EQ(applied, 0);
}
