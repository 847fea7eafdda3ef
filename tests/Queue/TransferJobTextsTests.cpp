/*
 * Compares the titles, status lines and error messages of jobs with tables of expected wording,
 * for jobs that finish, fail, partly succeed or are stopped. Each way of going wrong has its own
 * means: sources that were never created, files with mode 0, a step hook that plants a conflicting
 * file while the job runs, and a stub server whose fetch fails or brings nothing. Tables that copy
 * the same sources again use a numbered destination per round, so that one round's files don't
 * become the next one's conflicts.
 */
#include "QueueFixture.h"

#include "Copies/CopyProvider.h"
#include "History/OperationLog.h"
#include "Platform/Error.h"
#include "Transfers/TransferEngine+Perform.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

class TransferJobTextsTest : public QueueFixture {
protected:
    // A method rather than a test body, so that both the direct test and the one started as
    // another user can run it.
    void partlyCopiedTitles();
};

// MARK: Titles

TEST_F(TransferJobTextsTest, TitlesWhileRunningAndOnceFinishedAndPutBack)
{
    struct Case {
        std::vector<std::string> sources;
        TransferMode mode;
        std::optional<QString> actionName;
        const char* running;
        const char* ended;
        TransferState end;
        const char* symbol;
    };
    const char* const copySymbol = "doc.on.doc";
    const char* const moveSymbol = "arrow.right.doc.on.clipboard";
    // All rows share one tree, and a moved source is gone afterwards, so each row that succeeds
    // has files of its own. "gone" and "lost" are never created. The destination folder is itself
    // named "to", hence wording such as "Copying 2 items to to".
    const Case cases[] = {
        {{"pb/a"}, TransferMode::move, QStringLiteral("Put Back"), "Putting back “a”", "Put back “a”",
         TransferState::finished, moveSymbol},
        {{"pb/b", "pb/c"}, TransferMode::move, QStringLiteral("Put Back"), "Putting back 2 items", "Put back 2 items",
         TransferState::finished, moveSymbol},
        // An ended job never keeps the wording of one at work: a failed one says it could not.
        {{"pb/gone"}, TransferMode::move, QStringLiteral("Put Back"), "Putting back “gone”", "Couldn’t put back “gone”",
         TransferState::failed, moveSymbol},
        {{"gone", "lost"}, TransferMode::copy, std::nullopt, "Copying 2 items to to", "Couldn’t copy 2 items to to",
         TransferState::failed, copySymbol},
        {{"gone"}, TransferMode::move, std::nullopt, "Moving “gone” to to", "Couldn’t move “gone” to to",
         TransferState::failed, moveSymbol},
        // Of three items one failed: the title counts those that arrived.
        {{"c/j", "c/k", "gone"}, TransferMode::copy, std::nullopt, "Copying 3 items to to", "Copied 2 of 3 items to to",
         TransferState::finished, copySymbol},
        {{"m/l", "gone", "lost"}, TransferMode::move, std::nullopt, "Moving 3 items to to", "Moved 1 of 3 items to to",
         TransferState::finished, moveSymbol},
        // Only that action name makes a put-back.
        {{"m/d"}, TransferMode::move, QStringLiteral("Put back"), "Moving “d” to to", "Moved “d” to to",
         TransferState::finished, moveSymbol},
        {{"m/e", "m/f"}, TransferMode::move, std::nullopt, "Moving 2 items to to", "Moved 2 items to to",
         TransferState::finished, moveSymbol},
        {{"c/g", "c/h", "c/i"}, TransferMode::copy, std::nullopt, "Copying 3 items to to", "Copied 3 items to to",
         TransferState::finished, copySymbol},
        {{}, TransferMode::copy, std::nullopt, "Copying 0 items to to", "Copied 0 items to to", TransferState::finished,
         copySymbol},
    };
    tree.folder("to");
    for (const char* name : {"pb/a", "pb/b", "pb/c", "m/d", "m/e", "m/f", "c/g", "c/h", "c/i", "c/j", "c/k", "m/l"})
        tree.file(name, name);
    for (const Case& each : cases) {
        std::vector<TransferMove> moves;
        // Each source keeps only its last component: "pb/a" is sent to "to/a".
        for (const std::string& source : each.sources)
            moves.push_back(TransferMove{url(source), url("to/" + std::filesystem::path(source).filename().string())});
        auto job = queue.enqueue(moves, url("to"), each.mode, TransferEngine::Options{}, nullptr,
                                 ConflictResolver::keepBoth, true, each.actionName);
        // Read before the first wait, so the running title has to be right from the start, even
        // for a job that will fail or has no items.
        EXPECT_EQ(job->title().toStdString(), each.running);
        EXPECT_EQ(job->symbolName().toStdString(), each.symbol);
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); })) << each.running;
        EXPECT_EQ(job->state(), each.end) << each.running << ": " << job->statusText().toStdString();
        EXPECT_EQ(job->title().toStdString(), each.ended);
    }
    // A put-back is a real move: the item is at its target and no longer at its source.
    EXPECT_TRUE(exists(tree.path("to/a")));
    EXPECT_FALSE(exists(tree.path("pb/a")));
}

