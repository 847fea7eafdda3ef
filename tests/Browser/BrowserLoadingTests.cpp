/*
 * Drives BrowserLoading with a scripted folder reader, a counting volume-space reader and a clock
 * set by hand, so that a read goes on when the test lets it. A test navigates to a folder, starts
 * a reload, a volume-space refresh or a child read, and waits until the results arrive through
 * callbacks. A gate is an unfinished PaneTask: a read that reaches it stays suspended until
 * markFinished, which leaves time to navigate away, cancel or destroy the loading. Where nothing
 * may arrive, the tests drain the queue or let background work settle first, since an immediate
 * check would pass before a late delivery had its turn.
 */
#include "Browser/BrowserLoading.h"
#include "TestSupport/NoApplications.h"
#include "Platform/FileError.h"
#include "PaneModelFixtures.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::batchOf;
using test::file;
using test::folder;
using test::ScriptedFolder;
using test::scriptedReader;
using test::waitUntil;
using namespace std::chrono_literals;

using test::kNoApplications;
// Name ascending with folders first. The progressive test also expects each delivery to report it
// in sortedBy.
const BrowserOrdering::Snapshot kByName {{SortKey::name, true}, true};

// A volume-space reader that counts its reads, answers a set value and can be held.
struct Capacities {
    // Counted before the gate, so a held read shows here while answered still lags behind.
    int reads = 0;
    std::optional<VolumeSpace> answer = VolumeSpace {100, 1000, std::nullopt};

    int answered = 0;   // reads past their gate
    // Left null, it holds nothing back: the tests that set no gate get their answer without
    // further steps.
    std::shared_ptr<PaneTask> gate;

    // A static coroutine that takes a pointer, so its frame holds self directly and does not
    // depend on the closure that started it. The Capacities object itself must outlive the read.
    static QCoro::Task<std::optional<VolumeSpace>> read(Capacities* self)
    {
        ++self->reads;
        // The copy in the coroutine frame keeps the awaited gate alive even if the member is
        // replaced while the read is suspended.
        auto gate = self->gate;
        co_await PaneTask::finished(gate);
        ++self->answered;
        co_return self->answer;
    }
    // The returned function points to this object, so the object must stay in place and outlive
    // the loading that calls it. The tests declare it before the loading, which is therefore
    // destroyed first.
    BrowserLoading::Capacity function()
    {
        return [this](URL) { return read(this); };
    }
};

// Time moves when a test changes now, so the five-second limit can be crossed without waiting.
struct Clock {
    std::chrono::system_clock::time_point now {std::chrono::seconds(1'000'000)};
    BrowserLoading::Clock function()
    {
        return [this] { return now; };
    }
};

// The files arrive as b, a, c, out of name order. The last argument marks the closing batch: a
// progressive read delivers three results, and the third one is complete.
std::shared_ptr<ScriptedFolder> threeBatches()
{
    auto script = std::make_shared<ScriptedFolder>();
    script->batches = {batchOf(script->folder, {file("/scripted/b")}, false),
                       batchOf(script->folder, {file("/scripted/a")}, false),
                       batchOf(script->folder, {file("/scripted/c")}, true)};
    return script;
}

// Keeps the results in the order they arrive. The callback from receive() points to this object,
// so it must still exist whenever a result comes in.
struct Deliveries {
    std::vector<BrowserLoading::Result> results;
    std::function<void(BrowserLoading::Result)> receive()
    {
        return [this](BrowserLoading::Result r) { results.push_back(std::move(r)); };
    }
};

