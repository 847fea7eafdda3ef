/*
 * Exercises DirectoryReadSession against a scripted reader, and in one test against a real folder,
 * checking what its owner receives and when. A load reads the folder whole or in batches; each
 * merged batch but the last reaches the progress callback, and the result or error of the read
 * reaches the receive callback along with the load's generation. Record plays the owner: it
 * applies each update to its own list, so a wrong position or count shows up as a wrong listing.
 * Gates in the script stop a read at a known point, so that a test can pause, cancel, replace or
 * destroy it there. Callbacks and waits depend on the event loop being run, which waitUntil does
 * between checks of its condition.
 */
#include "Browser/DirectoryReadSession.h"
#include "Platform/CpuPool.h"
#include "Platform/FileError.h"
#include "Support/FreedMemory.h"
#include "Support/Collation.h"
#include "TestSupport/NoApplications.h"
#include "PaneModelFixtures.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/BatchRecorder.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace vf {
namespace {

using test::batchOf;
using test::file;
using test::folder;
using test::pathsOf;
using test::ScriptedFolder;
using test::scriptedReader;
using test::waitUntil;

using test::kNoApplications;
// Ascending by name: "/scripted/a" comes before "/scripted/m". The pause tests flip the inner flag
// to false to get the reverse, and leave the outer one as it is.
const BrowserOrdering::Snapshot kByName {{SortKey::name, true}, true};

// What an owner that applies every update in turn shows.
struct Record {
    // Paths in display order after the updates applied so far. Batch positions index into this
    // list, so a test that reorders the session has to reorder this too.
    std::vector<std::string> shown;
    // The listing shown after each batch, and the batch's generation.
    std::vector<std::pair<std::vector<std::string>, std::int64_t>> progress;
    // Entries handed over by each progress call, as opposed to the length of the whole listing
    // kept in progress.
    std::vector<std::size_t> batchSizes;
    // Results and failures alike, in order of arrival. Its size tells whether a read delivered
    // once, twice or not at all.
    std::vector<std::pair<DirectoryReadSession::Outcome, std::int64_t>> outcomes;

