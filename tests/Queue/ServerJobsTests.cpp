/*
 * Exercises the job that reads items of copies and the job that uploads into a server's copy, with
 * no network: a provider plays the reading and a recording sender plays the sending. Either can be
 * held at a gate, so a test starts a job, waits until the held call is recorded, looks at the job
 * in mid-course, answers the gate and runs finished() to the end. Handlers set by watch() count
 * what a job announces, which shows that it ends once and follows up only after success.
 */
#include "Copies/CopyProvider.h"
#include "History/OperationLog.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/CopyFetchJob.h"
#include "Queue/RemoteUploadJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteError.h"

#include "TestSupport/FakeCopyStores.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <limits>

namespace vf::test {
namespace {

// Copies under "/copies": every item is a placeholder until fetched; a fetch may fail about one
// item, and the failure sentence names the item it is phrased about.
class ReadingProvider final : public CopyProvider {
public:
    // Compared with an item's last path component, not its whole path.
    std::optional<std::string> failsAbout;
    // Makes a fetch return without an error although its items are still placeholders, so that a
    // job which trusted the return alone would wrongly succeed.
    bool leavesPlaceholders = false;
    // When set, a fetch waits for the test to answer.
    std::shared_ptr<OneShot<bool>> gate;
    // One list per call, added before any wait or failure, so a test can poll it to learn that a
    // fetch has begun.
    std::vector<std::vector<URL>> fetched;
    std::set<std::string> read;

    bool contains(const URL& url) const override { return url.path().starts_with("/copies/"); }
    bool isPlaceholder(const URL& url) const override { return contains(url) && !read.contains(url.path()); }
    QCoro::Task<void> refresh(URL) override { co_return; }
    QCoro::Task<void> previewFolder(URL) override { co_return; }
    QCoro::Task<void> invalidate(URL) override { co_return; }
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override
    {
        fetched.push_back(items);
        if (gate)
            co_await OneShot<bool>::wait(gate);
        for (const URL& item : items) {
            // Items ahead of the failing one stay read: with "c" failing in a, b, c, the first two
            // are already marked when the error is thrown.
            if (failsAbout && item.lastPathComponent() == *failsAbout)
                throw PosixError(EIO);
            if (!leavesPlaceholders)
                read.insert(item.path());
        }
    }
    // Ignores the error and depends on the item alone, so the sentence reveals which item the job
    // chose to name.
    QString message(const Error&, const URL& item) const override
    {
        return QStringLiteral("“%1” couldn’t be read.").arg(item.displayName());
    }
};

struct Counts {
    int changes = 0;
    int finishes = 0;
    int followUps = 0;
};

class ServerJobsTest : public ::testing::Test {
protected:
    // A template, so that it serves fetch and upload jobs alike. The handlers hold the fixture's
    // address and must be set before the job starts, or the first change goes uncounted.
    template<class Job>
    void watch(Job& job)
    {
        job.onChange = [this] { ++counts.changes; };
        job.onFinish = [this](ListedJob&) { ++counts.finishes; };
    }
    std::shared_ptr<CopyFetchJob> fetchJob(std::vector<URL> urls)
    {
        auto job = std::make_shared<CopyFetchJob>(std::move(urls), copies, [this] { ++counts.followUps; },
                                                  QStringLiteral("Lab"));
        watch(*job);
        return job;
    }
    static URL item(const char* name) { return URL::fileURL(std::string("/copies/") + name); }

