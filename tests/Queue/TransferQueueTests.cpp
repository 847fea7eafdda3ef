/*
 * Runs real copy and move jobs over a temporary file tree and checks their end states, messages,
 * totals and the files they leave; fake jobs cover the queue's own rules. Conflicts are answered
 * by a recorder, which gives prepared answers in order and keeps the questions it got. Where a
 * test must catch a job half way, it holds a named file as it lands, waits until the job has
 * reached it, changes something and lets it go. The disk lock tests send both jobs to one folder,
 * so that they compete for the same disk.
 */
#include "QueueFixture.h"

#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine.h"

#include "TestSupport/LandingHolds.h"
#include "TestSupport/LoopDisks.h"

#include <cerrno>
#include <condition_variable>
#include <new>
#include <mutex>
#include <set>
#include <type_traits>

#include <sys/statvfs.h>

namespace vf::test {
namespace {

// Leaves out `sample` and `finished`.
class PartialJob : public QueueJob {
public:
    QString title() const override { return {}; }
    QString statusText() const override { return {}; }
    std::optional<QString> failureSummary() const override { return std::nullopt; }
    QString symbolName() const override { return {}; }
    TransferState state() const override { return TransferState::queued; }
    std::optional<double> fractionCompleted() const override { return std::nullopt; }
    int failureCount() const override { return 0; }
    bool canPause() const override { return false; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return false; }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override { return {}; }
    double totalWork() const override { return 0; }
    double completedWork() const override { return 0; }
    void pause() override {}
    void resume() override {}
    void cancel() override {}
    void retryFailed() override {}
};
// This proves that the left-out methods are required only while the class overrides all the other
// pure ones. A new pure method in the interface needs an override above too, or the class is
// abstract for that reason and the check says less.
static_assert(std::is_abstract_v<PartialJob>, "a job missing a requirement must not be makeable");
// The counterpart: a job with everything in place can be made, so the check above does not hold
// for just any job.
static_assert(!std::is_abstract_v<FakeJob>);

using QueueTest = QueueFixture;

// Lets a test start a disk request without blocking on it. The result stays empty while the job
// waits, then holds true for a grant or false for a stopped wait. The shared pointer keeps the
// result valid even if the request ends after the test has let go of it.
QCoro::Task<void> answerInto(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out)
{
    out->emplace(co_await std::move(task));
}

TEST_F(QueueTest, AListedJobIsSampledWhileActiveAndItsFinishCallbackChained)
{
    auto job = std::make_shared<FakeJob>();
    int ownFinishes = 0;
    // Set before the job is added, so the queue finds a callback already there. It has to call
    // this one as well as do its own work, not replace it.
    job->onFinish = [&](ListedJob&) { ++ownFinishes; };
    int changes = 0;
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::kDidChange), &queue,
                                         [&](const Notification&) { ++changes; });
    queue.add(job);
    ASSERT_EQ(queue.jobs().size(), 1u);
    EXPECT_EQ(queue.overallProgress(), 0.25);
    // Two samples show that the ticker repeats; the first must also carry an earlier time than the
    // second.
    ASSERT_TRUE(waitUntil([&] { return job->samples.size() >= 2; }));
    EXPECT_LT(job->samples[0], job->samples[1]);
    EXPECT_GT(changes, 0);

    job->pause();
    EXPECT_TRUE(job->canResume());
    job->resume();
    job->cancel();
    EXPECT_EQ(ownFinishes, 1);
    EXPECT_FALSE(queue.overallProgress());
    // Noted before waiting for the ticker to stop, so a sample taken after the job's end would
    // show up in the comparison below.
    const std::size_t samplesAtEnd = job->samples.size();
    ASSERT_TRUE(waitUntil([&] { return !queue.isTicking(); }));
    EXPECT_EQ(job->samples.size(), samplesAtEnd);
}