    // A whole listing replaces what is shown, while a batch is inserted into it. A failing ASSERT
    // here returns from show() only, so the calling callback still records its entry and the test
    // body runs on.
    void show(const ListingUpdate& update)
    {
        if (!update.isBatch) {
            shown = pathsOf(update);
            return;
        }
        // A batch was merged against a listing of a certain length. If this owner's list has
        // another length, an update was lost or applied twice and the positions mean nothing.
        ASSERT_EQ(shown.size(), update.countBefore());
        ASSERT_EQ(update.positions.size(), update.size());
        // Position i counts the entries inserted before it in the same batch, so the loop must run
        // in order. With {z, a, c, m} shown, file2 goes to 3 and file10 to 4, giving {z, a, c,
        // file2, file10, m}.
        for (std::size_t i = 0; i < update.size(); ++i)
            shown.insert(shown.begin() + update.positions[i], update.entry(i).url().path());
        ASSERT_EQ(shown.size(), update.count);
    }
    // The returned callback points at this Record, which must neither move nor end while the read
    // can still call it.
    DirectoryReadSession::Progress onProgress()
    {
        return [this](ListingUpdate update, std::int64_t generation) {
            show(update);
            // Stores a copy of the full listing after the batch, so later batches don't alter what
            // an earlier step showed.
            progress.emplace_back(shown, generation);
            batchSizes.push_back(update.size());
        };
    }
    DirectoryReadSession::Receive onReceive()
    {
        return [this](DirectoryReadSession::Outcome outcome, std::int64_t generation) {
            // A failed read leaves the shown listing as it was and is only recorded.
            if (outcome)
                show(*outcome);
            // Moved only after show() has read the update, since the move empties it.
            outcomes.emplace_back(std::move(outcome), generation);
        };
    }
};

// Six entries whose sorted order interleaves the batches: the folder z must jump ahead of the
// files, and file2 must come before file10 although the reader gives them the other way round. The
// last flag marks the batch that completes the folder.
std::shared_ptr<ScriptedFolder> threeBatches()
{
    auto script = std::make_shared<ScriptedFolder>();
    script->batches = {batchOf(script->folder, {file("/scripted/m"), file("/scripted/c")}, false),
                       batchOf(script->folder, {file("/scripted/a"), folder("/scripted/z")}, false),
                       batchOf(script->folder, {file("/scripted/file10"), file("/scripted/file2")}, true)};
    return script;
}

// True only for a failure that holds a FileError with the code corrupt. A success, another code or
// another exception type gives false.
bool isCorrupt(const DirectoryReadSession::Outcome& outcome)
{
    if (outcome)
        return false;
    // An exception_ptr can't be looked into directly, so it is thrown again to reach the error's
    // type and code.
    try {
        std::rethrow_exception(outcome.error());
    } catch (const FileError& error) {
        return error.code == FileError::Code::corrupt;
    } catch (...) {
        return false;
    }
}

TEST(DirectoryReadSession, TwoLoadsDeliverOnlyTheSecond)
{
    auto script = threeBatches();
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    auto first = session.load(script->folder, false, kNoApplications, false, std::nullopt, nullptr, false, nullptr,
                              record.onReceive());
    // Started in the same turn as the first, before the event loop has run, so the first load is
    // replaced before it can deliver.
    auto second = session.load(script->folder, false, kNoApplications, false, std::nullopt, nullptr, false, nullptr,
                               record.onReceive());
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(session.task(), second);
    // Waits for the cancelled load too, so that an outcome it wrongly delivered would be counted
    // below.
    ASSERT_TRUE(waitUntil([&] { return first->isFinished() && second->isFinished(); }));
    ASSERT_EQ(record.outcomes.size(), 1u);
    // Generations count loads from 1, including the one that was replaced.
    EXPECT_EQ(record.outcomes[0].second, 2);
    EXPECT_FALSE(session.task());
}

TEST(DirectoryReadSession, InvalidateDuringAReadDeliversNothing)
{
    auto script = threeBatches();
    // Holds the batch stream until the test opens it, so the invalidation falls inside the read.
    script->gate = PaneTask::make();
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                             record.onProgress(), record.onReceive());
    // Makes sure the reader has been entered; otherwise the test could pass with a read that never
    // began.
    ASSERT_TRUE(waitUntil([&] { return script->streams == 1; }));
    session.invalidate();
    EXPECT_FALSE(session.task());
    // The batches flow only now, after the session has dropped the read, and have to be discarded.
    script->gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(record.progress.empty());
    EXPECT_TRUE(record.outcomes.empty());
}

TEST(DirectoryReadSession, AProgressiveReadShowsEachMergedBatchThenDelivers)
{
    auto script = threeBatches();
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                             record.onProgress(), record.onReceive());
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    // Three batches give two progress calls, because the complete one arrives as the outcome.
    ASSERT_EQ(record.progress.size(), 2u);
    EXPECT_EQ(record.progress[0].first, (std::vector<std::string> {"/scripted/c", "/scripted/m"}));
    EXPECT_EQ(record.progress[1].first,
              (std::vector<std::string> {"/scripted/z", "/scripted/a", "/scripted/c", "/scripted/m"}));
    EXPECT_EQ(record.progress[1].second, 1);
    ASSERT_EQ(record.outcomes.size(), 1u);
    ASSERT_TRUE(record.outcomes[0].first);
    // The outcome is what the last batch adds: its two entries, among the four before.
    EXPECT_EQ(pathsOf(*record.outcomes[0].first),
              (std::vector<std::string> {"/scripted/file2", "/scripted/file10"}));
    EXPECT_EQ(record.shown, (std::vector<std::string> {"/scripted/z", "/scripted/a", "/scripted/c", "/scripted/file2",
                                                       "/scripted/file10", "/scripted/m"}));
    // The reader was used through its batch stream alone, with no whole read besides.
    EXPECT_EQ(script->reads, 0);
}