    std::shared_ptr<ReadingProvider> provider = std::make_shared<ReadingProvider>();
    // Built from the provider above and keeps using that one. A test that replaces the provider
    // must rebuild this too.
    CopyProviders copies {{provider}, nullptr};
    Counts counts;
};

TEST_F(ServerJobsTest, AFetchJobWithNothingToReadIsDoneAndFollowsUpOnce)
{
    auto job = std::make_shared<CopyFetchJob>(std::vector<URL> {}, copies, [this] { ++counts.followUps; });
    watch(*job);
    EXPECT_EQ(job->title(), "Reading from “”");
    EXPECT_EQ(job->destination().path(), "/");
    job->start();
    EXPECT_EQ(job->statusText(), "Working…");
    // A reading in progress has no known share: there is no fraction and no completed work until
    // the end, when the work jumps to its full amount.
    EXPECT_FALSE(job->fractionCompleted());
    EXPECT_EQ(job->completedWork(), 0);
    runTask(job->finished());
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_EQ(job->statusText(), "Done");
    EXPECT_EQ(job->title(), "Read from “”");
    EXPECT_EQ(job->fractionCompleted(), 1.0);
    EXPECT_EQ(job->completedWork(), CopyFetchJob::workUnits);
    EXPECT_EQ(counts.followUps, 1);
    EXPECT_EQ(counts.finishes, 1);
    job->start();
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_EQ(counts.changes, 2) << "started and ended; a second start announces nothing";
}

TEST_F(ServerJobsTest, AFetchJobEndsAsItsReadingDoes)
{
    struct Case {
        const char* name;
        std::optional<std::string> failsAbout;
        bool leavesPlaceholders;
        bool cancelWhileReading;
        TransferState state;
        QString status;
    };
    const std::vector<Case> cases {
        {"read", std::nullopt, false, false, TransferState::finished, "Done"},
        // Phrased about the first item, whichever failed.
        {"third fails", "c", false, false, TransferState::failed, "“a” couldn’t be read."},
        {"left a placeholder", std::nullopt, true, false, TransferState::failed, "“a” couldn’t be read."},
        {"cancelled", "c", false, true, TransferState::cancelled, "Stopped"},
    };
    // Each case needs a fresh provider, because items once read stay read and would no longer be
    // placeholders in the next case.
    for (const Case& c : cases) {
        provider = std::make_shared<ReadingProvider>();
        provider->failsAbout = c.failsAbout;
        provider->leavesPlaceholders = c.leavesPlaceholders;
        if (c.cancelWhileReading)
            provider->gate = std::make_shared<OneShot<bool>>();
        copies = CopyProviders({provider}, nullptr);
        counts = {};
        auto job = fetchJob({item("a"), item("b"), item("c")});
        EXPECT_EQ(job->title(), "Reading from “Lab”");
        job->start();
        if (c.cancelWhileReading) {
            // Without this wait the cancel could arrive before the reading begins, which is a
            // different path with a test of its own.
            ASSERT_TRUE(waitUntil([&] { return !provider->fetched.empty(); })) << c.name;
            // The gate opens only after the cancel, and this case's provider is set to fail at
            // "c". The job must still end as stopped and not take on that error.
            job->cancel();
            provider->gate->answer(true);
        }
        runTask(job->finished());
        EXPECT_EQ(job->state(), c.state) << c.name;
        EXPECT_EQ(job->statusText(), c.status) << c.name;
        EXPECT_EQ(counts.followUps, c.state == TransferState::finished ? 1 : 0) << c.name;
        EXPECT_EQ(counts.finishes, 1) << c.name;
        // The work counts as complete however the job ends, while a fraction is given only after
        // success. A sum over several jobs can thus reach its total even if one fails.
        EXPECT_EQ(job->completedWork(), CopyFetchJob::workUnits) << c.name;
        EXPECT_EQ(job->fractionCompleted().has_value(), c.state == TransferState::finished) << c.name;
    }
}

// The first two arguments are copied into the coroutine's frame and outlive the call, but the flag
// is a reference and must outlive the coroutine. It stays false if the fetch throws.
QCoro::Task<void> awaitFetch(CopyFetchJob::Fetch fetch, CopyProviders copies, bool& ended)
{
    auto fetching = fetch({URL::fileURL("/copies/a")}, std::move(copies));
    co_await std::move(fetching);
    ended = true;
}

// A fetch handed out to those who wait for it (a drag's receiver): its wait is a row of the
// transfers list, and the waiter gets the reading's own error or a stop.
TEST_F(ServerJobsTest, AListedFetchIsARowOfTheTransfersListAndEndsAsItsJobDoes)
{
    TempTree tree;
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storage;
    const std::unique_ptr<OperationLog> log = privateLog(storage, copies);
    ASSERT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    TransferQueue queue(prefs, *log, copies);
    const CopyFetchJob::Fetch fetch = CopyFetchJob::listedIn(queue);

    provider->gate = std::make_shared<OneShot<bool>>();
    bool ended = false;
    spawn(awaitFetch(fetch, copies, ended), "listed fetch");
    // No wait is needed: the spawned coroutine has run as far as its first suspension, and by then
    // the row is listed.
    ASSERT_EQ(queue.jobs().size(), 1u);
    const auto* row = dynamic_cast<const CopyFetchJob*>(queue.jobs().front().get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->urls(), std::vector<URL> {item("a")});
    ASSERT_TRUE(waitUntil([&] { return !provider->fetched.empty(); }));
    EXPECT_FALSE(ended);
    provider->gate->answer(true);
    ASSERT_TRUE(waitUntil([&] { return ended; }));

    // Without a gate the next fetch runs straight through to its failure.
    provider->gate.reset();
    provider->failsAbout = "b";
    // Caught by hand so that the code can be checked too: the waiter gets the provider's own EIO,
    // not merely some error.
    try {
        runTask(fetch({item("b")}, copies));
        ADD_FAILURE() << "no error";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EIO);
    }