TEST_F(QueueTest, ChangesAreAnnouncedOncePerTurnOfTheEventLoop)
{
    int changes = 0;
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::kDidChange), &queue,
                                         [&](const Notification&) { ++changes; });
    for (int i = 0; i < 5; ++i)
        queue.jobDidChange(nullptr);
    // Still zero, because the announcement is left to a later turn and never made from within
    // jobDidChange.
    EXPECT_EQ(changes, 0);
    // Five posts would all arrive in the turn that brings the first.
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    EXPECT_EQ(changes, 1);
}

TEST_F(QueueTest, TheDiskGoesToTheFirstWaiterInPriorityOrder)
{
    auto holder = std::make_shared<FakeJob>();
    auto first = std::make_shared<FakeJob>();
    auto second = std::make_shared<FakeJob>();
    queue.add(holder);
    queue.add(first);
    queue.add(second);
    EXPECT_TRUE(runTask(queue.acquireDisk(7, holder.get())));
    // The disk counts as taken for every job but its holder.
    EXPECT_FALSE(queue.isDiskFree(7, first.get()));
    auto secondGot = std::make_shared<std::optional<bool>>();
    auto firstGot = std::make_shared<std::optional<bool>>();
    // `second` asks before `first`, but `first` was added earlier. The disk must go to `first`, so
    // place in the list beats arrival.
    spawn(answerInto(queue.acquireDisk(7, second.get()), secondGot), "test");
    spawn(answerInto(queue.acquireDisk(7, first.get()), firstGot), "test");
    queue.releaseDisk(7, holder.get());
    ASSERT_TRUE(waitUntil([&] { return firstGot->has_value(); }));
    EXPECT_TRUE(**firstGot);
    EXPECT_FALSE(secondGot->has_value());
    // Nobody will release the disk again, so this wait has to be stopped by hand; it ends with
    // false.
    queue.stopWaiting(second.get());
    ASSERT_TRUE(waitUntil([&] { return secondGot->has_value(); }));
    EXPECT_FALSE(**secondGot);
}