// The facts of the entries shown and their order in another sort, as a pane finds them.
struct ShownOrder {
    ShownOrder(const std::vector<std::string>& shown, BrowserOrdering::Snapshot by)
        : snapshot(by), ordering(by.choice, [] { return true; }, {})
    {
        // Each path becomes a file, so a folder among them would get the wrong facts. Both callers
        // pass the listing after the first batch, {c, m}, which holds files only.
        FileNodes nodes;
        for (const std::string& path : shown)
            nodes.push_back(std::make_shared<FileNode>(file(path)));
        facts = ordering.prepare(nodes);
        // Each element is an index into the shown list, in the new order. For {c, m} by descending
        // name it is {1, 0}.
        order = std::make_shared<const std::vector<std::size_t>>(BrowserOrdering::orderOf(*facts));
    }
    BrowserOrdering::Snapshot snapshot;
    BrowserOrdering ordering;
    std::shared_ptr<const BrowserOrdering::Prepared> facts;
    std::shared_ptr<const std::vector<std::size_t>> order;
};

// A paused read merges no batch the reader hands it until the pause ends; taken into another
// order meanwhile, the batches after the pause come in that order.
TEST(DirectoryReadSession, APausedReadMergesNothingThenGoesOnInTheOrderTakenMeanwhile)
{
    auto script = threeBatches();
    // Stops the stream after its first batch, leaving a listing of two entries in which to pause.
    script->gateAfterFirst = PaneTask::make();
    DirectoryReader reader = scriptedReader(script);
    int handed = 0;
    // The capture copies the original function before the assignment replaces it, so the wrapper
    // calls the original and not itself.
    reader.readBatches = [&handed, batches = reader.readBatches](URL folder, bool hidden, ApplicationsFolders apps,
                                                                 DirectoryLoader::Receive receive, CancelToken token) {
        // Counts a batch as it leaves the reader, before the session takes it. That lets the test
        // see that a batch was handed over even though nothing is merged.
        DirectoryLoader::Receive counted = [&handed, receive](DirectoryLoader::Batch batch) {
            ++handed;
            return receive(std::move(batch));
        };
        return batches(std::move(folder), hidden, std::move(apps), std::move(counted), std::move(token));
    };
    DirectoryReadSession session(reader);
    Record record;
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                             record.onProgress(), record.onReceive());
    ASSERT_TRUE(waitUntil([&] { return record.progress.size() == 1; }));
    DirectoryReadSession::Pause pause = test::runTask(session.pause());
    ASSERT_TRUE(pause);
    // Opened while the pause is held, so the second batch meets a paused session.
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return handed == 2; }));
    // A merge of the second batch would run on the pool and hand it over here.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(record.progress.size(), 1u) << "nothing merged while paused";

    const ShownOrder byNameDown(record.shown, {{SortKey::name, false}, true});
    ASSERT_TRUE(test::runTask(session.reorder(pause, byNameDown.facts, byNameDown.order)));
    EXPECT_EQ(session.sortedBy(), byNameDown.snapshot);
    std::vector<std::string> reordered;
    // The owner must rearrange its own list the same way, {c, m} to {m, c}, because the positions
    // of later batches refer to the new order.
    for (const std::size_t i : *byNameDown.order)
        reordered.push_back(record.shown[i]);
    record.shown = reordered;
    EXPECT_EQ(record.progress.size(), 1u) << "still paused";
    pause.release();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    ASSERT_EQ(record.outcomes.size(), 1u);
    ASSERT_TRUE(record.outcomes[0].first);
    // From {m, c}, the second batch makes {z, m, c, a}, and the last one puts file10 and file2
    // after m. An order lost at the pause would leave the names ascending.
    EXPECT_EQ(record.shown, (std::vector<std::string> {"/scripted/z", "/scripted/m", "/scripted/file10",
                                                       "/scripted/file2", "/scripted/c", "/scripted/a"}));
    EXPECT_EQ(script->reads, 0);
}