    provider->gate = std::make_shared<OneShot<bool>>();
    provider->failsAbout.reset();
    auto stopping = fetch({item("c")}, copies);
    // The two earlier fetches left two lists, so the third means that the reading of "c" has begun
    // and is held at the gate.
    ASSERT_TRUE(waitUntil([&] { return provider->fetched.size() == 3; }));
    // The newest row is the last one. Cancelling it reaches the waiter as Cancelled, even though
    // the reading is then let go on.
    queue.jobs().back()->cancel();
    provider->gate->answer(true);
    EXPECT_THROW(runTask(std::move(stopping)), Cancelled);
}

TEST_F(ServerJobsTest, AFetchJobCancelledBeforeItStartsEndsAtOnce)
{
    auto job = fetchJob({item("a")});
    job->cancel();
    EXPECT_EQ(job->state(), TransferState::cancelled);
    // Both announcements come from within cancel() itself, before anything is awaited. The later
    // start must neither revive the job nor read anything.
    EXPECT_EQ(counts.changes, 1);
    EXPECT_EQ(counts.finishes, 1);
    runTask(job->finished());
    job->start();
    EXPECT_EQ(job->state(), TransferState::cancelled);
    EXPECT_TRUE(provider->fetched.empty());
    EXPECT_EQ(counts.followUps, 0);
}

// Uploads into the copy of a saved server, sent by a recording sender.
class UploadJobTest : public ServerJobsTest {
protected:
    // The server is saved before the store is asked for its top folder, and uploads go into "in"
    // below that.
    void SetUp() override
    {
        lab.id = RemoteServer::newUUIDText();
        lab.name = QStringLiteral("Lab");
        lab.host = QStringLiteral("fileserver");
        servers.save(lab);
        folder = servers.store->top(lab.id).appendingPathComponent("in", true);
    }
    // The callable is an ordinary lambda, so the items are recorded the moment it is called, and
    // only answer() can be held. It also checks that the job passes on the server it was made for;
    // an empty optional would fail here.
    RemoteUploadJob::Sender sender()
    {
        return {*servers.store, [this](std::vector<URL> items, URL into, std::optional<RemoteServer> expected,
                                       std::shared_ptr<StopFlag>, std::function<void(std::int64_t)> progress) {
                    sent.push_back(items);
                    EXPECT_EQ(expected, lab);
                    reportProgress = std::move(progress);
                    std::vector<URL> placed;
                    for (const URL& item : items)
                        placed.push_back(into.appendingPathComponent(item.lastPathComponent()));
                    return answer(placed);
                }};
    }
    // The failure is looked at after the gate, so a test can still set one while the upload is
    // held. Otherwise the placed items are returned as the upload's result.
    QCoro::Task<std::vector<URL>> answer(std::vector<URL> placed)
    {
        if (gate)
            co_await OneShot<bool>::wait(gate);
        if (failure)
            std::rethrow_exception(failure);
        co_return placed;
    }
    // No expected server is given, so the job takes the one saved for the folder when it is
    // created. That is why an edit made between creation and start can be noticed.
    std::shared_ptr<RemoteUploadJob> uploadJob(std::vector<URL> sources, std::set<std::string> skipping = {})
    {
        auto job = std::make_shared<RemoteUploadJob>(std::move(sources), folder, std::move(skipping), std::nullopt,
                                                     sender(), copies);
        watch(*job);
        return job;
    }

