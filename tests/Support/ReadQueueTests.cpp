/*
 * Drives ReadQueue with closures that record their ids, so the order of starts shows when a slot
 * was free. enqueue offers an id with its closure, finish gives a slot back and lets the next
 * waiting id start, and cancel or cancelWaiting withdraws ids that have not started. Starts happen
 * inside these calls, so the results are checked right after them.
 */
#include "Support/ReadQueue.h"

#include <gtest/gtest.h>

#include <vector>

using vf::ReadQueue;

TEST(ReadQueue, LimitsBelowOneBehaveAsOne)
{
    // A limit of 0 taken literally would never start id 1; as one slot, id 2 waits for finish(1).
    for (std::int64_t limit : {0, -5}) {
        ReadQueue queue(limit);
        std::vector<int> started;
        queue.enqueue(1, [&] { started.push_back(1); });
        queue.enqueue(2, [&] { started.push_back(2); });
        EXPECT_EQ(started, std::vector<int>{1}) << limit;
        queue.finish(1);
        EXPECT_EQ(started, (std::vector<int>{1, 2})) << limit;
    }
}

TEST(ReadQueue, DuplicatesKeepTheFirstClosureAndActiveIdsAreIgnored)
{
    ReadQueue queue(1);
    std::vector<int> started;
    queue.enqueue(1, [&] { started.push_back(1); });
    queue.enqueue(2, [&] { started.push_back(2); });
    // Id 2 is still waiting, so this closure is dropped and 20 never appears.
    queue.enqueue(2, [&] { started.push_back(20); });
    queue.enqueue(1, [&] { started.push_back(10); });   // active: ignored
    queue.finish(1);
    queue.finish(1);   // no longer active: changes nothing
    EXPECT_EQ(started, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.activeCount(), 1u);
}

TEST(ReadQueue, AStartThatFinishesAtOnceLetsTheSamePassGoOn)
{
    ReadQueue queue(1);
    std::vector<int> started;
    queue.enqueue(1, [&] { started.push_back(1); });   // holds the slot
    // Ids 2 to 4 call finish from inside their own start, so one finish(1) has to carry the queue
    // through all three.
    for (int id = 2; id <= 4; ++id)
        queue.enqueue(id, [&, id] {
            started.push_back(id);
            queue.finish(id);
        });
    queue.finish(1);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.activeCount(), 0u);
    EXPECT_EQ(queue.orderLength(), 0u);
}

TEST(ReadQueue, CancelledEntriesAreSkippedAndALongOrderIsCompacted)
{
    ReadQueue queue(1);
    std::vector<std::int64_t> started;
    queue.enqueue(0, [] {});   // holds the slot; its id leaves the order at once
    for (std::int64_t id = 1; id <= 70; ++id)
        queue.enqueue(id, [&, id] { started.push_back(id); });
    // 70 ids queued and waiting: cancelling down to 35 waiting still keeps the order as it is.
    for (std::int64_t id = 1; id <= 35; ++id)
        queue.cancel(id);
    EXPECT_EQ(queue.orderLength(), 70u);
    queue.cancel(36);   // 70 > 64 and 70 > 2 × 34
    // Ids 37 to 70 are left.
    EXPECT_EQ(queue.orderLength(), 34u);
    EXPECT_EQ(queue.head(), 0u);
    queue.finish(0);
    EXPECT_EQ(started, std::vector<std::int64_t>{37});
}

TEST(ReadQueue, CancelWaitingLeavesStartedEntries)
{
    ReadQueue queue(2);
    int starts = 0;
    for (int id = 1; id <= 5; ++id)
        queue.enqueue(id, [&] { ++starts; });
    // Ids 1 and 2 hold the slots and 3 to 5 are dropped, so finish(1) finds nothing to start.
    queue.cancelWaiting();
    EXPECT_EQ(queue.waitingCount(), 0u);
    EXPECT_EQ(queue.activeCount(), 2u);
    queue.finish(1);
    EXPECT_EQ(starts, 2);
}
