/*
 * Runs file commands against a real temporary tree and checks both what lands on disk and what is
 * recorded: job state and options, history entries and the undo title. Each test lays out its
 * files, issues a command through the fixture and, where the command returns a job, waits in
 * finish() before it reads the disk. The queue and the history are given the same copy providers,
 * whose one fake treats the folder "copy" as a read-only copy. Names are compared as sorted lists,
 * so a stray or missing item fails a test as well as a wrong one.
 */
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"

#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace vf::test {
namespace {

using namespace std::chrono_literals;

using test::exists;

// Lists direct children only. Directory iteration has no specified order, so the sort is what lets
// a test compare with a literal list. A folder that doesn't exist throws.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A file that can't be opened reads as an empty string, not as an error, so a comparison with
// non-empty text also proves that the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A queue with preferences and a history of the test's own, and a read-only copy tree at "copy".
class FileCommandsTest : public ::testing::Test {
protected:
    TempTree tree;
    TempTree storageFolder;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    std::shared_ptr<FakeCopyProvider> provider = std::make_shared<FakeCopyProvider>(tree.folder("copy"));
    // Each of these three is built from the one above it, and members are destroyed in reverse:
    // the commands go before the queue, and the queue before the history.
    std::unique_ptr<OperationLog> log;
    std::unique_ptr<TransferQueue> queue;
    std::unique_ptr<FileCommands> files;
    UndoManager undo;

    FileCommandsTest()
    {
        const CopyProviders copies(std::vector<std::shared_ptr<CopyProvider>> {provider}, nullptr);
        log = test::privateLog(storageFolder, copies);
        // The history loads in the background. Waiting here lets a test count entries from a
        // settled start.
        EXPECT_TRUE(waitUntil([&] { return log->isLoaded(); }));
        queue = std::make_unique<TransferQueue>(prefs, *log, copies);
        files = std::make_unique<FileCommands>(*queue);
    }
    ~FileCommandsTest() override
    {
        // The destructor body runs before any member is destroyed, so undo work and history writes
        // still under way end while the temporary folders exist.
        EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
        OperationLog::waitForWrites();
    }

    URL url(std::string_view relative, bool folder = false) { return URL::fileURL(tree.path(relative), folder); }

    // Waits for an end of any kind: a failed or cancelled job passes too, so a test that needs
    // success checks state() itself. The ASSERT leaves only this function, and the calling test
    // goes on after a null job.
    static void finish(const std::shared_ptr<TransferJob>& job)
    {
        ASSERT_TRUE(job);
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s)) << job->statusText().toStdString();
    }
    // Gives an empty string for an empty history, since back() on an empty container is undefined.
    QString lastEntryName() const { return log->entries().empty() ? QString() : log->entries().back()->name; }
};

TEST_F(FileCommandsTest, DuplicatingAFolderTwiceNamesTheCopiesInTurnWithoutAQuestion)
{
    tree.file("album/Photos/one.jpg", "jpeg");
    // The second round finds "Photos copy" from the first already on disk and so must move on to
    // "Photos copy 2". Waiting for each job inside the loop is what makes that order certain.
    for (const char* expected : {"album/Photos copy", "album/Photos copy 2"}) {
        const auto job = files->duplicate({url("album/Photos", true)}, &undo);
        finish(job);
        EXPECT_EQ(job->state(), TransferState::finished);
        EXPECT_EQ(job->mode(), TransferMode::copy);
        EXPECT_EQ(job->destination().path(), tree.path("album"));
        EXPECT_FALSE(job->isAwaitingDecision());
        EXPECT_TRUE(job->failures().empty());
        EXPECT_EQ(readFile(tree.path(std::string(expected) + "/one.jpg")), "jpeg") << expected;
    }
    EXPECT_EQ(namesIn(tree.path("album")),
              (std::vector<std::string> {"Photos", "Photos copy", "Photos copy 2"}));
}

TEST_F(FileCommandsTest, DuplicateLeavesOutItemsOfReadOnlyCopies)
{
    tree.file("copy/remote.txt", "r");
    tree.file("local/a.txt", "a");
    const auto job = files->duplicate({url("copy/remote.txt"), url("local/a.txt")}, nullptr);
    EXPECT_EQ(job->sources(), std::vector<URL> {url("local/a.txt")});
    // The destination follows the items that are kept: the first item given lies in "copy", yet
    // the job works in "local".
    EXPECT_EQ(job->destination().path(), tree.path("local"));
    finish(job);
    EXPECT_TRUE(exists(tree.path("local/a copy.txt")));
    EXPECT_EQ(namesIn(tree.path("copy")), std::vector<std::string> {"remote.txt"});
}