// A pause belongs to the read it paused: once another read runs, an order taken through that
// pause changes neither the new read nor the session's order.
TEST(DirectoryReadSession, AnOrderTakenThroughAnEarlierReadsPauseIsRefused)
{
    auto script = threeBatches();
    script->gateAfterFirst = PaneTask::make();
    DirectoryReadSession session(scriptedReader(script));
    Record first;
    session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true, first.onProgress(),
                 first.onReceive());
    ASSERT_TRUE(waitUntil([&] { return first.progress.size() == 1; }));
    DirectoryReadSession::Pause pause = test::runTask(session.pause());
    ASSERT_TRUE(pause);

    // The same folder read again stops after as many entries as the first read had merged.
    Record second;
    // Replaces the paused read while its pause is still held. With two entries merged in both
    // reads, a refusal can't come from a mismatch in the number of entries.
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                             second.onProgress(), second.onReceive());
    ASSERT_TRUE(waitUntil([&] { return second.progress.size() == 1; }));
    const ShownOrder byNameDown(first.shown, {{SortKey::name, false}, true});
    // The facts and order fit the listing of the second read too, so only the pause's tie to the
    // first read can make this false.
    EXPECT_FALSE(test::runTask(session.reorder(pause, byNameDown.facts, byNameDown.order)));
    EXPECT_EQ(session.sortedBy(), kByName);

    pause.release();
    // The script, and so the gate, is shared by both reads; opening it lets the second one go on
    // to its end.
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    ASSERT_EQ(second.outcomes.size(), 1u);
    ASSERT_TRUE(second.outcomes[0].first);
    // Still ascending, which shows that the later batches were merged in the original order as
    // well.
    EXPECT_EQ(second.shown, (std::vector<std::string> {"/scripted/z", "/scripted/a", "/scripted/c",
                                                        "/scripted/file2", "/scripted/file10", "/scripted/m"}));
}

// An owner slower than the merges still gets the batches one per turn of its thread: what it
// posts while showing one runs before the next is shown, so two batches never make one long turn.
TEST(DirectoryReadSession, EachMergedBatchIsShownInATurnOfItsOwn)
{
    auto script = std::make_shared<ScriptedFolder>();
    constexpr int kBatches = 6;
    for (int b = 0; b < kBatches; ++b) {
        const std::string stem = "/scripted/b" + std::to_string(b);
        // Only the batch with b equal to 5 is marked complete, so the six batches make five
        // progress calls and one outcome.
        script->batches.push_back(batchOf(script->folder, {file(stem + "x"), file(stem + "y")}, b + 1 == kBatches));
    }
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    bool turnPending = false;
    int sharedTurns = 0;
    auto recordProgress = record.onProgress();
    auto progress = [&](ListingUpdate update, std::int64_t generation) {
        // Still set means the call posted by the previous batch hasn't run, so both batches were
        // shown in one turn.
        if (turnPending)
            ++sharedTurns;
        recordProgress(std::move(update), generation);
        // Slow enough that the merges begun after this one are done meanwhile.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Blocks this thread without running its event loop, letting finished merges queue up
        // behind the current one. The deadline keeps a pool that never empties from hanging the
        // test.
        while (pooledWorkInFlight() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        turnPending = true;
        // Queued, so it runs only after control is back in the event loop. A direct call would
        // clear the flag at once and the check would prove nothing.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&turnPending] { turnPending = false; },
                                  Qt::QueuedConnection);
    };
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true, progress,
                             record.onReceive());
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(record.progress.size(), std::size_t(kBatches - 1));
    EXPECT_EQ(sharedTurns, 0);
    ASSERT_EQ(record.outcomes.size(), 1u);
    EXPECT_EQ(record.shown.size(), std::size_t(2 * kBatches));
}

