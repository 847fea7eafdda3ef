/*
 * Checks in which order a queue lets its jobs run and what it tells others about its list: who
 * gets a freed disk, how reordering changes that, how archive jobs take turns, how changes are
 * announced and how quitting is handled. The jobs are fakes whose state the tests set, so no file
 * is touched. A disk is just a number; a job asks for it through a task that ends with true when
 * the disk is granted and false when the wait is stopped. Tests spawn such a task, let the event
 * loop turn, and then look at the stored answer.
 */
#include "QueueFixture.h"

#include "History/OperationLog.h"
#include "Platform/Spawn.h"

#include <QMetaObject>

#include <unistd.h>

namespace vf::test {
namespace {

using QueueOrderTest = QueueFixture;
using Kind = QueueJob::Kind;

// Stores the answer of a disk request where a test can poll it. An empty value means the job is
// still waiting, which is different from false, a refusal or a stopped wait. Both parameters are
// taken by value, so the coroutine keeps the task and the result alive while it is suspended.
QCoro::Task<void> answerInto(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out)
{
    out->emplace(co_await std::move(task));
}

// The kind is set by hand because a fake left at its default stands for a fetch or upload job,
// which the queue refuses to reorder.
std::shared_ptr<FakeJob> transfer(TransferState state = TransferState::queued)
{
    auto job = std::make_shared<FakeJob>();
    job->shownKind = Kind::transfer;
    job->current = state;
    return job;
}

// A holds disk 7; B and C wait for it, in the order the row says; D holds disk 9.
struct Disks {
    std::shared_ptr<FakeJob> a = transfer(TransferState::running);
    std::shared_ptr<FakeJob> b = transfer();
    std::shared_ptr<FakeJob> c = transfer();
    std::shared_ptr<FakeJob> d = transfer(TransferState::running);
    std::shared_ptr<std::optional<bool>> bGot = std::make_shared<std::optional<bool>>();
    std::shared_ptr<std::optional<bool>> cGot = std::make_shared<std::optional<bool>>();