TEST(TransferFormatTest, TimeLeft)
{
    // Each pair sits at an edge. Below 5 s, and for a value that is not a number, no figure is
    // given. Below 55 s the time is rounded to 5 s steps: 52 gives 50 and 54.9 gives 55. From
    // there on it is rounded to minutes: 89 s is 1.48 and gives 1, 90 s is 1.5 and gives 2, and
    // 3570 s is 59.5, which rounds to 60 and is written as 1 h.
    const std::pair<double, const char*> cases[] = {
        {4.9, "a few seconds left"},       {std::nan(""), "a few seconds left"}, {5, "about 5 s left"},
        {52, "about 50 s left"},           {54.9, "about 55 s left"},            {55, "about 1 min left"},
        {89, "about 1 min left"},          {90, "about 2 min left"},             {3569, "about 59 min left"},
        {3570, "about 1 h left"},          {5400, "about 1 h 30 min left"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TransferFormat::remaining(seconds).toStdString(), text) << seconds;
}

TEST(TransferFormatTest, RateCountsNothingForImpossibleSpeeds)
{
    // Zero, negative, not a number and infinite all count as no speed, so a division by a tiny or
    // zero time span cannot reach the text.
    for (double rate : {0.0, -5.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(TransferFormat::rate(rate), Format::bytes(0) + "/s") << rate;
    EXPECT_EQ(TransferFormat::rate(84e6 + 0.7), Format::bytes(84'000'000) + "/s");
    // Converting 1e30 to a 64-bit integer is undefined in C++, so the value has to be capped
    // before the conversion; the cap is 2 to the power of 62.
    EXPECT_EQ(TransferFormat::rate(1e30), Format::bytes(std::int64_t(1) << 62) + "/s");
}

TEST_F(QueueTest, CancellingAJobThatNeverStartedFinishesItOnce)
{
    tree.file("a", "x");
    // Made directly and not through enqueue, so nothing has started it when the cancel comes.
    auto job = TransferJob::make(TransferMode::copy, {TransferMove{url("a"), url("b/a")}}, url("b"), {}, nullptr,
                                 ConflictResolver::keepBoth, &queue);
    int finishes = 0;
    int posted = 0;
    job->onFinish = [&](TransferJob&) { ++finishes; };
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::kJobDidFinish), &queue,
                                         [&](const Notification&) { ++posted; });
    job->cancel();
    // The second cancel must change nothing: the callback and the notification are each counted
    // once.
    job->cancel();
    EXPECT_EQ(job->state(), TransferState::cancelled);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(job->statusText(), "Stopped");
    // The job ended before it had measured any work, so there is no fraction to show.
    EXPECT_FALSE(job->fractionCompleted());
}

TEST_F(QueueTest, WorkOfOneVerifiedFile)
{
    tree.file("a", std::string(1000, 'x'));
    tree.folder("to");
    auto job = run({"a"}, "to", TransferMode::copy, ConflictResolver::keepBoth, true);
    EXPECT_EQ(job->state(), TransferState::finished);
    // More than the 1000 bytes of the file, so work must not be read as a byte count. Both figures
    // have to meet at the end, or a finished job would stop short of full.
    EXPECT_EQ(job->totalWork(), 67536);
    EXPECT_EQ(job->completedWork(), 67536);
    EXPECT_EQ(job->statusText(), "Done · verified");
    EXPECT_EQ(job->title(), "Copied “a” to to");
}

TEST_F(QueueTest, PlanningFailuresAndCopyNames)
{
    tree.file("Report.pdf", "r");
    tree.file("other/Report.pdf", "o");
    tree.file("box/inner/x", "x");
    // The target is the folder that the first two items already lie in, which makes them
    // duplicates: the first becomes "Report copy.pdf", the second "Report copy 2.pdf". The third
    // comes from another folder; it only has to end without a failure.
    auto copies = run({"Report.pdf", "Report.pdf", "other/Report.pdf"}, "", TransferMode::copy);
    EXPECT_EQ(copies->state(), TransferState::finished);
    EXPECT_TRUE(exists(tree.path("Report copy.pdf")));
    EXPECT_TRUE(exists(tree.path("Report copy 2.pdf")));
    EXPECT_TRUE(copies->failures().empty());

    tree.folder("to");
    tree.file("a/Report.pdf", "1");
    tree.file("b/Report.pdf", "2");
    // Two items of one job with the same name are not a conflict to ask about, since nothing was
    // in the folder before. The second one quietly gets the next free name.
    auto twoNames = run({"a/Report.pdf", "b/Report.pdf"}, "to", TransferMode::copy, recording());
    EXPECT_TRUE(recorder->questions.empty());
    EXPECT_TRUE(exists(tree.path("to/Report.pdf")));
    EXPECT_TRUE(exists(tree.path("to/Report 2.pdf")));

    struct Case {
        std::string source;
        std::string folder;
        TransferMode mode;
        const char* message;
    };
    const Case cases[] = {
        {"box", "box/inner", TransferMode::copy, "A folder can’t be copied into itself"},
        {"box", "box/inner", TransferMode::move, "A folder can’t be moved into itself"},
        {"missing", "to", TransferMode::copy, "The item couldn’t be found"},
    };
    for (const Case& each : cases) {
        auto job = run({each.source}, each.folder, each.mode);
        // No item got through, so the job counts as failed and not as finished with failures.
        EXPECT_EQ(job->state(), TransferState::failed);
        // The only failure, named with its reason.
        EXPECT_EQ(job->statusText().toStdString(), "“" + each.source + "”: " + each.message);
        ASSERT_EQ(job->failures().size(), 1u);
        // The stage tells that the item failed as a whole and not in some part of it, which is
        // also the kind of failure a retry runs again from the start.
        EXPECT_EQ(job->failures().front().stage, TransferFailure::Stage::item);
    }
    // The refusal comes before anything is created in the target folder.
    EXPECT_FALSE(exists(tree.path("box/inner/box")));
}

TEST_F(QueueTest, AMoveOntoItselfIsDoneWithoutDoingAnything)
{
    tree.file("here/a", "x");
    // The inode tells a file left alone from one that was copied and put back under the same name.
    const ino_t before = inode(tree.path("here/a"));
    auto job = run({"here/a"}, "here", TransferMode::move);
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_TRUE(job->failures().empty());
    EXPECT_EQ(inode(tree.path("here/a")), before);
}

TEST_F(QueueTest, DoneWithFailuresAndSkipsAndASummaryOfAtMostEightLines)
{
    tree.file("a", "a");
    tree.file("b", "b");
    tree.file("to/b", "old");
    tree.folder("to");
    recorder->answers = {ConflictResolution{ConflictDecision::skip}};
    // Traced: "a" is copied, "b" meets the old file and is skipped, "gone1" and "gone2" do not
    // exist. That makes one completed, one skipped and two failed, and the one success is enough
    // for the job to count as finished.
    auto mixed = run({"a", "b", "gone1", "gone2"}, "to", TransferMode::copy, recording());
    EXPECT_EQ(mixed->state(), TransferState::finished);
    EXPECT_EQ(mixed->statusText(), "Done · 2 failed · 1 skipped");
    EXPECT_EQ(mixed->completedItems(), 1);

    std::vector<std::string> missing;
    for (int i = 0; i < 12; ++i)
        missing.push_back("missing" + std::to_string(i));
    auto failed = run(missing, "to", TransferMode::copy);
    EXPECT_EQ(failed->state(), TransferState::failed);
    EXPECT_EQ(failed->statusText(), "Failed · 12 errors");
    const QStringList lines = failed->failureSummary().value_or(QString()).split('\n');
    // Eight failures are named and one line sums up the rest: 12 - 8 = 4.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "“missing0”: The item couldn’t be found");
    EXPECT_EQ(lines[7], "“missing7”: The item couldn’t be found");
    EXPECT_EQ(lines[8], "…and 4 more");
}

TEST_F(QueueTest, ConflictsAreAskedWithWhatRemains)
{
    // "d" exists in both folders but is not part of the job. It must not be counted, so the first
    // question says 3 remain and not 4.
    for (const char* name : {"a", "b", "c", "d"}) {
        tree.file(std::string("from/") + name, "new");
        tree.file(std::string("to/") + name, "old");
    }
    // Answers are used in order. The fourth is a spare that no question should reach.
    recorder->answers = {ConflictResolution{ConflictDecision::keepBoth}, ConflictResolution{ConflictDecision::replace},
                         ConflictResolution{ConflictDecision::skip}, ConflictResolution{ConflictDecision::keepBoth}};
    auto job = run({"from/a", "from/b", "from/c"}, "to", TransferMode::copy, recording());
    ASSERT_EQ(recorder->questions.size(), 3u);
    // The conflict being asked about is included in the count, so the last question still says 1.
    EXPECT_EQ(recorder->questions[0].remaining, 3);
    EXPECT_EQ(recorder->questions[1].remaining, 2);
    EXPECT_EQ(recorder->questions[2].remaining, 1);
    EXPECT_EQ(recorder->questions[0].existing, url("to/a"));
    EXPECT_EQ(job->state(), TransferState::finished);
    // Keep both leaves the old file its name and gives the new one the next free number.
    EXPECT_TRUE(exists(tree.path("to/a 2")));
    EXPECT_EQ(job->skippedCount(), 1);
}

TEST_F(QueueTest, SkipForAllAlsoCoversAConflictThatAppearsWhenItsItemRuns)
{
    for (const char* name : {"a", "b", "c"})
        tree.file(std::string("from/") + name, "new");
    tree.file("to/a", "old");
    tree.file("to/b", "old");
    // The second value applies the answer to all later conflicts of the job as well.
    recorder->answers = {ConflictResolution{ConflictDecision::skip, true}};
    // Taken only after the job looked for conflicts.
    recorder->onQuestion = [this](const TransferConflict&) { tree.file("to/c", "late"); };
    auto job = run({"from/a", "from/b", "from/c"}, "to", TransferMode::copy, recording());
    EXPECT_EQ(recorder->questions.size(), 1u);
    // "a" is skipped by the answer and "b" by the remembered one. "c" had no conflict when the job
    // looked, so it is skipped only if the check made when its item runs uses the remembered
    // answer too.
    EXPECT_EQ(job->skippedCount(), 3);
    EXPECT_EQ(job->statusText(), "Done · 3 skipped");
}

TEST_F(QueueTest, StopEndsTheJobAndIsNotRemembered)
{
    tree.file("from/a", "new");
    tree.file("to/a", "old");
    // Stop is given with the flag for all set, and it must still end the job instead of becoming a
    // rule for further conflicts.
    recorder->answers = {ConflictResolution{ConflictDecision::stop, true}};
    auto job = run({"from/a"}, "to", TransferMode::copy, recording());
    // Ending this way counts as cancelled, not failed, and shows no error.
    EXPECT_EQ(job->state(), TransferState::cancelled);
    EXPECT_EQ(job->statusText(), "Stopped");
    EXPECT_FALSE(exists(tree.path("to/a 2")));
}

TEST_F(QueueTest, MergingTwoFoldersCopiesEachMissingEntry)
{
    tree.file("from/box/new1", "12345");
    tree.file("from/box/sub/new2", "123");
    // Written before the file of the same name in the target, so the incoming one is not newer.
    // With the two lines swapped it could be, and the merge might then treat it differently.
    tree.file("from/box/same", "incoming");
    tree.file("to/box/same", "kept");
    tree.file("to/box/old", "o");
    recorder->answers = {ConflictResolution{ConflictDecision::merge}};
    auto job = run({"from/box"}, "to", TransferMode::copy, recording());
    EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    EXPECT_TRUE(exists(tree.path("to/box/new1")));
    EXPECT_TRUE(exists(tree.path("to/box/sub/new2")));
    EXPECT_TRUE(exists(tree.path("to/box/old")));
    EXPECT_TRUE(job->failures().empty());
    // The folder item is done as a whole; the totals are those of the entries the merge added.
    // "same" is no newer than what is there, so it is left alone.
    EXPECT_EQ(job->totalBytes(), 5 + 3);
    EXPECT_EQ(job->completedItems(), 2);
}

TEST_F(QueueTest, AFolderCannotBeReplacedByAnItemFromInsideIt)
{
    tree.file("Photos/Photos", "inner");
    // Replacing would remove the folder Photos and with it the very item that is being moved, so
    // the job has to refuse although the answer allows it.
    recorder->answers = {ConflictResolution{ConflictDecision::replace}};
    auto job = run({"Photos/Photos"}, "", TransferMode::move, recording());
    // Moving Photos/Photos to the top folder meets the folder Photos itself.
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_EQ(job->statusText(), "“Photos” can’t be replaced by an item inside it");
    EXPECT_TRUE(exists(tree.path("Photos/Photos")));
}

TEST_F(QueueTest, AnItemIsNotReplacedByItselfUnderAnotherName)
{
    // One file under two names of one folder, as a disk that folds letter case shows it (here
    // a hard link): replacing "X" by "x" would trash the very item being moved.
    tree.file("in/x", "mine");
    ASSERT_EQ(::link(tree.path("in/x").c_str(), tree.path("in/X").c_str()), 0);
    recorder->answers = {ConflictResolution{ConflictDecision::replace}};
    // Uses the form with explicit moves because the item has to get a new name, which a move into
    // a folder cannot express.
    auto job = queue.enqueue({TransferMove{url("in/x"), url("in/X")}}, std::nullopt, TransferMode::move, std::nullopt,
                             nullptr, recording());
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    EXPECT_EQ(recorder->questions.size(), 1u);
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_EQ(job->statusText(), "“X” can’t be replaced by an item inside it");
    // Both names must still lead to the same file after the refusal, so nothing was trashed or
    // renamed.
    EXPECT_EQ(inode(tree.path("in/x")), inode(tree.path("in/X")));
    // The detour through "." shows that the entries are compared and not the path texts.
    EXPECT_TRUE(TransferJob::sameEntry(tree.path("in/x"), tree.path("in/./X")));
    // A hard link in another folder is another entry, and so are the folder and its file.
    tree.folder("other");
    ASSERT_EQ(::link(tree.path("in/x").c_str(), tree.path("other/x").c_str()), 0);
    EXPECT_FALSE(TransferJob::sameEntry(tree.path("in/x"), tree.path("other/x")));
    EXPECT_FALSE(TransferJob::isInside(tree.path("in/x"), tree.path("other/x")));
    EXPECT_FALSE(TransferJob::sameEntry(tree.path("in"), tree.path("in/x")));
}

// MARK: The disk lock

using test::LandingHolds;

TEST_F(QueueTest, ASecondCopyToOneDiskWaitsUntilTheFirstPauses)
{
    tree.file("one/first", "1");
    tree.file("two/second", "2");
    tree.folder("to");
    // Has to be a named object: a temporary would be destroyed at the end of this line and not
    // last through the test.
    const LandingHolds hook;
    // Both holds are set before anything is enqueued, otherwise a small file could land before its
    // hold is in place.
    LandingHolds::holdAt("first");
    LandingHolds::holdAt("second");
    auto first = queue.enqueue({url("one/first")}, url("to"), TransferMode::copy, TransferEngine::Options{}, nullptr,
                               ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("first"); }));
    EXPECT_EQ(first->state(), TransferState::running);
    auto second = queue.enqueue({url("two/second")}, url("to"), TransferMode::copy, TransferEngine::Options{}, nullptr,
                                ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return second->isWaitingForDisk(); }));
    // A job that waits for a disk is still queued, so the waiting shows in its status text and not
    // in its state.
    EXPECT_EQ(second->state(), TransferState::queued);
    EXPECT_EQ(second->statusText(), "Waiting for another transfer to this disk");

    // Pausing gives the disk to the waiting job; resuming waits for it to come back.
    first->pause();
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("second"); }));
    EXPECT_EQ(second->state(), TransferState::running);
    // The second job still holds the disk at its own stop point, so the first cannot simply run
    // on: it has to queue up again like any other.
    first->resume();
    ASSERT_TRUE(waitUntil([&] { return first->isWaitingForDisk(); }));
    EXPECT_EQ(first->statusText(), "Waiting for another transfer to this disk");

    LandingHolds::letGo("second");
    ASSERT_TRUE(waitUntil([&] { return second->state() == TransferState::finished; }));
    // The first job gets going only after the second has ended and given the disk back. Its file
    // is still held, so it can be seen running before it finishes.
    ASSERT_TRUE(waitUntil([&] { return first->state() == TransferState::running; }));
    LandingHolds::letGo("first");
    ASSERT_TRUE(waitUntil([&] { return first->state() == TransferState::finished; }));
    EXPECT_TRUE(exists(tree.path("to/first")));
    EXPECT_TRUE(exists(tree.path("to/second")));
}

