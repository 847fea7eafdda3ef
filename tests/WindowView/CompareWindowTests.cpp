/*
 * Takes a two-pane window through comparing its folders, syncing them in both directions and
 * undoing the sync, and checks the result on disk. The compare command opens a sheet, the sheet
 * compares in the background, and its sync button asks for confirmation before putting one job for
 * each direction on the transfer queue. Snapshots taken before the window opens are the standard
 * that the two undo steps have to restore. A last test shows that the command is off with a single
 * pane.
 */
#include "WindowSheets/CompareController.h"

#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"
#include "WindowFixture.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowCommands.h"

#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vf {
namespace {

using test::waitUntil;

using test::contentsOf;

// Sets both the access and the modification time to a whole second, on the link itself if the path
// is a symbolic link.
void setModified(const std::string& path, std::time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Every file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = contentsOf(entry.path().string());
    }
    return files;
}

// A whole window with two panes on two folders that differ by a new file on the left (its name
// not UTF-8) and a newer file on the right.
class CompareWindowTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        // The expected texts are English, so the locale is fixed for the test and put back in
        // TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        services.setUndoManager(&undo);
        const std::time_t now = std::time(nullptr);
        for (const char* side : {"L", "R"}) {
            const std::string same = tree.file(std::string(side) + "/same.txt", "same");
            // The same bytes and the same time on both sides, so this file must not count as a
            // difference.
            setModified(same, now - 5000);
        }
        // The left report is 10 bytes and 4000 seconds old, the right one 18 bytes and 1000
        // seconds old. The right one is newer, so the sync copies it to the left.
        setModified(tree.file("L/report.txt", "old report"), now - 4000);
        setModified(tree.file("R/report.txt", "new report, longer"), now - 1000);
        tree.file(newName, "new on the left");
        leftPath = tree.path("L");
        rightPath = tree.path("R");
        // Taken after the last file is written and before the window exists, so it holds the state
        // to which undo has to return.
        before = {snapshot(leftPath), snapshot(rightPath)};
        window = open(folder("L"));
        // Opens the second pane on the right folder, which makes it the other side of the
        // comparison.
        window->dualPane().toggle(folder("R"));
        ASSERT_EQ(window->panes().size(), 2u);
    }
    void TearDown() override
    {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }

    // The folders compared again from scratch.
    FolderCompare::Result compareAgain()
    {
        return test::runTask(FolderCompare::compare(folder("L"), folder("R"), true, true,
                                                    std::make_shared<FolderCompare::Control>(), [](int) {}));
    }

    test::PrivateTrash trash {tree};
    UndoManager undo;
    // The byte E9 followed by a space is not valid UTF-8, so a name that went through a text
    // conversion would not come back the same. The space also ends the hex escape, which would
    // otherwise take in further hex digits.
    const std::string newName = std::string("L/caf\xe9 new.txt");
    std::string leftPath, rightPath;
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> before;
    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(CompareWindowTest, SyncBothWaysMatchesTheFoldersAndTwoUndoStepsBringThemBack)
{
    CommandItem compare("compareWithOtherPane:");
    ASSERT_TRUE(window->commands().validateCommand(CommandOwner::window, compare));
    window->commands().performCommand(compare);
    // The command returns nothing to the test, so the controller is looked up among the children
    // of the top-level window.
    auto* controller = window->window()->window()->findChild<CompareController*>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(SheetPresenter::hasAttachedSheet(window->window()->window()));
    EXPECT_FALSE(window->commands().validateCommand(CommandOwner::window, compare)) << "not while the sheet is up";
    // The result stays empty until the background comparison ends, so the differences are read
    // only after this.
    ASSERT_TRUE(waitUntil([&] { return controller->lastResult().has_value(); }, std::chrono::seconds(20)));

    ASSERT_EQ(controller->differences().size(), 2u);
    // The new file goes from left to right and the newer report from right to left, which makes
    // one item for each arrow.
    EXPECT_EQ(controller->summary()->text(), "2 differences · 1 to copy → · 1 to copy ←");
    ASSERT_TRUE(controller->syncButton()->isEnabled());
    EXPECT_EQ(controller->syncButton()->text(), "Sync 2 Items");

    // Must be in place before the click, which raises the question. It picks the first button for
    // the expected message and gives no answer to another one.
    SheetPresenter::ScopedAnswerer answer([](const Alert& alert, SheetPresenter::Presentation) {
        return alert.message == "Sync 2 items?" ? std::optional<int>(0) : std::nullopt;
    });
    controller->syncButton()->click();
    // Both halves are needed: an idle queue alone would also be true before the jobs are added,
    // and two jobs alone would be true while they still run.
    ASSERT_TRUE(waitUntil([&] { return queue.jobs().size() == 2 && !queue.hasActiveJobs(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(queue.hasFailures());
    EXPECT_FALSE(SheetPresenter::hasAttachedSheet(window->window()->window()));

    // Both sides now hold the same items, the name that is not UTF-8 included, byte for byte.
    EXPECT_EQ(contentsOf(tree.path("R/caf\xe9 new.txt")), "new on the left");
    EXPECT_EQ(contentsOf(tree.path("L/report.txt")), "new report, longer");
    const FolderCompare::Result again = compareAgain();
    EXPECT_TRUE(again.isComplete());
    EXPECT_TRUE(again.differences.empty());
    // The unchanged file, the report and the new file, now the same on both sides.
    EXPECT_EQ(again.identical, 3);
    QProcess diff;
    // An independent check by the system's diff tool, which exits with 0 when it finds no
    // difference and with another code otherwise.
    diff.start("diff", {"-r", QString::fromStdString(leftPath), QString::fromStdString(rightPath)});
    ASSERT_TRUE(diff.waitForFinished(30000));
    EXPECT_EQ(diff.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();

    // One undo step a direction, whichever job finished last first; the replaced report returns
    // from the Trash.
    const auto reportBack = [&] { return contentsOf(tree.path("L/report.txt")) == "old report"; };
    const auto copyGone = [&] { return !std::filesystem::exists(tree.path("R/caf\xe9 new.txt")); };
    ASSERT_EQ(undo.undoMenuItemTitle(), "Undo Sync");
    undo.undo();
    // Either direction may be undone first, so the wait accepts whichever shows up.
    ASSERT_TRUE(waitUntil([&] { return reportBack() || copyGone(); }, std::chrono::seconds(20)));
    // The step's jobs have all ended.
    ASSERT_TRUE(waitUntil([&] { return !queue.hasActiveJobs(); }, std::chrono::seconds(20)));
    // Lets events queued by the finished jobs run, so the next undo step is ready and a wrong
    // second change would have shown.
    ASSERT_TRUE(test::drainQueued(2));
    // Comparing the two booleans for inequality means that exactly one of the changes has been
    // undone.
    EXPECT_NE(reportBack(), copyGone()) << "one direction a step";
    ASSERT_EQ(undo.undoMenuItemTitle(), "Undo Sync");
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return reportBack() && copyGone(); }, std::chrono::seconds(20)));
    // Compares whole folders with the first snapshots, which also catches stray files that the two
    // checks above would miss.
    ASSERT_TRUE(waitUntil([&] { return snapshot(leftPath) == before.first && snapshot(rightPath) == before.second; }));
    EXPECT_EQ(compareAgain().differences.size(), 2u);
}

TEST_F(CompareWindowTest, CompareIsOffWithOnePaneAndDoesNothing)
{
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 1u);
    CommandItem compare("compareWithOtherPane:");
    EXPECT_FALSE(window->commands().validateCommand(CommandOwner::window, compare));
    // Calling the action directly, past the command's validation, also gives no controller and no
    // sheet.
    EXPECT_EQ(window->dualPane().compareWithOtherPane(), nullptr);
    EXPECT_FALSE(SheetPresenter::hasAttachedSheet(window->window()->window()));
}

} // namespace
} // namespace vf