TEST(DirectoryReadSession, AProgressiveRequestWithoutOrderOrProgressIsReadWhole)
{
    // Each round leaves out one of the two things a progressive read needs: first the order, with
    // a progress callback given, then the callback, with an order given.
    for (bool withOrder : {false, true}) {
        auto script = threeBatches();
        DirectoryReadSession session(scriptedReader(script));
        Record record;
        auto task = session.load(script->folder, false, kNoApplications, false,
                                 withOrder ? std::optional(kByName) : std::nullopt, nullptr, true,
                                 withOrder ? nullptr : record.onProgress(), record.onReceive());
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        EXPECT_EQ(script->reads, 1);
        EXPECT_EQ(script->streams, 0);
        EXPECT_TRUE(record.progress.empty());
        ASSERT_EQ(record.outcomes.size(), 1u);
        ASSERT_TRUE(record.outcomes[0].first);
        // A whole listing, which the owner shows in place of the old one instead of inserting it.
        EXPECT_FALSE(record.outcomes[0].first->isBatch);
        const auto paths = pathsOf(*record.outcomes[0].first);
        if (withOrder)
            EXPECT_EQ(paths.front(), "/scripted/z");   // sorted: the folder first
        else
            EXPECT_EQ(paths.front(), "/scripted/m");   // the reader's order
    }
}

// Only a read big enough to have freed memory worth returning asks for the heap to be trimmed:
// the trim holds the heap the GUI thread allocates from, and after every small read it stalled
// the window for nothing.
TEST(DirectoryReadSession, OnlyAReadOfManyEntriesGivesItsMemoryBack)
{
    constexpr int many = int(DirectoryReadSession::kEntriesWorthGivingBack);
    // The cases sit on both sides of the threshold, down to one entry short of it, for reads in
    // one piece and in batches.
    const struct {
        const char* what;
        int entries;
        bool progressive;
        bool givesBack;
    } cases[] = {
        {"three entries read whole", 3, false, false},
        {"three entries in batches", 3, true, false},
        {"one entry short, in batches", many - 1, true, false},
        {"enough entries read whole", many, false, true},
        {"enough entries in batches", many, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = std::make_shared<ScriptedFolder>();
        const std::vector<FileEntry> entries = test::scriptedItems(c.entries, "f%06d");
        // Neither half reaches the threshold alone, so the batched case with enough entries passes
        // only if the entries of the whole read are counted. Three entries split into one and two.
        const std::size_t half = entries.size() / 2;
        script->batches = {batchOf(script->folder, {entries.begin(), entries.begin() + half}, false),
                           batchOf(script->folder, {entries.begin() + half, entries.end()}, true)};
        DirectoryReadSession session(scriptedReader(script));
        Record record;
        // The counter keeps running across cases, so each one compares against its value before
        // the load.
        const std::size_t before = FreedMemory::askedSoFar();
        auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, c.progressive,
                                 c.progressive ? record.onProgress() : nullptr, record.onReceive());
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        ASSERT_EQ(record.outcomes.size(), 1u);
        ASSERT_TRUE(record.outcomes[0].first);
        EXPECT_EQ(record.shown.size(), std::size_t(c.entries));
        EXPECT_EQ(FreedMemory::askedSoFar() - before, c.givesBack ? 1u : 0u);
    }
}

TEST(DirectoryReadSession, OneCompleteBatchGivesNoProgress)
{
    auto script = std::make_shared<ScriptedFolder>();
    // The only batch is also the complete one, so it arrives sorted as the outcome, with no
    // intermediate listing to show.
    script->batches = {batchOf(script->folder, {file("/scripted/b"), file("/scripted/a")}, true)};
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                             record.onProgress(), record.onReceive());
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(record.progress.empty());
    ASSERT_EQ(record.outcomes.size(), 1u);
    EXPECT_EQ(pathsOf(*record.outcomes[0].first), (std::vector<std::string> {"/scripted/a", "/scripted/b"}));
}

