/*
 * Exercises WorkAllowance, which limits how many coroutines work at once, and Waiters, a gate that
 * holds coroutines until release. Helpers spawn coroutines that note their outcome in shared
 * records; the tests steer them with leave, cancel, a CancelSource or the gate, and read the
 * records once drainQueued or waitUntil has let them run. The records are held by shared_ptr
 * because a coroutine may still write to one after the allowance is destroyed.
 */
#include "Support/WorkAllowance.h"
#include "Support/Waiters.h"
#include "Platform/Spawn.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vf;
using namespace std::chrono_literals;

namespace {

// Both flags stay false while the caller waits; at most one of them is set in the end.
struct Entry {
    bool entered = false;
    bool refused = false;
};

// Takes its arguments by value, so they live in the coroutine's own frame and not in a caller that
// has returned. After a refusal it touches only the entry, as the allowance may be gone by then.
QCoro::Task<void> enterInto(WorkAllowance* allowance, QUuid id, CancelToken token, std::shared_ptr<Entry> entry)
{
    try {
        co_await allowance->enter(id, token);
        entry->entered = true;
    } catch (const Cancelled&) {
        entry->refused = true;
    }
}

// The record may still be blank on return; let the queued work run before reading it.
std::shared_ptr<Entry> startEntering(WorkAllowance& allowance, QUuid id, CancelToken token = {})
{
    auto entry = std::make_shared<Entry>();
    spawn(enterInto(&allowance, id, token, entry), "enter");
    return entry;
}

QCoro::Task<int> gatedWork(Waiters* gate, std::shared_ptr<int> runs)
{
    // Counted before the wait, so a test can tell that the work has begun while the gate still
    // holds it.
    ++*runs;
    co_await gate->waitForRelease();
    co_return 5;
}

// The outer optional is filled when run has returned; the inner one is its result, empty after a
// cancellation.
QCoro::Task<void> runInto(WorkAllowance* allowance, CancelToken token, Waiters* gate, std::shared_ptr<int> runs,
                          std::shared_ptr<std::optional<std::optional<int>>> out)
{
    auto work = [gate, runs] { return gatedWork(gate, runs); };
    out->emplace(co_await allowance->run(token, std::move(work)));
}

} // namespace

TEST(WorkAllowance, LimitsBelowOneBehaveAsOne)
{
    for (std::int64_t limit : {0, -3}) {
        std::shared_ptr<Entry> second;
        {
            // The inner scope destroys the allowance while the second caller is still waiting.
            WorkAllowance allowance(limit);
            auto first = startEntering(allowance, QUuid::createUuid());
            second = startEntering(allowance, QUuid::createUuid());
            ASSERT_TRUE(test::drainQueued());
            EXPECT_TRUE(first->entered);
            EXPECT_FALSE(second->entered);
            EXPECT_EQ(allowance.activeCount(), 1);
            EXPECT_EQ(allowance.waitingCount(), 1);
        }
        // A destroyed allowance lets its waiters go.
        ASSERT_TRUE(test::waitUntil([&] { return second->refused; }));
    }
}

TEST(WorkAllowance, LeaveHandsTheSlotToTheOldestWaiterBeforeItReturns)
{
    std::shared_ptr<Entry> fourth;
    {
        WorkAllowance allowance(2);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
        startEntering(allowance, a);
        startEntering(allowance, b);
        auto third = startEntering(allowance, c);
        ASSERT_TRUE(test::waitUntil([&] { return allowance.waitingCount() == 1; }));

        allowance.leave(a);
        // Already counted as a holder, even before the third caller has been resumed.
        EXPECT_EQ(allowance.activeCount(), 2);
        EXPECT_EQ(allowance.waitingCount(), 0);
        // With a gone, b and c hold the two slots. If leave only freed a slot, d could take it
        // before c was resumed.
        fourth = startEntering(allowance, d);
        ASSERT_TRUE(test::waitUntil([&] { return third->entered; }));
        ASSERT_TRUE(test::drainQueued());
        EXPECT_FALSE(fourth->entered);
        EXPECT_EQ(allowance.waitingCount(), 1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return fourth->refused; }));
}

TEST(WorkAllowance, RefusesDuplicateIdsAndLeavesTheExistingEntryAlone)
{
    WorkAllowance allowance(1);
    const QUuid holder = QUuid::createUuid(), waiter = QUuid::createUuid();
    startEntering(allowance, holder);
    auto waiting = startEntering(allowance, waiter);
    auto againHolder = startEntering(allowance, holder);
    auto againWaiter = startEntering(allowance, waiter);
    // A repeated id is refused whether the first entry holds a slot or waits. That the first
    // waiter still enters after leave(holder) shows that its place in the queue was not touched.
    ASSERT_TRUE(test::waitUntil([&] { return againHolder->refused && againWaiter->refused; }));
    EXPECT_EQ(allowance.activeCount(), 1);
    EXPECT_EQ(allowance.waitingCount(), 1);
    allowance.leave(holder);
    ASSERT_TRUE(test::waitUntil([&] { return waiting->entered; }));
}