TEST(BrowserLoading, TheFirstReadAfterNavigatingIsProgressive)
{
    auto script = threeBatches();
    Capacities capacities;
    BrowserLoading loading(scriptedReader(script), capacities.function());
    // The second argument makes the next read progressive. With false, as in
    // ReloadingAShownFolderReadsItWhole, the same three batches come as one result.
    loading.navigate(script->folder, true);
    EXPECT_TRUE(loading.isLoadingFolder);
    Deliveries d;
    int capacityChanges = 0;
    bool partialSeen = false;
    // The flags are looked at during the delivery, because a check after the wait would come after
    // the final listing and miss the state between two batches. r is tested before it is
    // dereferenced, since a failed read arrives as an empty result.
    auto receive = [&](BrowserLoading::Result r) {
        if (r && !r->complete) {
            partialSeen = partialSeen || loading.hasPartialListing;
            EXPECT_FALSE(loading.isLoadingFolder);
        }
        d.results.push_back(std::move(r));
    };
    loading.reload(false, kNoApplications, false, false, kByName, nullptr, receive, [&] { ++capacityChanges; });
    // Both counts are needed: the volume space is read after the final listing, so three results
    // alone do not show that its value has landed.
    ASSERT_TRUE(waitUntil([&] { return d.results.size() == 3 && capacityChanges == 1; }));
    EXPECT_TRUE(partialSeen);
    struct Expect {
        bool landed, fromTop, complete, progressive;
        std::size_t count;
    };
    // Landing and going to the top belong to the first batch; the later ones extend a listing that
    // is already shown. count is the running total 1, 2, 3, while each delivery holds a single
    // entry.
    const Expect expected[] = {{true, true, false, true, 1}, {false, false, false, true, 2}, {false, false, true, true, 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(d.results[i]) << i;
        EXPECT_EQ(d.results[i]->landed, expected[i].landed) << i;
        EXPECT_EQ(d.results[i]->fromTop, expected[i].fromTop) << i;
        EXPECT_EQ(d.results[i]->complete, expected[i].complete) << i;
        EXPECT_EQ(d.results[i]->progressive, expected[i].progressive) << i;
        // Each batch brings its own entries and where they go in the listing so far.
        EXPECT_EQ(d.results[i]->listing.count, expected[i].count) << i;
        EXPECT_EQ(d.results[i]->listing.size(), 1u) << i;
        EXPECT_TRUE(d.results[i]->listing.isBatch) << i;
        EXPECT_EQ(d.results[i]->sortedBy, kByName) << i;
    }
    // After the final listing the volume space is read, forced.
    EXPECT_EQ(capacities.reads, 1);
    EXPECT_EQ(loading.volumeSpace, capacities.answer);
}

TEST(BrowserLoading, AFolderInOneBatchLandsWithItsOnlyDelivery)
{
    auto script = std::make_shared<ScriptedFolder>();
    script->batches = {batchOf(script->folder, {file("/scripted/a")}, true)};
    Capacities capacities;
    BrowserLoading loading(scriptedReader(script), capacities.function());
    loading.navigate(script->folder, true);
    Deliveries d;
    loading.reload(false, kNoApplications, false, false, kByName, nullptr, d.receive(), {});
    ASSERT_TRUE(waitUntil([&] { return d.results.size() == 1; }));
    ASSERT_TRUE(d.results[0]);
    EXPECT_TRUE(d.results[0]->landed);
    EXPECT_TRUE(d.results[0]->fromTop);
    EXPECT_TRUE(d.results[0]->complete);
}

TEST(BrowserLoading, ReloadingAShownFolderReadsItWhole)
{
    // A reload goes to the top when scrollToTop is set and no partial listing is shown. The first
    // two cases differ in partial alone, and fromTop turns from true to false.
    struct Case {
        bool scrollToTop;
        bool partial;
        bool fromTop;
    };
    for (const Case c : {Case {true, false, true}, Case {true, true, false}, Case {false, false, false}}) {
        auto script = threeBatches();
        Capacities capacities;
        BrowserLoading loading(scriptedReader(script), capacities.function());
        loading.navigate(script->folder, false);
        // Set directly, so the reload starts as if a progressive listing had stopped halfway.
        loading.hasPartialListing = c.partial;
        Deliveries d;
        loading.reload(false, kNoApplications, c.scrollToTop, false, kByName, nullptr, d.receive(), {});
        // Waiting for the task rather than for the first result means that a second delivery, if
        // there were one, would already be counted below.
        const std::shared_ptr<PaneTask> read = loading.reads().task();
        ASSERT_TRUE(read);
        ASSERT_TRUE(waitUntil([&] { return read->isFinished(); }));
        ASSERT_EQ(d.results.size(), 1u);
        EXPECT_EQ(script->reads, 1);
        EXPECT_FALSE(d.results[0]->landed);
        EXPECT_FALSE(d.results[0]->progressive);
        EXPECT_TRUE(d.results[0]->complete);
        EXPECT_EQ(d.results[0]->fromTop, c.fromTop);
    }
}

TEST(BrowserLoading, AFailedReadIsKeptUntilTheNextListing)
{
    auto script = threeBatches();
    script->failure = std::make_exception_ptr(FileError(FileError::Code::noSuchFile, ENOENT));
    Capacities capacities;
    BrowserLoading loading(scriptedReader(script), capacities.function());
    loading.navigate(script->folder, true);
    Deliveries d;
    loading.reload(false, kNoApplications, false, false, kByName, nullptr, d.receive(), {});
    ASSERT_TRUE(waitUntil([&] { return d.results.size() == 1; }));
    // A failure still makes one delivery, an empty result, with the cause kept in loading.error.
    // isLoaded turns true as well, so it tells that a read has ended and not that it succeeded.
    EXPECT_FALSE(d.results[0]);
    EXPECT_TRUE(loading.error);
    EXPECT_TRUE(loading.isLoaded);
    EXPECT_FALSE(loading.isLoadingFolder);

    script->failure = nullptr;
    loading.reload(false, kNoApplications, false, false, kByName, nullptr, d.receive(), {});
    // Asks for a complete last result instead of a fixed count, so it fits a listing that comes
    // whole or in batches. The middle test keeps an empty result from being dereferenced.
    ASSERT_TRUE(waitUntil([&] { return d.results.size() >= 2 && d.results.back() && d.results.back()->complete; }));
    EXPECT_FALSE(loading.error);
}

TEST(BrowserLoading, VolumeSpaceIsReadAtMostEveryFiveSecondsUnlessForced)
{
    auto script = threeBatches();
    Capacities capacities;
    Clock clock;
    BrowserLoading loading(scriptedReader(script), capacities.function(), clock.function());
    loading.navigate(script->folder, true);
    int changes = 0;
    auto changed = [&] { ++changes; };

    loading.refreshVolumeSpace(false, changed);
    ASSERT_TRUE(waitUntil([&] { return !loading.isReadingVolumeSpace(); }));
    EXPECT_EQ(capacities.reads, 1);
    EXPECT_EQ(changes, 1);   // none to a value

    // 4.9 s after the first read started, 100 ms short of the limit: the request is dropped, and
    // reads stays at 1 once the queue has run.
    clock.now += 4900ms;
    loading.refreshVolumeSpace(false, changed);
    // A read would start on the next turn.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(capacities.reads, 1);

    clock.now += 100ms;   // 5 s after the first read started
    loading.refreshVolumeSpace(false, changed);
    // The first part shows that the read has started, the second that its answer has landed; after
    // both, changes can be checked.
    ASSERT_TRUE(waitUntil([&] { return capacities.reads == 2 && !loading.isReadingVolumeSpace(); }));
    EXPECT_EQ(changes, 1);   // the same value: not changed

    // The clock has not moved since the last read, so the force flag alone lets this one through.
    loading.refreshVolumeSpace(true, changed);
    ASSERT_TRUE(waitUntil([&] { return capacities.reads == 3 && !loading.isReadingVolumeSpace(); }));
    EXPECT_EQ(changes, 2);   // a forced read always tells

    // A clock that moved back does not hold the read back.
    clock.now -= 60s;
    loading.refreshVolumeSpace(false, changed);
    ASSERT_TRUE(waitUntil([&] { return capacities.reads == 4; }));
}

TEST(BrowserLoading, AnUnforcedReadWaitsForTheRunningOneAndALateOneLandsNowhere)
{
    auto script = threeBatches();
    Capacities capacities;
    capacities.gate = PaneTask::make();
    Clock clock;
    BrowserLoading loading(scriptedReader(script), capacities.function(), clock.function());
    loading.navigate(script->folder, true);
    int changes = 0;
    loading.refreshVolumeSpace(false, [&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return capacities.reads == 1; }));
    // Ten seconds is past the limit, so it is the running read and not the time that holds back
    // the second request.
    clock.now += 10s;
    loading.refreshVolumeSpace(false, [&] { ++changes; });
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(capacities.reads, 1);

    // The pane goes elsewhere before the read lands.
    loading.navigate(URL::fileURL("/elsewhere", true), true);
    capacities.gate->markFinished();
    // Past the gate the read has its value; draining the queue then gives the loading its turn to
    // drop it.
    ASSERT_TRUE(waitUntil([&] { return capacities.answered == 1; }));
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(loading.volumeSpace);

    // That dropped read no longer holds back a read for the new folder.
    EXPECT_FALSE(loading.isReadingVolumeSpace());
    // The gate stays finished, so this read is not held. The value goes from none to an answer,
    // which is the single change counted.
    loading.refreshVolumeSpace(false, [&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(capacities.reads, 2);
    EXPECT_EQ(loading.volumeSpace, capacities.answer);
}

TEST(BrowserLoading, NegativeFreeSpaceShowsZero)
{
    EXPECT_EQ(VolumeSpace::from(-4096, 10, std::nullopt), (VolumeSpace {0, 10, std::nullopt}));
    // Without a free figure there is no result at all, even with the other two values known.
    EXPECT_FALSE(VolumeSpace::from(std::nullopt, 10, 5));
    test::TempTree tree;
    // Asks the real file system: an existing folder has a volume space, while a missing path below
    // gives none.
    auto space = test::runTask(BrowserLoading::readVolumeSpace(URL::fileURL(tree.root(), true)));
    ASSERT_TRUE(space);
    ASSERT_TRUE(space->total);
    EXPECT_GE(*space->total, space->free);
    EXPECT_FALSE(test::runTask(BrowserLoading::readVolumeSpace(URL::fileURL(tree.path("missing"), true))));
}

TEST(BrowserLoading, ChildReadsAreSharedAndCancellable)
{
    auto script = threeBatches();
    script->gate = PaneTask::make();
    Capacities capacities;
    BrowserLoading loading(scriptedReader(script), capacities.function());
    auto node = std::make_shared<FileNode>(folder("/scripted"));
    std::vector<std::vector<FileEntry>> received;
    auto receive = [&](std::vector<FileEntry> entries) { received.push_back(std::move(entries)); };
    // The gate keeps the first read running, so the second call joins it and gets the same task.
    // receive is called once for both calls.
    auto first = loading.loadChildren(node, false, kNoApplications, receive);
    auto second = loading.loadChildren(node, false, kNoApplications, receive);
    EXPECT_EQ(first, second);
    script->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(script->reads, 1);
    // The three batches arrive together in one vector. The finished read is no longer counted, and
    // the next call for this node starts a new one.
    EXPECT_EQ(received[0].size(), 3u);
    EXPECT_EQ(loading.childReadCount(), 0u);

    // Cancelled: receive is never called.
    script->gate = PaneTask::make();
    auto third = loading.loadChildren(node, false, kNoApplications, receive);
    loading.cancelChildren();
    script->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return third->isFinished(); }));
    // A finished task does not rule out a call still waiting in the queue, so the queue is drained
    // before the count is compared.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(received.size(), 1u);

    // A failed child read gives no entries, not an error.
    script->gate = nullptr;
    script->failure = std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES));
    // receive gets an empty vector, so from the entries alone a caller cannot tell a failure from
    // an empty folder.
    loading.loadChildren(node, false, kNoApplications, receive);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].empty());
}