// Work that throws (here: out of memory while a copy lands) ends the job failed and shown as such;
// the job gives its disk to the next one, which runs.
TEST_F(QueueTest, AJobWhoseWorkThrowsFailsAndTheNextJobToItsDiskRuns)
{
    tree.file("one/doomed", "1");
    tree.file("two/second", "2");
    tree.folder("to");
    const LandingHolds hook;
    LandingHolds::holdAt("doomed");
    auto first = queue.enqueue({url("one/doomed")}, url("to"), TransferMode::copy, TransferEngine::Options{}, nullptr,
                               ConflictResolver::keepBoth);
    // Makes sure that the first job has the disk before the second asks; otherwise the second
    // might get it first and never wait.
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("doomed"); }));
    auto second = queue.enqueue({url("two/second")}, url("to"), TransferMode::copy, TransferEngine::Options{}, nullptr,
                                ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return second->isWaitingForDisk(); }));
    // Set while the file is still held. Once let go the copy would land normally and nothing would
    // be thrown.
    LandingHolds::throwAt("doomed");
    LandingHolds::letGo("doomed");

    ASSERT_TRUE(waitUntil([&] { return !isActive(first->state()); }));
    EXPECT_EQ(first->state(), TransferState::failed);
    // No item is to blame, so the status and the summary both show the plain text for being out of
    // memory, without a file name.
    EXPECT_EQ(first->statusText(), TransferEngine::describe(ENOMEM));
    EXPECT_EQ(first->failureSummary(), TransferEngine::describe(ENOMEM));
    // Shows that the failing job released the disk; if it had kept it, this wait would run into
    // its limit.
    ASSERT_TRUE(waitUntil([&] { return second->state() == TransferState::finished; }));
    EXPECT_TRUE(exists(tree.path("to/second")));
}