TEST(WorkAllowance, CancelFailsAWaiterAndUnknownLeavesWakeNobody)
{
    WorkAllowance allowance(1);
    const QUuid holder = QUuid::createUuid(), waiter = QUuid::createUuid();
    startEntering(allowance, holder);
    auto waiting = startEntering(allowance, waiter);
    ASSERT_TRUE(test::drainQueued());
    // An unknown id gives no slot back; if it did, the waiter would enter.
    allowance.leave(QUuid::createUuid());
    allowance.cancel(holder);   // a holder keeps its slot
    ASSERT_TRUE(test::drainQueued());
    EXPECT_FALSE(waiting->entered);
    EXPECT_EQ(allowance.activeCount(), 1);
    allowance.cancel(waiter);
    ASSERT_TRUE(test::waitUntil([&] { return waiting->refused; }));
    EXPECT_EQ(allowance.waitingCount(), 0);

    // A token cancelled before the call is refused too, instead of joining the queue.
    CancelSource cancelled;
    cancelled.cancel();
    auto late = startEntering(allowance, QUuid::createUuid(), cancelled.token());
    EXPECT_TRUE(test::waitUntil([&] { return late->refused; }));
}

TEST(WorkAllowance, RunCancelledWhileWaitingNeverRunsTheWork)
{
    WorkAllowance allowance(1);
    const QUuid holder = QUuid::createUuid();
    auto holding = startEntering(allowance, holder);
    // The slot must be taken before run is spawned, or the work would start at once.
    ASSERT_TRUE(test::waitUntil([&] { return holding->entered; }));

    Waiters gate;
    CancelSource source;
    auto runs = std::make_shared<int>(0);
    auto out = std::make_shared<std::optional<std::optional<int>>>();
    spawn(runInto(&allowance, source.token(), &gate, runs, out), "run");
    ASSERT_TRUE(test::waitUntil([&] { return allowance.waitingCount() == 1; }));
    source.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    // run reports the cancellation as an empty result, not as an exception; the first star opens
    // the pointer, the second the outer optional.
    EXPECT_EQ(**out, std::nullopt);
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(allowance.waitingCount(), 0);
}

TEST(WorkAllowance, RunCancelledDuringTheWorkFreesTheSlotAndGivesNothing)
{
    WorkAllowance allowance(1);
    Waiters gate;
    CancelSource source;
    auto runs = std::make_shared<int>(0);
    auto out = std::make_shared<std::optional<std::optional<int>>>();
    spawn(runInto(&allowance, source.token(), &gate, runs, out), "run");
    ASSERT_TRUE(test::waitUntil([&] { return *runs == 1; }));
    // Cancelling does not interrupt work that has begun: it keeps its slot until the gate opens,
    // and its 5 is then discarded.
    source.cancel();
    ASSERT_TRUE(test::drainQueued());
    EXPECT_FALSE(out->has_value());   // waits for the work to end
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ(**out, std::nullopt);
    EXPECT_EQ(allowance.activeCount(), 0);

    CancelSource fresh;
    // Needs a new source, since the old one stays cancelled, and a new record, since the old one
    // is already filled and would end the last wait at once. The counter goes on from 1, so 2
    // means that this work has started.
    spawn(runInto(&allowance, fresh.token(), &gate, runs, out = std::make_shared<std::optional<std::optional<int>>>()),
          "run");
    ASSERT_TRUE(test::waitUntil([&] { return *runs == 2; }));
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ(**out, 5);
}

namespace {
QCoro::Task<void> waitOn(Waiters* gate, std::shared_ptr<std::vector<int>> order, int n)
{
    co_await gate->waitForRelease();
    // Appended only after the release, so the vector shows the order of resumption.
    order->push_back(n);
}
} // namespace

TEST(Waiters, ReleaseWakesEveryoneInOrderAndKeepsNoRecord)
{
    Waiters gate;
    gate.release();   // nobody waiting: nothing happens
    auto order = std::make_shared<std::vector<int>>();
    for (int n = 1; n <= 3; ++n)
        spawn(waitOn(&gate, order, n), "wait");
    // All three must have reached the gate before it is released, because a release is not
    // remembered for those who come later.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_TRUE(order->empty());
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return order->size() == 3; }));
    EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));

    // The fourth arrives after that release and is held until the next one.
    spawn(waitOn(&gate, order, 4), "wait");
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(order->size(), 3u);
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return order->size() == 4; }));
}