TEST(DirectoryReadSession, BrokenBatchStreamsFailAsCorrupt)
{
    const URL f = URL::fileURL("/scripted", true);
    struct Case {
        const char* name;
        std::vector<DirectoryLoader::Batch> batches;
    };
    // The stream must give each key once, stay in the requested folder, and end with exactly one
    // complete batch. "/scripted/./a" counts as the same key as "/scripted/a", and a different
    // size in the repeated entry doesn't make it a new one.
    const std::vector<Case> cases {
        {"a key repeated in a later batch",
         {batchOf(f, {file("/scripted/a")}, false), batchOf(f, {file("/scripted/a", 5)}, true)}},
        {"a key repeated within a batch", {batchOf(f, {file("/scripted/a"), file("/scripted/./a")}, true)}},
        {"a batch after the complete one", {batchOf(f, {file("/scripted/a")}, true), batchOf(f, {}, true)}},
        {"a batch of another folder",
         {batchOf(f, {file("/scripted/a")}, false), batchOf(URL::fileURL("/other", true), {}, true)}},
        {"an end without a complete batch", {batchOf(f, {file("/scripted/a")}, false)}},
        {"no batch at all", {}},
    };
    for (const auto& c : cases) {
        auto script = std::make_shared<ScriptedFolder>();
        script->batches = c.batches;
        DirectoryReadSession session(scriptedReader(script));
        Record record;
        auto task = session.load(f, false, kNoApplications, false, kByName, nullptr, true, record.onProgress(),
                                 record.onReceive());
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); })) << c.name;
        // One failure per broken stream. Progress isn't checked, as a fault in a later batch may
        // come after an earlier batch was already shown.
        ASSERT_EQ(record.outcomes.size(), 1u) << c.name;
        EXPECT_TRUE(isCorrupt(record.outcomes[0].first)) << c.name;
    }
}

TEST(DirectoryReadSession, ReaderErrorsReachReceive)
{
    auto script = threeBatches();
    script->failure = std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES));
    // The same failure is sent through the whole read and the batched read, since both must report
    // it as an outcome.
    for (bool progressive : {false, true}) {
        DirectoryReadSession session(scriptedReader(script));
        Record record;
        auto task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, progressive,
                                 record.onProgress(), record.onReceive());
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        ASSERT_EQ(record.outcomes.size(), 1u);
        ASSERT_FALSE(record.outcomes[0].first);
        EXPECT_THROW(std::rethrow_exception(record.outcomes[0].first.error()), FileError);
    }
}

TEST(DirectoryReadSession, ACopyIsInvalidatedEvenWhenTheReadIsDroppedWhileWaiting)
{
    auto script = threeBatches();
    auto after = PaneTask::make();
    DirectoryReadSession session(scriptedReader(script));
    Record record;
    // Passes `after` as a task to wait for before reading, and true for the flag that has the
    // folder's copy invalidated first.
    auto task = session.load(script->folder, false, kNoApplications, true, std::nullopt, after, false, nullptr,
                             record.onReceive());
    // The read begins on the next turn, and then waits for `after`.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_TRUE(script->invalidated.empty());   // still waiting for `after`
    // Cancelled before `after` finishes, so the read wakes up already dropped. The invalidation
    // must still happen, while the reading and the delivery must not.
    task->cancel();
    after->markFinished();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    ASSERT_EQ(script->invalidated.size(), 1u);
    EXPECT_EQ(script->invalidated[0], script->folder);
    EXPECT_EQ(script->reads, 0);
    EXPECT_TRUE(record.outcomes.empty());
}