// Two jobs to one small disk: both fit when planned, but the second no longer fits once the first
// has written. It says so when it gets the disk, before writing anything.
TEST_F(QueueTest, TheRoomOnADiskIsCheckedAgainWhenTheDiskIsGranted)
{
    // The text must match the name of the test below exactly, including DISABLED_, which keeps
    // that test out of a normal run. Renaming one means renaming the other.
    VF_RUN_ON_OWN_DISK("QueueTest.DISABLED_TheRoomOnADiskIsCheckedAgainWhenTheDiskIsGrantedHere", DiskKind::tmpfs);
}

TEST_F(QueueTest, DISABLED_TheRoomOnADiskIsCheckedAgainWhenTheDiskIsGrantedHere)
{
    // The disk has 1,048,576 bytes. One file of 600,000 fits, but two need 1,200,000 and do not.
    VF_TAKE_OWN_DISK(disk, tree.root(), 1 << 20);
    constexpr std::size_t kBig = 600'000;
    // The small file comes first in the job to give a stop point: the first job has planned by
    // then but has not written its big file, so the second still finds enough room when it plans.
    tree.file("one/small", "s");
    tree.file("one/big", std::string(kBig, 'b'));
    tree.file("two/other", std::string(kBig, 'o'));
    const URL folder = URL::fileURL(disk->mountPoint());
    const LandingHolds hook;
    LandingHolds::holdAt("small");
    auto first = queue.enqueue({url("one/small"), url("one/big")}, folder, TransferMode::copy,
                               TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("small"); }));
    auto second = queue.enqueue({url("two/other")}, folder, TransferMode::copy, TransferEngine::Options{}, nullptr,
                                ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return second->isWaitingForDisk(); }));
    LandingHolds::letGo("small");

    ASSERT_TRUE(waitUntil([&] { return !isActive(first->state()) && !isActive(second->state()); }));
    EXPECT_EQ(first->state(), TransferState::finished);
    EXPECT_EQ(second->state(), TransferState::failed);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(disk->mountPoint().c_str(), &room), 0);
    // f_bavail counts blocks of f_frsize bytes, so the product is the room in bytes. Nothing is
    // written after the check that failed, so the figure is the same as the one in the message.
    const std::int64_t available = std::int64_t(room.f_bavail) * std::int64_t(room.f_frsize);
    EXPECT_EQ(second->statusText(), QStringLiteral("Not enough space on “%1”: %2 needed, %3 available")
                                         .arg(folder.displayName(), Format::bytes(std::int64_t(kBig)),
                                              Format::bytes(available)));
    EXPECT_FALSE(exists(disk->path("other"))) << "nothing was written";
    // Together with the missing file this shows that the job stopped before its first write, not
    // part way through.
    EXPECT_EQ(second->completedBytes(), 0);
}