    TempTree tree;
    FakeServerCopies servers {tree.folder("Servers.noindex")};
    RemoteServer lab;
    URL folder;
    std::vector<std::vector<URL>> sent;
    std::function<void(std::int64_t)> reportProgress;
    std::shared_ptr<OneShot<bool>> gate;
    std::exception_ptr failure;
};

TEST_F(UploadJobTest, BytesSentShowOnTheQueuesTicksAndTheJobListsWhatItPlaced)
{
    const URL a = URL::fileURL(tree.file("local/a.txt", std::string(100, 'a')));
    // Only files are created by path here, so the folder is reached by making a file in it and
    // stepping up to the parent.
    const URL b = URL::fileURL(tree.file("local/b/inner", std::string(50, 'b')), true).deletingLastPathComponent();
    tree.symlink("local/b/link", "/etc/passwd");
    gate = std::make_shared<OneShot<bool>>();
    auto job = uploadJob({a, b});
    EXPECT_EQ(job->title(), "Copying to “Lab”");
    EXPECT_EQ(job->expectedServer(), lab);
    job->start();
    ASSERT_TRUE(waitUntil([&] { return !sent.empty(); }));
    // 100 bytes of a.txt and 50 of the inner file; the link adds nothing. The measuring is over by
    // the time the sender is called.
    EXPECT_EQ(job->totalBytes(), 150);
    EXPECT_EQ(job->statusText(), "0 bytes of 150 bytes");
    reportProgress(100);
    // Taken after the progress report, so the comparison covers the ticks alone: the first finds
    // 100 new bytes and announces them, the second finds none.
    const int changes = counts.changes;
    job->sample(1);
    EXPECT_EQ(counts.changes, changes + 1);
    job->sample(2);
    EXPECT_EQ(counts.changes, changes + 1) << "nothing new sent, nothing announced";
    EXPECT_EQ(job->statusText(), "100 bytes of 150 bytes");
    EXPECT_DOUBLE_EQ(*job->fractionCompleted(), 100.0 / 150.0);
    gate->answer(true);
    runTask(job->finished());
    EXPECT_EQ(job->statusText(), "Done");
    EXPECT_EQ(job->title(), "Copied to “Lab”");
    // The list is made of the places the sender returned, in the order of the sources.
    EXPECT_EQ(job->createdItems(), (std::vector<URL> {folder.appendingPathComponent("a.txt"),
                                                      folder.appendingPathComponent(b.lastPathComponent())}));
    EXPECT_EQ(job->completedWork(), 150);
}

TEST_F(UploadJobTest, SkippedNamesServerEditsAndFailuresEndTheJobTheirOwnWay)
{
    const URL a = URL::fileURL(tree.file("local/a.txt", "aaa"));
    // Every name skipped: nothing measured, the sender gets an empty list.
    gate = std::make_shared<OneShot<bool>>();
    // Skipping goes by name, so one entry drops both sources. The total is then 1 rather than 0,
    // and the sender is still called.
    auto job = uploadJob({a, a}, {"a.txt"});
    job->start();
    EXPECT_EQ(job->statusText(), "Working…");
    EXPECT_EQ(job->totalWork(), 1);
    ASSERT_TRUE(waitUntil([&] { return !sent.empty(); }));
    EXPECT_TRUE(sent[0].empty());
    gate->answer(true);
    runTask(job->finished());
    EXPECT_EQ(job->state(), TransferState::finished);

    // The server edited before sending: stopped, nothing sent.
    sent.clear();
    gate.reset();
    // The order matters: the job is created while the old host is saved, and only then is the
    // server changed under the same id. The job notices at its start and ends as stopped, so there
    // is no failure to summarise.
    job = uploadJob({a});
    lab.host = QStringLiteral("elsewhere");
    servers.save(lab);
    job->start();
    runTask(job->finished());
    EXPECT_EQ(job->statusText(), "Stopped");
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(job->failureSummary());

    // A failed upload names the file and the server, then gives the remote layer's sentence, and
    // lists nothing.
    job = std::make_shared<RemoteUploadJob>(std::vector<URL> {a}, folder, std::set<std::string> {}, lab, sender(), copies);
    job->onFinish = [](ListedJob&) {};
    servers.save(lab);
    failure = std::make_exception_ptr(RemoteError::exists(QStringLiteral("a.txt")));
    job->start();
    runTask(job->finished());
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_EQ(job->statusText(), QStringLiteral("“a.txt” couldn’t be copied to “Lab”: ")
                                     + RemoteError::exists(QStringLiteral("a.txt")).message());
    EXPECT_EQ(job->title(), "Couldn’t copy to “Lab”");
    EXPECT_TRUE(job->createdItems().empty());
    EXPECT_EQ(job->completedWork(), job->totalWork());
}

TEST_F(UploadJobTest, ItemsOfCopiesAreReadFirstAndAFailureNamesThatItem)
{
    provider->failsAbout = "second";
    auto job = uploadJob({item("first"), item("second"), item("third")});
    job->start();
    runTask(job->finished());
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_EQ(job->statusText(), "“second” couldn’t be read.");
    // The first two items were each fetched by a call of their own. Reading singly is what lets
    // the sentence name "second", whereas a fetch job reads its items together and names the
    // first.
    EXPECT_EQ(provider->fetched.size(), 2u) << "one item at a time, none after the failure";
    EXPECT_TRUE(sent.empty());
}

TEST_F(UploadJobTest, MeasuringCountsEachRegularFileOnceAndFollowsNoLink)
{
    // The sum is 10 + 5 = 15. The link would add another 10 if followed, the pipe is not a regular
    // file, and the missing path counts as nothing instead of failing.
    tree.file("m/a", std::string(10, 'x'));
    tree.file("m/sub/b", std::string(5, 'x'));
    tree.symlink("m/link", tree.path("m/a"));
    tree.fifo("m/pipe");
    EXPECT_EQ(RemoteUploadJob::size({URL::fileURL(tree.path("m"), true), URL::fileURL(tree.path("missing"))}), 15);
    // A link given as the source itself isn't followed either: 0, not the 10 bytes of its target.
    EXPECT_EQ(RemoteUploadJob::size({URL::fileURL(tree.path("m/link"))}), 0);
}

} // namespace
} // namespace vf::test