TEST(DirectoryReadSession, ReceiveMayStartTheNextRead)
{
    auto script = threeBatches();
    DirectoryReadSession session(scriptedReader(script));
    std::vector<std::int64_t> generations;
    std::shared_ptr<PaneTask> inner;
    // Refers to itself by reference to pass itself on, so it must stay in scope until the second
    // delivery.
    DirectoryReadSession::Receive again = [&](DirectoryReadSession::Outcome, std::int64_t generation) {
        generations.push_back(generation);
        // The session has let go of the finished task before it calls receive, which is what makes
        // a new load from inside the callback possible.
        EXPECT_FALSE(session.task());
        // Only the first delivery starts another read; without this the loads would follow one
        // another endlessly.
        if (generations.size() == 1)
            inner = session.load(script->folder, false, kNoApplications, false, std::nullopt, nullptr, false,
                                 nullptr, again);
    };
    session.load(script->folder, false, kNoApplications, false, std::nullopt, nullptr, false, nullptr, again);
    ASSERT_TRUE(waitUntil([&] { return generations.size() == 2; }));
    EXPECT_EQ(generations, (std::vector<std::int64_t> {1, 2}));
}

TEST(DirectoryReadSession, ASessionDestroyedMidReadDeliversNothing)
{
    auto script = threeBatches();
    script->gateAfterFirst = PaneTask::make();
    Record record;
    std::shared_ptr<PaneTask> task;
    {
        // The inner scope ends the session while the stream is held after its first batch. The
        // task and the record live outside it, so both can be examined afterwards.
        DirectoryReadSession session(scriptedReader(script));
        task = session.load(script->folder, false, kNoApplications, false, kByName, nullptr, true,
                            record.onProgress(), record.onReceive());
        ASSERT_TRUE(waitUntil([&] { return record.progress.size() == 1; }));
    }
    EXPECT_TRUE(task->isCancelled());
    // The rest of the stream arrives with the session gone. The task must still finish, without
    // another call into the record.
    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(record.progress.size(), 1u);
    EXPECT_TRUE(record.outcomes.empty());
}

TEST(DirectoryReadSession, ReadsARealFolderProgressivelyInSortedBatches)
{
    test::TempTree tree;
    const std::string path = tree.folder("many");
    // With the subfolder added below, the folder holds 2,400 entries.
    test::makeFiles(path, 2'399);
    tree.folder("many/sub");
    DirectoryReadSession session(DirectoryReader {CopyProviders()});
    Record record;
    auto task = session.load(URL::fileURL(path, true), false, kNoApplications, false, kByName, nullptr, true,
                             record.onProgress(), record.onReceive());
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }, std::chrono::seconds(30)));
    // Batches of 256, 2,048 and the complete rest of 96: two intermediate listings.
    ASSERT_EQ(record.progress.size(), 2u);
    EXPECT_EQ(record.progress[0].first.size(), 256u);
    // The listing so far, 256 + 2,048, which leaves 96 for the outcome.
    EXPECT_EQ(record.progress[1].first.size(), 2'304u);
    // Each batch hands over its own entries only.
    EXPECT_EQ(record.batchSizes, (std::vector<std::size_t> {256, 2'048}));
    ASSERT_EQ(record.outcomes.size(), 1u);
    ASSERT_TRUE(record.outcomes[0].first);
    EXPECT_EQ(record.outcomes[0].first->size(), 96u);
    ASSERT_EQ(record.shown.size(), 2'400u);
    const auto name = [&](std::size_t i) { return record.shown[i].substr(record.shown[i].rfind('/') + 1); };
    // The folder leads although its name sorts after the files'. It shifts the files by one, so
    // f10 is at index 11, straight after f9, as numbers in names compare by value.
    EXPECT_EQ(name(0), "sub");
    EXPECT_EQ(name(1), "f0");
    EXPECT_EQ(name(2), "f1");
    EXPECT_EQ(name(3), "f2");
    EXPECT_EQ(name(11), "f10");
    // Starts at 2 so that the first pair is two files, leaving out the folder at index 0. The
    // strict comparison also catches an entry shown twice.
    for (std::size_t i = 2; i < 2'400; ++i)
        ASSERT_LT(Collation::localizedStandardCompare(QString::fromStdString(name(i - 1)),
                                                      QString::fromStdString(name(i))),
                  0)
            << i;
}

} // namespace
} // namespace vf