TEST_F(QueueTest, RateAndTimeLeftFollowTheClock)
{
    tree.file("from/f1", std::string(100'000, 'a'));
    tree.file("from/f2", std::string(100'000, 'b'));
    tree.folder("to");
    double now = 100;
    // The queue's ticker reads the same variable, so it cannot bring in a time of its own between
    // the samples taken by hand.
    queue.setUptime([&now] { return now; });
    const LandingHolds hook;
    LandingHolds::holdAt("f1");
    LandingHolds::holdAt("f2");
    auto job = queue.enqueue({url("from/f1"), url("from/f2")}, url("to"), TransferMode::copy, TransferEngine::Options{},
                             nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("f1"); }));
    // The starting point of the measurement, taken while the first file is still held. The bytes
    // of that file then fall between this sample and the next ones, which gives a rate above zero.
    job->sample(now);
    LandingHolds::letGo("f1");
    ASSERT_TRUE(waitUntil([&] { return LandingHolds::reached("f2"); }));

    now = 100.3;   // the window spans less than 0.5 s: no rate yet
    job->sample(now);
    EXPECT_FALSE(job->throughput());
    // The samples now span 0.6 s, enough for a rate. The job has also run for just 0.6 s by this
    // clock, which is too short for an estimate.
    now = 100.6;
    job->sample(now);
    ASSERT_TRUE(job->throughput());
    const double rate = *job->throughput();
    EXPECT_GT(rate, 0);
    EXPECT_FALSE(job->estimatedTimeRemaining()) << "less than 1.5 s of running";
    now = 100.65;   // closer than 0.1 s to the newest sample: not taken
    job->sample(now);
    // 100.65 is only 0.05 s after the last sample, so it is dropped and the rate stays exactly the
    // same.
    EXPECT_EQ(job->throughput(), rate);
    // 1.6 s after the first sample, past the 1.5 s that an estimate needs.
    now = 101.6;
    job->sample(now);
    ASSERT_TRUE(job->estimatedTimeRemaining());
    EXPECT_GE(*job->estimatedTimeRemaining(), 0);
    EXPECT_TRUE(job->statusText().endsWith(TransferFormat::remaining(*job->estimatedTimeRemaining())))
        << job->statusText().toStdString();

    job->pause();
    // A paused job moves nothing, so both the rate and the time left are cleared at once and not
    // left at their last values.
    EXPECT_FALSE(job->throughput());
    EXPECT_FALSE(job->estimatedTimeRemaining());
    EXPECT_TRUE(job->statusText().startsWith("Paused · ")) << job->statusText().toStdString();
    job->resume();
    LandingHolds::letGo("f2");
    ASSERT_TRUE(waitUntil([&] { return job->state() == TransferState::finished; }));
    EXPECT_EQ(job->fractionCompleted(), 1.0);
}

TEST_F(QueueTest, AMoveWithinOneDiskRenamesWithoutTheDiskLock)
{
    tree.file("from/a", "x");
    tree.folder("to");
    const ino_t before = inode(tree.path("from/a"));
    auto holder = std::make_shared<FakeJob>();
    queue.add(holder);
    // The lock goes by the device number of the target. Taking the real one here means that a move
    // which asked for the lock would wait for ever.
    const auto disk = TransferEngine::device(url("to"));
    ASSERT_TRUE(disk);
    ASSERT_TRUE(runTask(queue.acquireDisk(*disk, holder.get())));

    auto move = run({"from/a"}, "to", TransferMode::move);
    EXPECT_EQ(move->state(), TransferState::finished);
    // The same inode under the new path shows that the file was renamed and not copied and
    // deleted.
    EXPECT_EQ(inode(tree.path("to/a")), before);
    EXPECT_FALSE(exists(tree.path("from/a")));

    tree.file("b", "y");
    // The contrast: a copy to the same folder does need the lock and waits until the fake holder
    // releases it.
    auto copy = queue.enqueue({url("b")}, url("to"), TransferMode::copy, TransferEngine::Options{}, nullptr,
                              ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return copy->isWaitingForDisk(); }));
    queue.releaseDisk(*disk, holder.get());
    ASSERT_TRUE(waitUntil([&] { return copy->state() == TransferState::finished; }));
}

TEST_F(QueueTest, ARetryRunsItemsThatFailedAsAWhole)
{
    tree.folder("to");
    // The file does not exist yet, so the item fails as a whole and nothing of it has been copied
    // that a retry could build on.
    auto job = run({"later"}, "to", TransferMode::copy);
    EXPECT_EQ(job->state(), TransferState::failed);
    ASSERT_TRUE(job->canRetry());
    // Takes away the cause before the retry, which has to look for the source again and not reuse
    // what it found the first time.
    tree.file("later", "now here");
    job->retryFailed();
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_TRUE(exists(tree.path("to/later")));
    // The failure of the first run is gone after a retry that worked; if it stayed, the job would
    // still report it.
    EXPECT_TRUE(job->failures().empty());
}

} // namespace
} // namespace vf::test
