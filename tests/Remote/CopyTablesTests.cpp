/*
 * Tests the two tables that keep copy work from being started twice for one path. CopyFetches
 * shares a running operation among its waiters and cancels it when the last one leaves;
 * CopyListings also remembers how long a finished listing counts as fresh. Callers request, let
 * the task run, and then hand the same request back to finish, which lets a table tell a replaced
 * operation from the current one. Fetch tasks are held open by a gate that the test answers, and
 * listing times are passed in, so no test waits for freshness to expire.
 */
#include "Connections/CopyFetches.h"
#include "Connections/CopyListings.h"
#include "Platform/Error.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// A task that ends when its token fires, or when the test answers the gate.
QCoro::Task<void> held(std::shared_ptr<OneShot<bool>> gate, CancelToken token)
{
    // Kept as a local so that it lives in the coroutine's frame for the whole wait. The callback
    // shares ownership of the gate and answers false, which the wait below turns into Cancelled.
    CancelToken::Registration registration = token.onCancel([gate] { gate->answer(false); });
    if (!co_await OneShot<bool>::wait(gate))
        throw Cancelled();
}

CopyFetches::Task heldTask(std::shared_ptr<OneShot<bool>> gate)
{
    // held is a separate function taking its arguments by value: parameters are stored in the
    // coroutine's frame, while the captures of a coroutine lambda end with the lambda object.
    return CopyFetches::Task::start([gate](CancelToken token) { return held(gate, std::move(token)); });
}

QCoro::Task<std::optional<double>> listed(double fresh)
{
    co_return fresh;
}

// The tests hand the freshness to finish themselves and don't read this task's result.
CopyListings::Task listingTask(double fresh = 10)
{
    return CopyListings::Task::start([fresh](CancelToken) { return listed(fresh); });
}

TEST(CopyFetches, RequestsForOneKeyStartOnceAndTheLastWaiterCancels)
{
    CopyFetches table;
    int starts = 0;
    // Each started operation leaves its gate here, so the test can end it by hand.
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    const auto start = [&] {
        ++starts;
        gates.push_back(std::make_shared<OneShot<bool>>());
        return heldTask(gates.back());
    };
    const auto first = table.request("/top/a", CopyFetches::Kind::file, start);
    const auto second = table.request("/top/a", CopyFetches::Kind::file, start);
    // The kind is part of the key: the same path as a tree is an operation of its own. Three
    // requests therefore make two starts.
    const auto tree = table.request("/top/a", CopyFetches::Kind::tree, start);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(first.operation, second.operation);
    EXPECT_NE(first.waiter, second.waiter);
    EXPECT_TRUE(first.task == second.task);
    EXPECT_FALSE(first.task == tree.task);
    // The tree request for the same path is not counted here.
    EXPECT_EQ(table.waiterCount("/top/a"), 2);

    table.cancel(first);
    EXPECT_FALSE(first.task.isCancelled());
    // Leaving twice with one request counts once. Were it counted again, the number would drop to
    // 0 and the second waiter would lose its operation.
    table.cancel(first);
    EXPECT_EQ(table.waiterCount("/top/a"), 1);
    table.cancel(second);
    EXPECT_TRUE(second.task.isCancelled());
    EXPECT_THROW(runTask(second.task.value()), Cancelled);
    // The entry stays until finish; a later finish of the same operation changes nothing.
    EXPECT_EQ(table.tasks("/top").size(), 2u);
    // The first finish removes the file operation and leaves the tree, so the count goes from 2 to
    // 1; the second finds nothing to remove.
    table.finish(first);
    table.finish(second);
    EXPECT_EQ(table.tasks("/top").size(), 1u);
    const auto again = table.request("/top/a", CopyFetches::Kind::file, start);
    EXPECT_NE(again.operation, first.operation);
    // A request from the ended operation must not touch the new one under the same key, although
    // path and kind are equal.
    table.cancel(first);
    EXPECT_FALSE(again.task.isCancelled());
    // Forgetting drops the entries but the tasks go on, so the gates are answered below to let
    // them end.
    table.forget("/top");
    EXPECT_TRUE(table.tasks("/").empty());
    for (const auto& gate : gates)
        gate->answer(true);
}