    // The order of adding sets the place in the list, the order of asking sets the arrival. The
    // two flags vary them apart, so a test can tell which one decides.
    void set(TransferQueue& queue, bool cAddedFirst, bool cWaitsFirst)
    {
        queue.add(a);
        queue.add(cAddedFirst ? c : b);
        queue.add(cAddedFirst ? b : c);
        queue.add(d);
        // These two may be waited for directly because both disks are free. B and C have to be
        // spawned instead: their requests do not end before A gives the disk up, and waiting for
        // them here would never return.
        EXPECT_TRUE(runTask(queue.acquireDisk(7, a.get())));
        EXPECT_TRUE(runTask(queue.acquireDisk(9, d.get())));
        if (cWaitsFirst)
            spawn(answerInto(queue.acquireDisk(7, c.get()), cGot), "test");
        spawn(answerInto(queue.acquireDisk(7, b.get()), bGot), "test");
        if (!cWaitsFirst)
            spawn(answerInto(queue.acquireDisk(7, c.get()), cGot), "test");
        // Lets pending work run, so that both waits stand, and an answer given too early shows,
        // before a test goes on.
        ASSERT_TRUE(drainQueued());
    }
};

TEST_F(QueueOrderTest, TheDiskPassesByPriorityNotByArrival)
{
    struct Row {
        const char* name;
        bool cAddedFirst;
        bool cWaitsFirst;
        std::optional<TransferOrder> onC;
        bool cGetsIt;
    };
    // In "B added first, waits last" C asks first, yet B gets the disk because it stands first in
    // the list; the row before it is the mirror case. Both reorder rows turn the waiting pair B, C
    // into C, B, so C gets it.
    const Row rows[] = {
        {"B and C wait in order", false, false, std::nullopt, false},
        {"C added first, waits last", true, false, std::nullopt, true},
        {"B added first, waits last", false, true, std::nullopt, false},
        {"Run Next on C", false, false, TransferOrder::next, true},
        {"Move Up on C", false, false, TransferOrder::earlier, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // List order and disk holders belong to the queue, so each row needs a new one.
        TransferQueue fresh{prefs, *log, CopyProviders()};
        Disks disks;
        disks.set(fresh, row.cAddedFirst, row.cWaitsFirst);
        if (row.onC) {
            EXPECT_TRUE(fresh.reorder(disks.c.get(), *row.onC));
        }
        // A is still in its running state: the disk passes on when it is released, not when its
        // holder ends.
        fresh.releaseDisk(7, disks.a.get());
        auto& winner = row.cGetsIt ? disks.cGot : disks.bGot;
        auto& loser = row.cGetsIt ? disks.bGot : disks.cGot;
        ASSERT_TRUE(waitUntil([&] { return winner->has_value(); }));
        EXPECT_TRUE(**winner);
        // Gives a second, wrong grant the time to arrive before the loser is checked.
        ASSERT_TRUE(drainQueued());
        EXPECT_FALSE(loser->has_value());
        // Free depends on who asks: the disk is taken for nobody in particular, but free for the
        // job that holds it.
        EXPECT_FALSE(fresh.isDiskFree(7, nullptr));
        EXPECT_TRUE(fresh.isDiskFree(7, row.cGetsIt ? disks.c.get() : disks.b.get()));
        // Ends the remaining wait with false, so no spawned request is left suspended when this
        // row's queue goes away.
        fresh.stopWaiting(row.cGetsIt ? disks.b.get() : disks.c.get());
        ASSERT_TRUE(waitUntil([&] { return loser->has_value(); }));
        EXPECT_FALSE(**loser);
    }
}

TEST_F(QueueOrderTest, HoldersAndStrangersAndCancelledJobs)
{
    Disks disks;
    disks.set(queue, false, false);
    // The holder asks again; another disk's holder releases ours.
    EXPECT_TRUE(runTask(queue.acquireDisk(7, disks.a.get())));
    // D holds disk 9, not 7, so its release of 7 has no effect. If it had, B would get a disk that
    // A is still writing to.
    queue.releaseDisk(7, disks.d.get());
    ASSERT_TRUE(drainQueued());
    EXPECT_FALSE(disks.bGot->has_value());
    EXPECT_FALSE(disks.cGot->has_value());
    EXPECT_TRUE(queue.isDiskFree(7, disks.a.get()));

    // B is cancelled while it waits: its job's cancel path stops the wait; A keeps the disk.
    disks.b->cancel();
    queue.stopWaiting(disks.b.get());
    ASSERT_TRUE(waitUntil([&] { return disks.bGot->has_value(); }));
    EXPECT_FALSE(**disks.bGot);
    EXPECT_TRUE(queue.isDiskFree(7, disks.a.get()));
    // With its wait stopped B is in no lane any more, so there is nothing to move it within.
    EXPECT_FALSE(queue.canReorder(disks.b.get(), TransferOrder::next));

    // A job cancelled before asking gets false at once and never waits: C still gets the disk next.
    auto late = transfer(TransferState::cancelled);
    queue.add(late);
    EXPECT_FALSE(runTask(queue.acquireDisk(7, late.get())));
    // Only C is left to take the disk: B has stopped waiting and the late job never began to.
    queue.releaseDisk(7, disks.a.get());
    ASSERT_TRUE(waitUntil([&] { return disks.cGot->has_value(); }));
    EXPECT_TRUE(**disks.cGot);
}

// A lane is the set of jobs waiting for the same disk, and a job can only be moved within its own.
// Here disk 7 has the lane B, C and disk 9 the lane E. canReorder and reorder have to agree for
// each refused order, since the first tells whether the second will do anything.
TEST_F(QueueOrderTest, ReorderingIsRefusedOutsideALaneAndAtItsEnds)
{
    Disks disks;
    disks.set(queue, false, false);
    // E waits for disk 9 behind D.
    auto e = transfer();
    queue.add(e);
    auto eGot = std::make_shared<std::optional<bool>>();
    spawn(answerInto(queue.acquireDisk(9, e.get()), eGot), "test");
    ASSERT_TRUE(drainQueued());

    auto fetch = std::make_shared<FakeJob>();
    fetch->current = TransferState::queued;
    auto browse = std::make_shared<FakeArchive>(ArchiveJob::Operation::browse);
    // It is queued and of the right kind but never asks for a disk, so it belongs to no lane.
    auto notWaiting = transfer();
    queue.add(fetch);
    queue.add(browse);
    queue.add(notWaiting);
    struct Row {
        const char* name;
        const QueueJob* job;
        std::vector<TransferOrder> refused;
    };
    // Only refusals are listed. Moving B later or C ahead is possible, so those orders are left
    // out.
    const Row rows[] = {
        {"B first of its lane", disks.b.get(), {TransferOrder::next, TransferOrder::earlier}},
        {"C last of its lane", disks.c.get(), {TransferOrder::later}},
        {"E alone on disk 9", e.get(), {TransferOrder::next, TransferOrder::earlier, TransferOrder::later}},
        {"running holder", disks.a.get(), {TransferOrder::next, TransferOrder::earlier, TransferOrder::later}},
        {"fetch or upload job", fetch.get(), {TransferOrder::next, TransferOrder::earlier, TransferOrder::later}},
        {"archive opened as folder", browse.get(), {TransferOrder::next, TransferOrder::earlier, TransferOrder::later}},
        {"queued, not waiting", notWaiting.get(), {TransferOrder::next, TransferOrder::earlier, TransferOrder::later}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (TransferOrder order : row.refused) {
            EXPECT_FALSE(queue.canReorder(row.job, order));
            EXPECT_FALSE(queue.reorder(row.job, order));
            // Nothing has been moved yet, so no order is stored; a refused call must not store one
            // either.
            EXPECT_TRUE(queue.priority().empty());
        }
    }

    // Move Down on B: it passes C only; the other disk's jobs keep their order.
    ASSERT_TRUE(queue.canReorder(disks.b.get(), TransferOrder::later));
    EXPECT_TRUE(queue.reorder(disks.b.get(), TransferOrder::later));
    // Traced: the list A, B, C, D, E becomes A, C, B, D, E. B and C swap places, and the jobs
    // around them stay where they were.
    std::vector<const QueueJob*> order;
    for (const auto& job : queue.prioritizedJobs())
        order.push_back(job.get());
    const std::vector<const QueueJob*> expected{disks.a.get(), disks.c.get(), disks.b.get(), disks.d.get(),
                                                e.get(),       fetch.get(),   browse.get(),  notWaiting.get()};
    EXPECT_EQ(order, expected);
    // After the first successful move the stored order names the whole list, not just the job that
    // was moved.
    EXPECT_EQ(queue.priority(), expected);
    // Ends the waits that are still open, so the spawned requests finish within the test.
    queue.stopWaiting(disks.b.get());
    queue.stopWaiting(disks.c.get());
    queue.stopWaiting(e.get());
    ASSERT_TRUE(drainQueued());
}

TEST_F(QueueOrderTest, CompressAndExtractRunOneAtATimeAndBrowsingNeverWaits)
{
    auto first = std::make_shared<FakeArchive>(ArchiveJob::Operation::compress);
    auto second = std::make_shared<FakeArchive>(ArchiveJob::Operation::compress);
    auto extract = std::make_shared<FakeArchive>(ArchiveJob::Operation::extract);
    auto browse = std::make_shared<FakeArchive>(ArchiveJob::Operation::browse);
    queue.add(first);
    queue.add(second);
    queue.add(extract);
    // Checked straight after add, with no turn of the event loop between: adding an archive job to
    // a free queue starts it at once.
    EXPECT_EQ(first->current, TransferState::running);
    EXPECT_EQ(second->current, TransferState::queued);
    queue.add(browse);
    EXPECT_EQ(browse->current, TransferState::running);
    // The running browse job neither waits for the compress slot nor frees it for the next one.
    EXPECT_EQ(second->current, TransferState::queued);

    // Run Next on the queued extract puts it before the queued compress.
    EXPECT_TRUE(queue.reorder(extract.get(), TransferOrder::next));
    // Ending a job starts the next one within the same call, as the checks below run without
    // waiting. The order is now extract, then second.
    first->end();
    EXPECT_EQ(extract->current, TransferState::running);
    EXPECT_EQ(second->current, TransferState::queued);
    extract->end();
    EXPECT_EQ(second->current, TransferState::running);
    // By now all four have been started, so each must show exactly one start; a second one would
    // mean that a turn was handed out twice.
    for (const auto& job : {first, second, extract, browse})
        EXPECT_EQ(job->starts, job->state() == TransferState::queued ? 0 : 1);
    second->end();
    browse->end();
}

TEST_F(QueueOrderTest, ListViewsFlagsAndProgress)
{
    // No active job gives no value at all, while an active job that cannot be measured gives 0.0.
    // A caller has to keep the two apart.
    EXPECT_FALSE(queue.overallProgress());
    auto unmeasured = std::make_shared<FakeArchive>(ArchiveJob::Operation::browse);
    queue.add(unmeasured);
    EXPECT_EQ(queue.overallProgress(), 0.0);
    // It stays in the list as an ended job and turns up again in the order checked below.
    unmeasured->end();

    auto done = transfer(TransferState::finished);
    auto paused = transfer(TransferState::paused);
    // Added before `queuedFirst`, and therefore also shown before it; the list order counts, not
    // the name.
    auto queuedLater = transfer();
    auto queuedFirst = transfer();
    auto failed = transfer(TransferState::failed);
    for (const auto& job : {done, paused, queuedLater, queuedFirst, failed})
        queue.add(job);
    EXPECT_TRUE(queue.hasActiveJobs());
    EXPECT_TRUE(queue.hasFailures());
    EXPECT_TRUE(queue.hasFinishedJobs());
    // Two active fakes at 25 of 100 each.
    EXPECT_EQ(queue.overallProgress(), 0.25);

    // Active jobs come first, in list order. The ended ones follow with the last added in front:
    // failed, done, unmeasured.
    const std::vector<std::shared_ptr<QueueJob>> shown = queue.displayJobs();
    const std::vector<std::shared_ptr<QueueJob>> expected{paused, queuedLater, queuedFirst, failed, done, unmeasured};
    EXPECT_EQ(shown, expected);

    // Removing an active job does nothing, so all six stay; only the ended one below really leaves
    // the list.
    queue.remove(paused.get());
    queue.remove(queuedFirst.get());
    EXPECT_EQ(queue.jobs().size(), 6u);
    queue.remove(done.get());
    EXPECT_EQ(queue.jobs().size(), 5u);
    // Clears failed and cancelled jobs too, not just successful ones; here `failed` and
    // `unmeasured` go and the three active jobs stay.
    queue.clearFinished();
    const std::vector<std::shared_ptr<QueueJob>> left{paused, queuedLater, queuedFirst};
    EXPECT_EQ(queue.jobs(), left);
    EXPECT_FALSE(queue.hasFailures());
    EXPECT_FALSE(queue.hasFinishedJobs());
}

TEST_F(QueueOrderTest, FiftyChangesInOneTurnArePostedOnce)
{
    int posts = 0;
    int calls = 0;
    // Joined over all posts, so one post with another object or with extra data turns it false for
    // good. It starts true and therefore proves something only together with the count of posts.
    bool plain = true;
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::kDidChange), &queue,
                                         [&](const Notification& note) {
                                             ++posts;
                                             plain = plain && note.object == &queue && note.userInfo.isEmpty();
                                         });
    queue.onChange = [&] { ++calls; };
    // No job needs to be named: the announcement speaks for the queue as a whole, which is why the
    // notification carries the queue and no further data.
    for (int i = 0; i < 50; ++i)
        queue.jobDidChange(nullptr);
    EXPECT_EQ(posts, 0);
    // The fifty would all arrive in the turn that brings the first.
    ASSERT_TRUE(waitUntil([&] { return posts > 0; }));
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(plain);
}

// Stands in for the person at the quit prompt: `stop` is the answer given, and `questions` keeps
// what was asked.
struct Asked {
    std::vector<TransferQueue::QuitQuestion> questions;
    bool stop = false;
};

// With no active job the reply is immediate and nobody is asked. Otherwise the answer decides:
// Cancel leaves the jobs alone, while Stop and Quit cancels the active ones and puts the reply off
// until they have ended.
TEST_F(QueueOrderTest, TheQuitCheckAsksOnlyWithActiveJobs)
{
    struct Row {
        const char* name;
        std::vector<TransferState> states;
        bool stop;
        TransferQueue::TerminateReply reply;
        // Empty means that no question may be asked in this row.
        std::optional<QString> message;
    };
    // Only active jobs are counted. One running and one finished job therefore get the wording for
    // a single job.
    const QString many = QStringLiteral("3 jobs are still in progress");
    const Row rows[] = {
        {"no job", {}, true, TransferQueue::TerminateReply::now, std::nullopt},
        {"only ended jobs",
         {TransferState::finished, TransferState::failed, TransferState::cancelled},
         true,
         TransferQueue::TerminateReply::now,
         std::nullopt},
        {"one running, Cancel", {TransferState::running, TransferState::finished}, false,
         TransferQueue::TerminateReply::cancel, QStringLiteral("A copy or archive is still in progress")},
        {"three active, Cancel", {TransferState::running, TransferState::queued, TransferState::paused}, false,
         TransferQueue::TerminateReply::cancel, many},
        {"three active, Stop and Quit", {TransferState::running, TransferState::queued, TransferState::scanning}, true,
         TransferQueue::TerminateReply::later, many},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferQueue fresh{prefs, *log, CopyProviders()};
        std::vector<std::shared_ptr<FakeJob>> jobs;
        std::vector<int> cancelOrder;
        for (TransferState state : row.states) {
            auto job = transfer(state);
            // Makes the fake stay active after a cancel until end() is called, so the test decides
            // when each job is really over.
            job->endsLater = true;
            jobs.push_back(job);
            fresh.add(job);
        }
        Asked asked;
        asked.stop = row.stop;
        int replies = 0;
        // The question is answered within this call, because the answer decides what it returns.
        // The second callback is for the put-off reply only.
        const auto reply = fresh.shouldTerminate(
            [&](const TransferQueue::QuitQuestion& question) {
                asked.questions.push_back(question);
                return asked.stop;
            },
            [&] { ++replies; });
        EXPECT_EQ(reply, row.reply);
        ASSERT_EQ(asked.questions.size(), row.message ? 1u : 0u);
        if (row.message) {
            EXPECT_EQ(asked.questions[0].message, *row.message);
            EXPECT_EQ(asked.questions[0].informativeText,
                      QStringLiteral("Quitting stops them. Items already copied stay; the item being copied (or a "
                                     "half-made archive) is removed."));
            EXPECT_EQ(asked.questions[0].buttons, (QStringList{"Stop and Quit", "Cancel"}));
        }
        // The state is still active after the cancel because the fakes end later, so it can still
        // pick out the jobs that had to be cancelled.
        for (const auto& job : jobs)
            EXPECT_EQ(job->cancels, reply == TransferQueue::TerminateReply::later && isActive(job->current) ? 1 : 0);
        // "Now" and "cancel" are complete answers, so the callback must stay silent. The lines
        // after this branch also rely on a row of three jobs.
        if (reply != TransferQueue::TerminateReply::later) {
            ASSERT_TRUE(drainQueued());
            EXPECT_EQ(replies, 0);
            continue;
        }
        // The reply comes only once the last stopped job has ended.
        jobs[0]->end();
        jobs[2]->end();
        ASSERT_TRUE(drainQueued());
        EXPECT_EQ(replies, 0);
        // The middle job ends last on purpose: the reply waits for all of them, not for the last
        // one in the list.
        jobs[1]->end();
        ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
        ASSERT_TRUE(drainQueued());
        EXPECT_EQ(replies, 1);
    }
}

// The time limit passed here is 50 ms. Once it has run out the reply is sent although the
// cancelled job is still active; without a limit one hanging job would block quitting for good.
TEST_F(QueueOrderTest, AJobThatNeverEndsDoesNotKeepTheProgramFromQuitting)
{
    auto stuck = transfer(TransferState::running);
    stuck->endsLater = true;
    queue.add(stuck);
    int replies = 0;
    EXPECT_EQ(queue.shouldTerminate([](const auto&) { return true; }, [&] { ++replies; }, 50ms),
              TransferQueue::TerminateReply::later);
    EXPECT_EQ(stuck->cancels, 1);
    ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
    // Ending afterwards does not answer twice.
    stuck->end();
    ASSERT_TRUE(drainQueued());
    EXPECT_EQ(replies, 1);
}

} // namespace
} // namespace vf::test