// An item whose contents partly failed (a folder holding a file no one here may read) is in
// place but not copied: the title counts only the items that arrived whole.
void TransferJobTextsTest::partlyCopiedTitles()
{
    // A failed ASSERT leaves only this method, not the test that called it, so nothing may be
    // relied on after the call.
    ASSERT_NE(::geteuid(), 0u) << "root reads every file";
    tree.file("p/ok.txt", "fine");
    for (const char* folder : {"p/part", "p/part2"}) {
        // tree.file returns the path it wrote, so the mode drops to 0 only once the contents are
        // in place.
        tree.file(std::string(folder) + "/readable", "r");
        ::chmod(tree.file(std::string(folder) + "/secret", "s").c_str(), 0);
    }
    struct Case {
        std::vector<std::string> sources;
        const char* title;   // %1: the destination folder
        const char* status;
    };
    // "Copied" counts items that arrived whole, "Partly copied" those in place when none is whole,
    // and the status counts failures. In the first row ok.txt is whole, part misses its secret
    // file and gone doesn't exist: 1 of 3 copied, 2 failed. In the last row nothing is whole and
    // only part is in place: 1 of 2, again with 2 failures.
    const Case cases[] = {
        {{"p/ok.txt", "p/part", "gone"}, "Copied 1 of 3 items to %1", "Done · 2 failed"},
        {{"p/ok.txt", "p/part"}, "Copied 1 of 2 items to %1", "Done · 1 failed"},
        {{"p/part"}, "Partly copied “part” to %1", "Done · 1 failed"},
        {{"p/part", "p/part2"}, "Partly copied 2 items to %1", "Done · 2 failed"},
        {{"p/part", "gone"}, "Partly copied 1 of 2 items to %1", "Done · 2 failed"},
    };
    // Counts from 1 in the order of the rows, so the check after the loop on "to3" belongs to the
    // row that copies "p/part" alone.
    int round = 0;
    for (const Case& each : cases) {
        const std::string folder = "to" + std::to_string(++round);
        tree.folder(folder);
        auto job = run(each.sources, folder, TransferMode::copy);
        SCOPED_TRACE(each.title);
        EXPECT_EQ(job->state(), TransferState::finished);
        EXPECT_EQ(job->title(), QString::fromUtf8(each.title).arg(QString::fromStdString(folder)));
        EXPECT_EQ(job->statusText().toStdString(), each.status);
    }
    // In place, with what could be read.
    EXPECT_TRUE(exists(tree.path("to3/part/readable")));
}