TEST_F(FileCommandsTest, AnEmptyDuplicateIsAStartedJobWithNoItemsAtTheRoot)
{
    tree.file("copy/remote.txt", "r");
    // Two ways to the same result: nothing was passed, or the only item was left out because it
    // lies in the read-only copy.
    for (const std::vector<URL>& items : {std::vector<URL> {}, std::vector<URL> {url("copy/remote.txt")}}) {
        const auto job = files->duplicate(items, nullptr);
        ASSERT_TRUE(job);
        EXPECT_NE(job->state(), TransferState::queued);
        EXPECT_TRUE(job->sources().empty());
        EXPECT_EQ(job->destination().path(), "/");
        // Even without items the job is appended to the queue's list, and the caller gets that
        // same object.
        EXPECT_EQ(queue->jobs().back().get(), job.get());
        finish(job);
        EXPECT_TRUE(job->failures().empty());
    }
}

// A move with an item inside a read-only copy copies every item; without one it moves.
TEST_F(FileCommandsTest, TransferMovesUnlessAnItemLiesInAReadOnlyCopy)
{
    struct Case {
        std::string source;
        TransferMode mode;
        bool sourceKept;
    };
    const std::vector<Case> cases {
        {"copy/remote.txt", TransferMode::copy, true},
        {"local/a.txt", TransferMode::move, false},
    };
    tree.folder("into");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        tree.file(c.source, "x");
        const std::string name = URL::fileURL(c.source).lastPathComponent();
        // The first flag asks for a move in both cases, so the mode that comes back is the
        // command's own choice. The two sources have different names and don't meet in "into".
        const auto job = files->transfer({url(c.source)}, url("into", true), true, &undo, ConflictResolver::keepBoth);
        EXPECT_EQ(job->mode(), c.mode);
        finish(job);
        EXPECT_EQ(job->state(), TransferState::finished);
        EXPECT_TRUE(exists(tree.path("into/" + name)));
        EXPECT_EQ(exists(tree.path(c.source)), c.sourceKept);
    }
}

TEST_F(FileCommandsTest, CopiesAreVerifiedAsThePreferenceSaysAtTheCall)
{
    tree.file("local/a.txt", "a");
    tree.folder("into");
    // In the second round "into/a.txt" is already there from the first, which the keepBoth
    // resolver settles. The options are read before either job is waited for.
    for (const bool verify : {true, false}) {
        prefs.setVerifyCopies(verify);
        const auto duplicate = files->duplicate({url("local/a.txt")}, nullptr);
        const auto transfer =
            files->transfer({url("local/a.txt")}, url("into", true), false, nullptr, ConflictResolver::keepBoth);
        EXPECT_EQ(duplicate->options().verify, verify);
        EXPECT_EQ(transfer->options().verify, verify);
        finish(duplicate);
        finish(transfer);
        EXPECT_EQ(transfer->state(), TransferState::finished);
    }
}

TEST_F(FileCommandsTest, NewFileTakesTheExtensionInForceAtEachCall)
{
    const URL folder = url("docs", true);
    tree.folder("docs");
    prefs.setNewFileExtension(QStringLiteral("md"));
    const URL first = files->newFile(folder, &undo);
    prefs.setNewFileExtension(QStringLiteral("csv"));
    const URL second = files->newFile(folder, &undo);
    // Neither name needs a number, because the two files differ in extension.
    EXPECT_EQ(first.lastPathComponent(), "untitled.md");
    EXPECT_EQ(second.lastPathComponent(), "untitled.csv");
    EXPECT_EQ(namesIn(tree.path("docs")), (std::vector<std::string> {"untitled.csv", "untitled.md"}));
    EXPECT_EQ(lastEntryName(), QStringLiteral("New File"));
}

// The single-item commands record in the queue's history and register with the given undo manager.
TEST_F(FileCommandsTest, NewFolderAndRenameRecordInTheQueuesHistory)
{
    tree.folder("docs");
    const URL made = files->newFolder(url("docs", true), &undo);
    EXPECT_EQ(made.lastPathComponent(), "untitled folder");
    EXPECT_EQ(lastEntryName(), QStringLiteral("New Folder"));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New Folder"));

    const URL renamed = runTask(files->rename(made, "Plans", &undo));
    EXPECT_EQ(renamed.path(), tree.path("docs/Plans"));
    EXPECT_TRUE(exists(tree.path("docs/Plans")));
    EXPECT_EQ(lastEntryName(), QStringLiteral("Rename"));
    // One entry for the new folder and one for the rename. The same count after the failed rename
    // below shows that a failure records nothing.
    EXPECT_EQ(log->entries().size(), 2u);

    // A taken name fails with the file operations' own error and changes nothing.
    tree.folder("docs/Taken");
    EXPECT_THROW(runTask(files->rename(renamed, "Taken", &undo)), Error);
    EXPECT_TRUE(exists(tree.path("docs/Plans")));
    EXPECT_EQ(log->entries().size(), 2u);
}

} // namespace
} // namespace vf::test