// Once every waiter has left, the operation is being stopped: a caller that comes before it has
// ended starts afresh rather than inherit a stop it never asked for, and the stopped one is still
// among the tasks to await until it has ended.
TEST(CopyFetches, ARequestAfterEveryWaiterLeftStartsAfreshWhileTheStoppedOneEnds)
{
    CopyFetches table;
    int starts = 0;
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    const auto start = [&] {
        ++starts;
        gates.push_back(std::make_shared<OneShot<bool>>());
        return heldTask(gates.back());
    };
    const auto left = table.request("/top/a", CopyFetches::Kind::file, start);
    table.cancel(left);
    ASSERT_TRUE(left.task.isCancelled());
    EXPECT_FALSE(table.join("/top/a")) << "a stopped operation takes no new waiter";

    const auto later = table.request("/top/a", CopyFetches::Kind::file, start);
    EXPECT_EQ(starts, 2);
    EXPECT_NE(later.operation, left.operation);
    EXPECT_FALSE(later.task.isCancelled());
    // The new operation now has two waiters: the request above and this one.
    const auto joined = table.join("/top/a");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->operation, later.operation);
    EXPECT_EQ(table.waiterCount("/top/a"), 2);
    const auto running = table.tasks("/top");
    // The stopped operation and its successor share a key and are both listed, so a caller that
    // awaits everything below a folder misses neither.
    EXPECT_EQ(running.size(), 2u);
    EXPECT_TRUE(std::find(running.begin(), running.end(), left.task) != running.end()) << "still ending";
    // Should the new one end first, the stopped one is still awaited.
    CopyFetches newEndsFirst = table;
    // Finishing in a copy of the table leaves the original as it was, so the opposite order of
    // endings can be tried from the same state further down.
    newEndsFirst.finish(later);
    const auto leftOver = newEndsFirst.tasks("/top");
    ASSERT_EQ(leftOver.size(), 1u);
    EXPECT_TRUE(leftOver.front() == left.task);

    EXPECT_THROW(runTask(left.task.value()), Cancelled);
    table.finish(left);
    EXPECT_EQ(table.waiterCount("/top/a"), 2) << "the stopped one's end leaves the new one in place";
    EXPECT_EQ(table.tasks("/top").size(), 1u);
    // The last gate belongs to the new operation; the first was answered by the cancellation.
    gates.back()->answer(true);
    EXPECT_NO_THROW(runTask(later.task.value()));
}

TEST(CopyFetches, TasksUnderAPathTakeNoSiblings)
{
    CopyFetches table;
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    for (const char* path : {"/a/b", "/a/b/c", "/a/bc", "/z"}) {
        gates.push_back(std::make_shared<OneShot<bool>>());
        // The lambda runs within the request, while the last gate is still this path's own.
        table.request(path, CopyFetches::Kind::file, [&] { return heldTask(gates.back()); });
    }
    const struct {
        const char* under;
        std::size_t count;
    } cases[] = {{"/a/b", 2}, {"/a/bc", 1}, {"/a", 3}, {"/", 4}, {"/a/b/c/d", 0}};
    // A path covers itself and what lies below it, up to a separator: "/a/b" finds "/a/b" and
    // "/a/b/c" but not "/a/bc". "/a" finds three without being an entry itself, and "/" finds all
    // four.
    for (const auto& c : cases)
        EXPECT_EQ(table.tasks(c.under).size(), c.count) << c.under;
    for (const auto& gate : gates)
        gate->answer(true);
}

TEST(CopyFetches, AWaiterThatIsCancelledStillGetsTheOutcome)
{
    CopyFetches table;
    auto gate = std::make_shared<OneShot<bool>>();
    const auto request = table.request("/top/a", CopyFetches::Kind::file, [&] { return heldTask(gate); });
    // A second waiter, without which the cancellation below would stop the operation.
    const auto other = *table.join("/top/a");
    CancelSource leaving;
    int finished = 0;
    // The waiter leaves the table as soon as this is called; the returned task has nothing left to
    // do. The inner lambda captures nothing, so its coroutine depends on no closure.
    auto cancel = [&table, request]() -> QCoro::Task<void> {
        table.cancel(request);
        return []() -> QCoro::Task<void> { co_return; }();
    };
    bool done = false;
    auto waiting = [&]() -> QCoro::Task<void> {
        return CopyFetches::wait(
            request,
            [&] {
                ++finished;
                table.finish(request);
            },
            cancel, leaving.token());
    };
    // Takes the task and the flag as parameters, which the coroutine's frame keeps; a capture
    // would be tied to the lambda object.
    auto recordDone = [](QCoro::Task<void> task, bool* flag) -> QCoro::Task<void> {
        co_await std::move(task);
        *flag = true;
    };
    spawn(recordDone(waiting(), &done), "test.wait");
    // Takes the count from 2 to 1, so the operation goes on, and the waiting call must still last
    // until its end.
    leaving.cancel();
    // The other waiter still wants it: the operation goes on, and both get its end.
    EXPECT_FALSE(request.task.isCancelled());
    EXPECT_EQ(table.waiterCount("/top/a"), 1);
    gate->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(finished, 1);
    // Finishing removes the operation with its waiters, so the count is 0 although the other one
    // never left.
    EXPECT_EQ(table.waiterCount("/top/a"), 0);
    runTask(other.task.value());
}