TEST(BrowserLoading, ShowingResultsDropsALateListing)
{
    auto script = threeBatches();
    script->gate = PaneTask::make();
    Capacities capacities;
    BrowserLoading loading(scriptedReader(script), capacities.function());
    loading.navigate(script->folder, true);
    Deliveries d;
    loading.reload(false, kNoApplications, false, false, kByName, nullptr, d.receive(), {});
    // Taken before showResults, so the test can wait for the old read whatever the loading does
    // with its own handle.
    const std::shared_ptr<PaneTask> read = loading.reads().task();
    ASSERT_TRUE(read);
    loading.showResults(false);
    EXPECT_FALSE(loading.isLoaded);
    EXPECT_FALSE(loading.isLoadingFolder);
    script->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return read->isFinished(); }));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(d.results.empty());
}

TEST(BrowserLoading, ReleasedMidReadDeliversNothing)
{
    auto script = threeBatches();
    // This gate sits behind the first batch: one delivery gets through, then the read is held
    // midway.
    script->gateAfterFirst = PaneTask::make();
    Capacities capacities;
    Deliveries d;
    // Declared outside the block, like d and capacities, because the read goes on after the
    // loading is destroyed and the test still has to wait for it.
    std::shared_ptr<PaneTask> read;
    {
        BrowserLoading loading(scriptedReader(script), capacities.function());
        loading.navigate(script->folder, true);
        loading.reload(false, kNoApplications, false, false, kByName, nullptr, d.receive(), {});
        read = loading.reads().task();
        ASSERT_TRUE(read);
        ASSERT_TRUE(waitUntil([&] { return d.results.size() == 1; }));
        // Puts a volume-space read under way as well, just before the loading is destroyed at the
        // end of the block.
        loading.refreshVolumeSpace(true, {});
    }
    script->gateAfterFirst->markFinished();
    // The read's merges run on a pool and come back here.
    ASSERT_TRUE(waitUntil([&] { return read->isFinished(); }));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(d.results.size(), 1u);
}

} // namespace
} // namespace vf