// Root reads every file: as root the table runs again as nobody (uid 65534) in a process of its own.
TEST_F(TransferJobTextsTest, ATitleCountsOnlyTheItemsThatArrivedWhole)
{
    if (::geteuid() != 0) {
        partlyCopiedTitles();
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                            "--gtest_also_run_disabled_tests",
                            "--gtest_filter=TransferJobTextsTest.DISABLED_PartlyCopiedTitlesHere"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is also what a filter matching no test gives; the count in the output
    // shows that the table was checked.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(TransferJobTextsTest, DISABLED_PartlyCopiedTitlesHere)
{
    partlyCopiedTitles();
}

// MARK: A job stopped partway

// Makes a file at `to/<next>` when the copy named `trigger` lands, so that `next` meets a
// conflict only when its turn comes, after conflicts were looked for.
std::mutex lateMutex;
// The hook is a free function and carries no state, so the two names live here and are read and
// written only under lateMutex.
std::string lateTrigger;
std::string lateFile;

void makeLateConflict(const char* point, const URL& target)
{
    // Compares the text, not the pointer, and leaves at once for other steps without taking the
    // lock.
    if (std::string_view(point) != "after-landing")
        return;
    std::lock_guard lock(lateMutex);
    if (target.lastPathComponent() != lateTrigger)
        return;
    // The planted file goes beside the item that landed: with trigger "a" and file "b", the
    // landing of to1/a creates to1/b.
    const std::string path = target.deletingLastPathComponent().path() + "/" + lateFile;
    // The "x" makes creation exclusive: if the file is already there, the open fails and its
    // contents stay as they are.
    if (FILE* file = std::fopen(path.c_str(), "wx"))
        std::fclose(file);
}

// Keeps the hook installed for its own lifetime. Both names are set before the hook goes in, so
// its first call already sees them, and removing it on destruction keeps later jobs from having
// files planted.
struct LateConflict {
    LateConflict(std::string trigger, std::string next)
    {
        std::lock_guard lock(lateMutex);
        lateTrigger = std::move(trigger);
        lateFile = std::move(next);
        TransferEngine::Testing::setStepHook(&makeLateConflict);
    }
    ~LateConflict() { TransferEngine::Testing::setStepHook(nullptr); }
};

TEST_F(TransferJobTextsTest, StoppedWithHowManyItemsWereDone)
{
    struct Case {
        const char* trigger;   // the item whose landing makes the next one meet a conflict
        const char* late;
        int done;
        const char* status;
    };
    // In the first row the landing of a plants b, so the job stops at its second item with 1 done.
    // In the second row a passes, the landing of b plants c, and 2 are done.
    const Case cases[] = {
        {"a", "b", 1, "Stopped · 1 of 3 done"},
        {"b", "c", 2, "Stopped · 2 of 3 done"},
    };
    for (const char* name : {"a", "b", "c"})
        tree.file(std::string("from/") + name, name);
    int round = 0;
    for (const Case& each : cases) {
        const std::string folder = "to" + std::to_string(++round);
        tree.folder(folder);
        // The recorder outlives the round, so old questions are dropped before they can be counted
        // again.
        recorder->questions.clear();
        recorder->answers = {ConflictResolution{ConflictDecision::stop}};
        // Has to be a named object: an unnamed temporary would be destroyed at the end of this
        // statement and take the hook away before the job runs.
        const LateConflict late(each.trigger, each.late);
        auto job = run({"from/a", "from/b", "from/c"}, folder, TransferMode::copy, recording());
        ASSERT_EQ(recorder->questions.size(), 1u) << each.status;
        // This is 1 in both rounds, although in the first one c has not had its turn yet, so it is
        // not the number of items left to copy.
        EXPECT_EQ(recorder->questions.front().remaining, 1);
        EXPECT_EQ(job->state(), TransferState::cancelled);
        EXPECT_EQ(job->completedItems(), each.done);
        EXPECT_EQ(job->statusText().toStdString(), each.status);
        // A stopped job says how many of its items arrived, and nothing went wrong.
        EXPECT_EQ(job->title(), QStringLiteral("Copied %1 of 3 items to %2").arg(each.done).arg(QString::fromStdString(folder)));
        // Stopping was the user's answer, not an error, so there is nothing to summarise or to
        // retry.
        EXPECT_FALSE(job->failureSummary());
        EXPECT_FALSE(job->canRetry());
        EXPECT_FALSE(exists(tree.path(folder + "/c 2")));
        EXPECT_FALSE(exists(tree.path(folder + "/" + each.late + " 2")));
    }
    // The first round stopped at b, so c, which comes after it and had no conflict, must not have
    // been copied either.
    EXPECT_FALSE(exists(tree.path("to1/c")));
}

// MARK: Finished and failed status lines

TEST_F(TransferJobTextsTest, DoneSaysVerifiedOnlyWhenNothingFailed)
{
    tree.file("a", "a");
    tree.folder("to");
    struct Case {
        std::vector<std::string> sources;
        bool verify;
        TransferState end;
        const char* status;
    };
    // One arrival is enough for "finished": with a and gone the job ends as done with 1 failed,
    // while gone and lost together make it fail. Two errors are only counted; a single one takes
    // the place of the whole line.
    const Case cases[] = {
        {{"a"}, false, TransferState::finished, "Done"},
        {{"a", "gone"}, true, TransferState::finished, "Done · 1 failed"},
        {{"gone", "lost"}, true, TransferState::failed, "Failed · 2 errors"},
        // The only failure is named with its reason.
        {{"gone"}, true, TransferState::failed, "“gone”: The item couldn’t be found"},
    };
    for (const Case& each : cases) {
        // All rows use the same folder, so the second one meets the "a" left by the first;
        // keepBoth lets it land without a question.
        auto job = run(each.sources, "to", TransferMode::copy, ConflictResolver::keepBoth, each.verify);
        EXPECT_EQ(job->state(), each.end) << each.status;
        EXPECT_EQ(job->statusText().toStdString(), each.status);
    }
}

// MARK: Server copies that can't be fetched

// A server's copy under `root`: the named items stay placeholders, and fetching fails when told to.
class Server final : public CopyProvider {
public:
    explicit Server(std::string root) : m_root(std::move(root)) {}
    // Full paths, compared exactly with the path of the URL asked about; a folder is not a
    // placeholder because something in it is.
    std::set<std::string> placeholders;
    bool fetchFails = false;
    // Gathers the items of successive fetch calls in the order asked for, until the test clears
    // it.
    std::vector<URL> fetched;

    bool contains(const URL& url) const override
    {
        const std::string path = url.lexicallyStandardized().path();
        // The added slash keeps siblings out: with a root of "/t/server", "/t/server/first"
        // belongs to it but "/t/server2" does not.
        return path == m_root || path.starts_with(m_root + "/");
    }
    bool isPlaceholder(const URL& url) const override { return placeholders.contains(url.path()); }
    QCoro::Task<void> refresh(URL) override { co_return; }
    QCoro::Task<void> previewFolder(URL) override { co_return; }
    QCoro::Task<void> invalidate(URL) override { co_return; }
    QCoro::Task<void> fetch(std::vector<URL> items) override
    {
        // Noted before the throw, so a failed fetch still shows what was asked for. The
        // placeholders are left as they are even on success, which is how a fetch that returns
        // normally yet brings nothing is played.
        fetched.insert(fetched.end(), items.begin(), items.end());
        if (fetchFails)
            throw PosixError(EIO);
        co_return;
    }
    QString message(const Error& error, const URL& item) const override
    {
        return QStringLiteral("The server kept “%1”: %2").arg(item.displayName(), error.message());
    }

private:
    std::string m_root;
};

TEST_F(TransferJobTextsTest, AFailedFetchOfServerCopiesFailsTheJobBeforeAnythingIsCopied)
{
    struct Case {
        const char* what;
        bool fetchFails;
        std::vector<std::string> placeholders;
        std::vector<std::string> fetched;
        const char* about;   // the first item from the server
    };
    // Only the first row throws; in the other two fetch returns normally and the placeholder is
    // still there. In the last row the source "server/box" is no placeholder itself, so the job
    // has to look inside the folder to find "inner".
    const Case cases[] = {
        {"the fetch fails", true, {"server/second"}, {"server/second"}, "first"},
        {"an item is still a placeholder", false, {"server/second"}, {"server/second"}, "first"},
        {"a folder still holds a placeholder", false, {"server/box/inner"}, {"server/box/inner"}, "first"},
    };
    tree.file("local", "here");
    tree.file("server/first", "1");
    tree.file("server/second", "2");
    tree.file("server/box/inner", "");
    auto server = std::make_shared<Server>(tree.path("server"));
    // A queue of its own, because the provider is handed over on construction; it shares the
    // fixture's preferences and log.
    TransferQueue served{prefs, *log, CopyProviders({server}, nullptr)};
    int round = 0;
    for (const Case& each : cases) {
        const std::string folder = "to" + std::to_string(++round);
        tree.folder(folder);
        server->fetched.clear();
        server->fetchFails = each.fetchFails;
        server->placeholders.clear();
        for (const std::string& placeholder : each.placeholders)
            server->placeholders.insert(tree.path(placeholder));
        auto job = served.enqueue({url("local"), url("server/first"), url("server/second"), url("server/box")},
                                  url(folder), TransferMode::copy, TransferEngine::Options{}, nullptr,
                                  ConflictResolver::keepBoth);
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); })) << each.what;
        std::vector<URL> fetched;
        for (const std::string& path : each.fetched)
            fetched.push_back(url(path));
        // Equality of the whole list also shows that "local" and "server/first", which need no
        // fetching, were not asked for and that nothing was asked for twice.
        EXPECT_EQ(server->fetched, fetched) << each.what;
        EXPECT_EQ(job->state(), TransferState::failed) << each.what;
        ASSERT_TRUE(job->errorMessage()) << each.what;
        // Told by the server's copy, about the first item that lies in it.
        EXPECT_TRUE(job->errorMessage()->startsWith(QStringLiteral("The server kept “%1”: ").arg(each.about)))
            << job->errorMessage()->toStdString();
        EXPECT_EQ(job->statusText(), *job->errorMessage());
        EXPECT_EQ(job->failureSummary(), job->errorMessage());
        // The error belongs to the job as a whole, so the list of failed items stays empty while a
        // retry is still offered.
        EXPECT_TRUE(job->failures().empty());
        EXPECT_TRUE(job->canRetry());
        EXPECT_EQ(job->completedBytes(), 0);
        // Even "local", which comes first and has nothing to do with the server, was not copied:
        // fetching is settled before the first item is written.
        EXPECT_TRUE(std::filesystem::is_empty(tree.path(folder))) << each.what;
    }
}

} // namespace
} // namespace vf::test