TEST(CopyFetches, PrepareStopsAtAMissingItem)
{
    test::TempTree tree;
    const URL file = URL::fileURL(tree.file("a", "x"));
    const URL folder = URL::fileURL(tree.folder("b"), true);
    const URL missing = URL::fileURL(tree.path("gone"));
    std::vector<std::string> asked;
    auto files = [&](std::vector<URL> urls) -> QCoro::Task<void> {
        asked.push_back("file " + urls.at(0).lastPathComponent());
        return []() -> QCoro::Task<void> { co_return; }();
    };
    auto folders = [&](URL url) -> QCoro::Task<void> {
        asked.push_back("folder " + url.lastPathComponent());
        return []() -> QCoro::Task<void> { co_return; }();
    };
    try {
        // The predicate accepts every item, so nothing is passed over. The missing item is noticed
        // when its turn comes, not beforehand: the two before it have been asked for, and the file
        // after it is not asked for again.
        runTask(CopyFetches::prepare({file, folder, missing, file}, [](const URL&) { return true; }, files, folders, {}));
        FAIL() << "a missing item was prepared";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
    EXPECT_EQ(asked, (std::vector<std::string> {"file a", "folder b"}));
}

TEST(CopyListings, FreshnessRunningAndInvalidation)
{
    CopyListings table;
    const auto t0 = CopyListings::Clock::now();
    int starts = 0;
    const auto start = [&] {
        ++starts;
        return listingTask();
    };
    // A request gives a value when a listing is started or already running, and nothing while an
    // earlier result is fresh.
    const auto first = table.request("/top/a", t0, start);
    ASSERT_TRUE(first);
    const auto joined = table.request("/top/a", t0, start);
    EXPECT_EQ(joined->id, first->id);
    EXPECT_EQ(starts, 1);
    // finish returns true when the listing was invalidated or replaced while it ran, and false
    // when it ended as the current one.
    EXPECT_FALSE(table.finish(*first, "/top/a", 10.0, t0));
    // Ten seconds of freshness counted from t0: at 9999 ms nothing starts, and at exactly 10 s a
    // new listing does.
    const struct {
        std::chrono::milliseconds after;
        bool starts;
    } moments[] = {{3s, false}, {9999ms, false}, {10s, true}};
    for (const auto& moment : moments) {
        const auto request = table.request("/top/a", t0 + moment.after, start);
        EXPECT_EQ(request.has_value(), moment.starts) << moment.after.count();
        if (request) {
            // Ended at once, so that the path isn't left running for the steps below.
            EXPECT_FALSE(table.finish(*request, "/top/a", 10.0, t0 + moment.after));
        }
    }

    // Invalidated while running: not taken as fresh; a sibling with a longer name is untouched.
    const auto running = table.request("/top/a/b", t0, start);
    const auto sibling = table.request("/top/ab", t0, start);
    // Reaches "/top/a/b" below it, but not "/top/ab", which shares just the beginning of the name.
    table.invalidate("/top/a");
    EXPECT_TRUE(table.finish(*running, "/top/a/b", 10.0, t0));
    EXPECT_FALSE(table.isRunning("/top/a/b"));
    EXPECT_TRUE(table.request("/top/a/b", t0, start)) << "neither running nor fresh";
    EXPECT_FALSE(table.finish(*sibling, "/top/ab", 10.0, t0));
    // The sibling's result was accepted as fresh, so no request is returned.
    EXPECT_FALSE(table.request("/top/ab", t0, start));
}

TEST(CopyListings, AReplacedListingAndAFailedOne)
{
    CopyListings table;
    const auto t0 = CopyListings::Clock::now();
    const auto old = table.request("/f", t0, [] { return listingTask(); });
    table.forget("/f");
    const auto fresh = table.request("/f", t0, [] { return listingTask(); });
    // The forgotten listing ends after its replacement has begun. It is reported as outdated and
    // must not clear the running mark of the new one.
    EXPECT_TRUE(table.finish(*old, "/f", 10.0, t0));
    EXPECT_TRUE(table.isRunning("/f"));
    EXPECT_FALSE(table.finish(*fresh, "/f", 10.0, t0));
    // A failed listing removes the older freshness.
    const auto failed = table.request("/f", t0 + 20s, [] { return listingTask(); });
    // An empty freshness stands for failure. Had it counted as fresh for 10 s like the one before,
    // the path would be covered until t0 + 30 s and the request at 21 s would give nothing.
    EXPECT_FALSE(table.finish(*failed, "/f", std::nullopt, t0 + 20s));
    EXPECT_TRUE(table.request("/f", t0 + 21s, [] { return listingTask(); }));
}

TEST(CopyListings, PastFourThousandEntriesTheExpiredAreDropped)
{
    CopyListings table;
    const auto t0 = CopyListings::Clock::now();
    for (int i = 0; i < 4000; ++i) {
        const std::string folder = "/old/" + std::to_string(i);
        const auto request = table.request(folder, t0, [] { return listingTask(); });
        // Ten entries stay fresh for 100 s and the other 3990 for 1 s.
        table.finish(*request, folder, i < 10 ? 100.0 : 1.0, t0);
    }
    EXPECT_EQ(table.freshCount(), 4000u);
    const auto request = table.request("/new", t0 + 5s, [] { return listingTask(); });
    // The finish that goes past 4000 entries drops the expired ones. At t0 + 5 s the 3990 short
    // ones are over, which leaves the ten long ones and the new one: 11.
    table.finish(*request, "/new", 10.0, t0 + 5s);
    EXPECT_EQ(table.freshCount(), 11u);
}

} // namespace
} // namespace vf
