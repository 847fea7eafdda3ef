/*
 * Exercises moving to the Trash, putting back, deleting for good, emptying and the tidying done at
 * launch, on temporary folders with a private Trash. Most window tests open a window, wait until
 * it is active and its listing is loaded, focus the list and send a key, then poll the disk, since
 * the work ends after the key returns. Questions are met either as real message boxes, found and
 * clicked, or by an answerer that records the alert and returns a button's index. Cases that need
 * another user or a second disk keep their body in a DISABLED_ test that is started separately.
 * The fixture's teardown waits for background work before the shared state goes.
 */
#include "App/AppDelegate.h"
#include "App/EmptyTrash.h"
#include "App/OnboardingSheetController.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Trash/Trash.h"
#include "TestSupport/ChildRun.h"
#include "NativeParts.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "Transfers/InFlightRecord.h"
#include "Plans/PlanInFlight.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "TestSupport/BackgroundSettled.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::exists;
using test::isActive;
using test::spin;
using test::waitUntil;

// The message box shown now, if any.
QMessageBox* shownBox()
{
    // The search covers the widgets of the whole application, so the box is found whatever its
    // parent is. Closed boxes that still wait for deletion are passed over by the visibility
    // check. The callers expect one box at a time.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Compares the whole text, so a mnemonic "&" in a button's text would make it miss. Gives null
// when nothing matches.
QAbstractButton* buttonOf(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Stands in for the real emptying where a test only counts whether emptying was started.
QCoro::Task<Trash::Emptied> nothingEmptied()
{
    co_return Trash::Emptied {};
}


// A destructive confirmation ignores Return even with its destructive button focused.
void pressReturnOnDestructive(QMessageBox& box, const QString& destructive)
{
    QAbstractButton* button = buttonOf(box, destructive);
    // A failed assertion leaves only this helper; the calling test carries on with its next line.
    ASSERT_NE(button, nullptr);
    // Focus comes first because in a Qt dialog a focused auto-default push button becomes the
    // default one, the button Return would press. Without it the test would not cover the risky
    // case.
    button->setFocus();
    QTest::keyClick(&box, Qt::Key_Return);
}

// Adds a private Trash to the program fixture, which supplies the temporary tree, the application
// delegate and the folder the windows open on.
class AppTrashTest : public test::ProgramFixture {
protected:
    // Built from the base class's tree, which is complete by then because bases are constructed
    // before members; it is also destroyed before that tree.
    test::PrivateTrash trash {tree};

    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The expected texts contain English lists such as “1 on A, 1 on B, and 2 on C”, so the
        // machine's own locale must not decide them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // Undo work and worker threads may still use the tree and the services, so they have to
        // end before the base class takes those down.
        ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending() && OwnThread::liveThreads() == 0; }, 20s));
        ProgramFixture::TearDown();
        // Comes last so that log writes begun during the base teardown are waited for as well.
        OperationLog::waitForWrites();
    }
    // Each trashed item has two halves under the Trash root: A/a.txt becomes files/a.txt, with its
    // record in info/a.txt.trashinfo. The tests check both.
    std::string files() const { return trash.trashRoot() + "/files"; }
    std::string info() const { return trash.trashRoot() + "/info"; }
    void trashThatFails();
};

// The keys of a real window: Ctrl+Backspace and Delete trash a file, the same key on items in
// the Trash puts them back, Shift+Delete asks first and Return answers Cancel.
TEST_F(AppTrashTest, KeysTrashPutBackAndDeleteInARealWindow)
{
    // Each file holds its own relative path as content, so a later read can tell that the right
    // file came back, not just one with the right name.
    for (const char* name : {"A/a.txt", "A/b.txt", "A/c.txt"})
        tree.file(name, name);
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
    BrowserViewController& pane = controller.pane().browser();
    QWidget* window = controller.page().group();
    // Selecting before the rows exist would find nothing to select, hence the wait for all three
    // files.
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 3; }));
    // Used before each key because a reload or a closed box may have left the focus elsewhere, and
    // the file keys act on the focused list.
    const auto focusList = [&] {
        pane.outline()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return pane.outline()->hasFocus(); }));
    };

    pane.select({URL::fileURL(tree.path("A/a.txt"))}, true);
    focusList();
    QTest::keySequence(window, QKeySequence(Qt::ControlModifier | Qt::Key_Backspace));
    // Both halves of the condition are needed: an item that is already in the Trash while its
    // source still exists has not finished moving.
    ASSERT_TRUE(waitUntil([&] { return exists(files() + "/a.txt") && !exists(tree.path("A/a.txt")); }));
    EXPECT_TRUE(exists(info() + "/a.txt.trashinfo"));
    // The next row is selected once the listing lands.
    EXPECT_TRUE(waitUntil([&] {
        return pane.selectedURLs() == std::vector<URL> {URL::fileURL(tree.path("A/b.txt"))};
    }));

    // Nothing is selected here on purpose. Delete acts on b.txt because the previous move left the
    // selection there, so this step also proves that the new selection is usable.
    focusList();
    QTest::keyClick(window, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return exists(files() + "/b.txt") && !exists(tree.path("A/b.txt")); }));
    EXPECT_EQ(ServiceAssembly::history().entries().back()->name, QStringLiteral("Move to Trash"));

    // In the Trash folder the same key means Put Back.
    pane.reads().load(Trash::home());
    // The two rows are a.txt and b.txt from the steps above; c.txt was never trashed.
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 2; }));
    pane.select({URL::fileURL(files() + "/a.txt")}, true);
    focusList();
    QTest::keySequence(window, QKeySequence(Qt::ControlModifier | Qt::Key_Backspace));
    ASSERT_TRUE(waitUntil([&] { return exists(tree.path("A/a.txt")) && !exists(files() + "/a.txt"); }, 20s));
    EXPECT_EQ(test::contentsOf(tree.path("A/a.txt")), "A/a.txt");
    EXPECT_TRUE(waitUntil([&] { return !exists(info() + "/a.txt.trashinfo"); }));
    // The record goes as soon as the item is back; the history entry comes when the job ends.
    EXPECT_TRUE(waitUntil([&] { return ServiceAssembly::history().entries().back()->name == QStringLiteral("Put Back"); }))
        << ServiceAssembly::history().entries().back()->name.toStdString();

    // Delete Immediately asks on the window; Return cancels even with "Delete" focused.
    ASSERT_TRUE(waitUntil([&] { return pane.model().rowCount() == 1; }));
    pane.select({URL::fileURL(files() + "/b.txt")}, true);
    focusList();
    QTest::keySequence(window, QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    QMessageBox* box = shownBox();
    EXPECT_EQ(box->text(), QStringLiteral("Delete “b.txt” immediately?"));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // Pictures are saved only when the environment variable names a folder; they play no part in
    // the checks.
    if (const QString shots = qEnvironmentVariable("VF_SCREENSHOTS"); !shots.isEmpty()) {
        window->grab().save(shots + QStringLiteral("/trash-window.png"));
        box->grab().save(shots + QStringLiteral("/delete-immediately.png"));
    }
    pressReturnOnDestructive(*box, QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
    // A deletion would run on its own thread.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(exists(files() + "/b.txt"));

    // Counting starts here, after the earlier moves and the put back, so only the deletion below
    // can raise the number.
    int changes = 0;
    QObject receiver;
    NotificationCenter::shared().observe(QString::fromLatin1(Trash::kTrashChanged), &receiver,
                                         [&](const Notification&) { ++changes; });
    // The closed box may leave the window inactive, and the list can't hold the keyboard focus
    // until the window is active again.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return isActive(window); }));
    focusList();
    QTest::keySequence(window, QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    buttonOf(*shownBox(), QStringLiteral("Delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    // No wait is needed: the change is expected to be announced only after both the item and its
    // record are gone. The row count below does need one, as the listing follows later.
    EXPECT_FALSE(exists(files() + "/b.txt"));
    EXPECT_FALSE(exists(info() + "/b.txt.trashinfo"));
    EXPECT_TRUE(waitUntil([&] { return pane.model().rowCount() == 0; }));
}

// With the Trash shown, Delete asks and then removes the selected items, and their records, for
// good; Cancel keeps them. An item inside a trashed folder goes the same way. Nothing is moved to
// the Trash again and the history stays as it was.
TEST_F(AppTrashTest, DeleteInTheTrashAsksAndDeletesForGood)
{
    for (const char* name : {"A/a.txt", "A/b.txt", "A/c.txt", "A/dir/inner.txt"})
        tree.file(name, name);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        Trash::moveIn(URL::fileURL(tree.path(std::string("A/") + name)));
    Trash::moveIn(URL::fileURL(tree.path("A/dir"), true));
    std::vector<Alert> asked;
    // The answerer captures this by reference, so each case sets the button for its own question
    // before it presses the key.
    int answer = 1;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation presentation) {
        EXPECT_EQ(presentation, SheetPresenter::Presentation::sheet);
        asked.push_back(alert);
        return std::optional<int>(answer);
    });
    BrowserWindowController& controller = delegate->openWindow(Trash::home());
    ASSERT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
    BrowserViewController& pane = controller.pane().browser();
    // Taken after the items were put in the Trash directly, so the comparison at the end covers
    // just the deletions.
    const std::size_t entries = ServiceAssembly::history().entries().size();

    struct Case {
        std::string folder;                  // in the Trash's files
        std::vector<std::string> selected;   // in that folder
        int button;                          // 0 Delete, 1 Cancel
        const char* question;
    };
    // The cases share one Trash and depend on their order. The first cancels, so a.txt is still
    // there for the second, which deletes it together with b.txt; the third enters the trashed
    // folder. That leaves c.txt and dir.
    const std::vector<Case> cases {
        {"", {"a.txt"}, 1, "Delete “a.txt” immediately?"},
        {"", {"a.txt", "b.txt"}, 0, "Delete these 2 items immediately?"},
        {"/dir", {"inner.txt"}, 0, "Delete “inner.txt” immediately?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        const std::string folder = files() + c.folder;
        // A fresh window may have no directory yet, so that is tested before its path. The second
        // case finds the right folder already shown and loads nothing.
        if (!pane.loading().directory || pane.loading().directory->path() != folder)
            pane.reads().load(URL::fileURL(folder, true));
        ASSERT_TRUE(waitUntil([&] {
            return pane.loading().isLoaded && pane.loading().directory->path() == folder
                && pane.model().rowCount() >= int(c.selected.size());
        }));
        std::vector<URL> selection;
        for (const std::string& name : c.selected)
            selection.push_back(URL::fileURL(folder + "/" + name));
        pane.select(selection, true);
        pane.outline()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return pane.outline()->hasFocus(); }));
        // Emptied before the key is pressed, so the first alert found afterwards belongs to this
        // case.
        asked.clear();
        answer = c.button;
        QTest::keyClick(pane.outline(), Qt::Key_Delete);
        ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
        EXPECT_EQ(asked.front().message, QString::fromUtf8(c.question));
        EXPECT_EQ(asked.front().informativeText, QStringLiteral("You can’t undo this action."));
        for (const std::string& name : c.selected) {
            const std::string item = folder + "/" + name;
            if (c.button == 0) {
                EXPECT_TRUE(waitUntil([&] { return !exists(item); })) << item;
                // Only an item directly in the Trash's files folder has a record of its own.
                // inner.txt went in as part of dir, and dir.trashinfo has to survive its deletion.
                if (c.folder.empty()) {
                    EXPECT_TRUE(waitUntil([&] { return !exists(info() + "/" + name + ".trashinfo"); })) << name;
                }
            } else {
                // That nothing happens can't be polled for. Once background work has settled, a
                // deletion started in spite of Cancel would have shown on disk.
                ASSERT_TRUE(test::backgroundSettled());
                EXPECT_TRUE(exists(item)) << item;
                EXPECT_TRUE(exists(info() + "/" + name + ".trashinfo")) << name;
            }
        }
        // One question per key press, also for the case with two selected items.
        EXPECT_EQ(asked.size(), 1u);
    }
    // Only what was asked for went: the rest of the Trash and its records stay.
    EXPECT_EQ(test::namesIn(files()), (std::vector<std::string> {"c.txt", "dir"}));
    EXPECT_EQ(test::namesIn(info()), (std::vector<std::string> {"c.txt.trashinfo", "dir.trashinfo"}));
    EXPECT_EQ(ServiceAssembly::history().entries().size(), entries);
}

// Outside the Trash, Delete still moves to the Trash.
TEST_F(AppTrashTest, DeleteOutsideTheTrashStillTrashes)
{
    tree.file("A/x.txt", "x");
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
    BrowserViewController& pane = controller.pane().browser();
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    pane.select({URL::fileURL(tree.path("A/x.txt"))}, true);
    pane.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return pane.outline()->hasFocus(); }));
    QTest::keyClick(pane.outline(), Qt::Key_Delete);
    EXPECT_TRUE(waitUntil([&] { return exists(files() + "/x.txt") && !exists(tree.path("A/x.txt")); }));
    // Read after the move has finished, so a question raised on the way would have held the move
    // up and failed the wait above.
    EXPECT_EQ(shownBox(), nullptr);
}

// A file in a folder the user may not change: Delete tries to move it to the Trash and the
// window's alert names the file and the action, says why, and has a title it has room for.
void AppTrashTest::trashThatFails()
{
    // Permission bits don't hold root back, so the move would succeed and there would be no alert
    // to look at.
    ASSERT_NE(::geteuid(), 0u) << "root may change every folder";
    const std::string item = tree.file("A/locked/report.txt", "r");
    // Mode 0555 takes away write permission on the folder. Moving an entry out of it needs that
    // permission, whatever the mode of the file itself.
    ASSERT_EQ(::chmod(tree.path("A/locked").c_str(), 0555), 0);
    // The destructor gives the folder its write permission back on every way out, including the
    // early return of a failed ASSERT; otherwise the temporary tree could not be removed by an
    // ordinary user.
    struct Unlock {
        std::string folder;
        ~Unlock() { ::chmod(folder.c_str(), 0755); }
    } unlock {tree.path("A/locked")};
    BrowserWindowController& controller = delegate->openWindow(URL::fileURL(tree.path("A/locked"), true));
    ASSERT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
    BrowserViewController& pane = controller.pane().browser();
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    pane.select({URL::fileURL(item)}, true);
    pane.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return pane.outline()->hasFocus(); }));
    QTest::keyClick(pane.outline(), Qt::Key_Delete);

    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    QMessageBox* box = shownBox();
    EXPECT_EQ(box->text(), QStringLiteral("“report.txt” couldn’t be moved to the Trash."));
    // The expected reason is built from the same error number, so the test doesn't depend on the
    // wording of the system's message.
    EXPECT_EQ(box->informativeText(), PosixError(EACCES).message());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // A short title the box is wide enough for, beside the title bar's button.
    EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName());
    EXPECT_FALSE(box->windowTitle().isEmpty());
    const QFontMetrics titleBar(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GE(box->width(), titleBar.horizontalAdvance(box->windowTitle()) + 50);
    if (const QString shots = qEnvironmentVariable("VF_SCREENSHOTS"); !shots.isEmpty())
        box->grab().save(shots + QStringLiteral("/trash-failed.png"));
    box->buttons().front()->click();
    ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
    // A failed move must leave things as they were: the file keeps its content and the Trash gets
    // neither an item nor a record.
    EXPECT_EQ(test::contentsOf(item), "r");
    EXPECT_TRUE(test::namesIn(files()).empty());
    EXPECT_TRUE(test::namesIn(info()).empty());
}

// Takes one of two routes: an ordinary user runs the case here, while root starts the DISABLED_
// twin in a child process that has given up root's rights.
TEST_F(AppTrashTest, ATrashThatFailsNamesTheItemAndWhy)
{
    if (::geteuid() != 0) {
        trashThatFails();
        return;
    }
    // Root may change every folder: the case runs as nobody, in folders of its own.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "no setpriv to run the case as another user";
    // Separate from the fixture's tree, because the ownership of everything in it is about to
    // change.
    test::TempTree folders;
    QProcessEnvironment environment = test::privateFolders(folders, true);
    // The child makes its own temporary files, so it needs a place that it will own and may write
    // to.
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(folders.folder("tmp")));
    // The loop below skips the root folder itself, which keeps its owner. Execute permission for
    // others lets the child pass through to the folders inside.
    std::filesystem::permissions(folders.root(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec
                                                     | std::filesystem::perms::others_exec);
    // Runs after the folders have been made, since anything created later would still belong to
    // root. lchown changes a symbolic link itself and not its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    const test::ChildResult child =
        test::runChild(QStringLiteral("AppTrashTest.DISABLED_ATrashThatFailsHere"), QStringLiteral("trash-failure"),
                       environment,
                       {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// The prefix keeps GoogleTest from running this in a normal pass; the test above asks for it by
// name in the child.
TEST_F(AppTrashTest, DISABLED_ATrashThatFailsHere)
{
    trashThatFails();
}

// Works on hand-made contents, without a window or a real Trash, so it covers the wording alone.
TEST(EmptyTrashTexts, CountsPerDiskOnlyWhenTwoDisksHoldItems)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto disk = [](const char* name, int count) {
        return Trash::Contents {URL::fileURL(std::string("/t/") + name, true), QString::fromUtf8(name), count};
    };
    struct Case {
        std::vector<Trash::Contents> contents;
        const char* message;
        const char* informative;
    };
    // The total is the sum over the disks, as in 1 + 1 + 2 = 4. The split per disk appears only
    // when at least two have items: Home with 10 and Backup with 0 counts as one disk, so its text
    // has no split.
    const std::vector<Case> cases {
        {{disk("Home", 1)}, "Permanently erase the item in the Trash?", "You can’t undo this action."},
        {{disk("Home", 3), disk("tmpfs", 2)}, "Permanently erase the 5 items in the Trash?",
         "3 on “Home” and 2 on “tmpfs”. You can’t undo this action."},
        {{disk("Home", 10), disk("Backup", 0)}, "Permanently erase the 10 items in the Trash?",
         "You can’t undo this action."},
        {{disk("Home", 1), disk("A", 1), disk("B", 2)}, "Permanently erase the 4 items in the Trash?",
         "1 on “Home”, 1 on “A”, and 2 on “B”. You can’t undo this action."},
    };
    for (const Case& c : cases) {
        const auto alert = EmptyTrash::confirmation(c.contents);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, QString::fromUtf8(c.message));
        EXPECT_EQ(alert->informativeText, QString::fromUtf8(c.informative));
        EXPECT_EQ(alert->buttons, (QStringList {QStringLiteral("Empty Trash"), QStringLiteral("Cancel")}));
        // These are indexes into the button list above; the two must change together.
        EXPECT_EQ(alert->destructiveButton, 0);
        EXPECT_EQ(alert->cancelButton, 1);
    }
    // With nothing to erase there is no question at all, whether a disk reports zero items or no
    // disk is listed.
    EXPECT_FALSE(EmptyTrash::confirmation({disk("Home", 0)}));
    EXPECT_FALSE(EmptyTrash::confirmation({}));
    EXPECT_EQ(EmptyTrash::emptyAlert().message, QStringLiteral("The Trash is empty."));
}

// A real window's box for the question; Return cancels, and an empty Trash only says so.
TEST_F(AppTrashTest, ReturnCancelsEmptyTrashAndAnEmptyTrashOnlySaysSo)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(waitUntil([&] { return isActive(controller.page().group()); }));
    auto window = std::make_shared<WidgetAlertWindow>(controller.page().group());
    int emptied = 0;
    // The count rises when the function is called, so even an emptying that was started and never
    // finished would show.
    const EmptyTrash::Empty empty = [&emptied] {
        ++emptied;
        return nothingEmptied();
    };
    // The number in the question comes from the contents passed in; nothing was put in the Trash
    // in this test. The task ends without the answer, which arrives later through the box.
    test::runTask(EmptyTrash::run(window, widgetCommandAlerts(),
                                  {Trash::Contents {Trash::home(), QStringLiteral("Home"), 2}}, empty));
    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    EXPECT_EQ(shownBox()->text(), QStringLiteral("Permanently erase the 2 items in the Trash?"));
    pressReturnOnDestructive(*shownBox(), QStringLiteral("Empty Trash"));
    ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
    // Gives an emptying started by mistake the time to show before the counter is read.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(emptied, 0);

    test::runTask(EmptyTrash::run(window, widgetCommandAlerts(), {}, empty));
    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    EXPECT_EQ(shownBox()->text(), QStringLiteral("The Trash is empty."));
    EXPECT_EQ(shownBox()->buttons().size(), 1);
    shownBox()->buttons().front()->click();
    ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
    EXPECT_EQ(emptied, 0);
}

TEST_F(AppTrashTest, EmptyTrashCountsHomeAndVolumeTrashesAndEmptiesBoth)
{
    // Two Trash folders need two file systems, so the body below is run with a tmpfs of its own.
    VF_RUN_ON_OWN_DISK("AppTrashTest.DISABLED_EmptyTrashOfTwoDisksHere", test::DiskKind::tmpfs);
}

TEST_F(AppTrashTest, DISABLED_EmptyTrashOfTwoDisksHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    for (const char* name : {"A/1", "A/2", "A/three/x"})
        tree.file(name, "h");
    // Written through the tree's tmpfs folder, then looked up through the disk's path: both must
    // lead to the same place for the rest to mean anything.
    tree.file("tmpfs/1", "v");
    tree.file("tmpfs/2", "v");
    ASSERT_TRUE(exists(disk->path("2")));
    for (const char* name : {"A/1", "A/2"})
        Trash::moveIn(URL::fileURL(tree.path(name)));
    Trash::moveIn(URL::fileURL(tree.path("A/three"), true));
    const Trash::Trashed volume1 = Trash::moveIn(URL::fileURL(disk->path("1")));
    Trash::moveIn(URL::fileURL(disk->path("2")));
    // The item lies in the volume's .Trash-<uid>/files, so dropping its last component gives the
    // folder that is to be emptied.
    const URL volumeFolder = volume1.item.deletingLastPathComponent();
    ASSERT_EQ(volumeFolder.path(), disk->path(".Trash-" + Trash::uid() + "/files"));

    // Only this test's two trash folders, never the machine's others.
    const std::vector<URL> folders {Trash::home(), volumeFolder};
    // Items are counted at the top level only: home holds 1, 2 and the folder three, which counts
    // once though it has a file inside. With the volume's two that makes the 5 in the question.
    std::vector<Trash::Contents> contents = test::runTask(Trash::contentsOf(folders));
    ASSERT_EQ(contents.size(), 2u);
    // Without disk labels: "Home" for the home folder's disk, else the mount point's name.
    const bool labels = exists("/dev/disk/by-label");
    if (!labels) {
        EXPECT_EQ(contents[0].disk, QStringLiteral("Home"));
    }
    EXPECT_EQ(contents[1].disk, QStringLiteral("tmpfs"));
    // On a machine with disk labels the home disk may carry another name; fixing it here keeps the
    // expected text the same everywhere.
    contents[0].disk = QStringLiteral("Home");

    std::vector<Alert> asked;
    std::vector<AlertWindow::Response> responses;
    std::size_t failures = 0;
    // Takes the place of real alerts. A question is stored with its response callback and left
    // unanswered, so the test decides when to answer; failures are only added up.
    const CommandAlerts alerts {
        [&](std::shared_ptr<AlertWindow>, Alert alert, AlertWindow::Response response) {
            asked.push_back(std::move(alert));
            responses.push_back(std::move(response));
        },
        [&](std::vector<CommandAlerts::Failure> failed, CommandAlerts::FailedAction, std::shared_ptr<AlertWindow>) {
            failures += failed.size();
        }};
    int changes = 0;
    QObject receiver;
    NotificationCenter::shared().observe(QString::fromLatin1(Trash::kTrashChanged), &receiver,
                                         [&](const Notification& posted) {
                                             // The notification carries no object, and a single
                                             // one is expected for both Trash folders together.
                                             EXPECT_EQ(posted.object, nullptr);
                                             ++changes;
                                         });
    // No window is needed, since these alerts ignore it. The task ends once the question has been
    // put.
    test::runTask(EmptyTrash::run(nullptr, alerts, contents, [folders] { return Trash::empty(folders); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, QStringLiteral("Permanently erase the 5 items in the Trash?"));
    EXPECT_EQ(asked[0].informativeText, QStringLiteral("3 on “Home” and 2 on “tmpfs”. You can’t undo this action."));
    // Index 0 is “Empty Trash”; only this call lets the emptying begin.
    responses[0](0);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    const std::string volumeRoot = disk->path(".Trash-" + Trash::uid());
    for (const std::string& root : {trash.trashRoot(), volumeRoot}) {
        EXPECT_TRUE(test::namesIn(root + "/files").empty()) << root;
        EXPECT_TRUE(test::namesIn(root + "/info").empty()) << root;
        // directorysizes is the Trash specification's cache of folder sizes; left behind, it would
        // describe items that no longer exist.
        EXPECT_FALSE(exists(root + "/directorysizes")) << root;
    }
    EXPECT_EQ(failures, 0u);
}

// A replacement cut off by a kill left its hidden copy and its record: the next launch moves the
// copy to the Trash, recorded as coming from the place it was made for, and says so on the
// first window.
TEST_F(AppTrashTest, LaunchTidiesUpAfterAnInterruptedReplacementAndSaysSoOnTheWindow)
{
    UserDefaults& defaults = Prefs::shared().defaults();
    const QString welcomeShown = QLatin1String(OnboardingSheetController::shownKey);
    // The preference lives in the shared defaults, so its old value is kept and put back at the
    // end for the tests that follow.
    const bool wasShown = defaults.boolForKey(welcomeShown);
    defaults.setBool(welcomeShown, true);
    const std::string place = tree.file("A/Report.txt", "old");
    const std::string temporary = tree.file("A/.Report.txt.vellfiles-0123ABCD", "new");
    InFlightRecord record;
    record.destination = URL::fileURL(place);
    record.temporary = URL::fileURL(temporary);
    // Read while the old file is still in place, so the record describes the very file the copy
    // was meant to replace.
    record.replaced = FileIdentity::read(place);
    std::filesystem::create_directories(InFlightRecord::folderPath());
    // The record has to be on disk before the launch call below, which is what picks it up.
    std::ofstream(InFlightRecord::folderPath() + "/0123456789abcdef") << record.encoded();

    std::vector<Alert> alerts;
    std::vector<SheetPresenter::Presentation> presentations;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation presentation) {
        alerts.push_back(alert);
        presentations.push_back(presentation);
        return std::optional<int>(0);
    });
    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }, 20s));
    EXPECT_EQ(alerts.front().message, QStringLiteral("A transfer didn’t finish because VellFiles quit unexpectedly"));
    EXPECT_EQ(alerts.front().informativeText,
              QString::fromStdString("The unfinished copy meant to replace “Report.txt” in “" + tree.path("A")
                                     + "” was moved to the Trash."));
    EXPECT_EQ(presentations.front(), SheetPresenter::Presentation::sheet) << "on the window";
    EXPECT_FALSE(delegate->windowControllers().empty());
    EXPECT_EQ(test::contentsOf(place), "old");
    EXPECT_FALSE(exists(temporary));
    // The copy gets the name of the file it was made for, not its hidden temporary one, so the
    // user can recognise it in the Trash.
    EXPECT_EQ(test::contentsOf(files() + "/Report.txt"), "new");
    EXPECT_TRUE(test::namesIn(InFlightRecord::folderPath()).empty());
    EXPECT_EQ(alerts.size(), 1u);
    defaults.setBool(welcomeShown, wasShown);
}

// A change of case cut off by a kill: one item renamed, one under its parking name, one not
// reached. The next launch gives the parked one its new name, records what was done in the
// history and says so on the first window.
TEST_F(AppTrashTest, LaunchFinishesAChangeOfNamesThatWasCutOffAndKeepsItUndoable)
{
    UserDefaults& defaults = Prefs::shared().defaults();
    const QString welcomeShown = QLatin1String(OnboardingSheetController::shownKey);
    const bool wasShown = defaults.boolForKey(welcomeShown);
    defaults.setBool(welcomeShown, true);
    std::vector<FileOps::Move> moves;
    for (const char* name : {"Photo 1.jpg", "Photo 2.jpg", "Photo 3.jpg"}) {
        const std::string from = tree.file(std::string("B/") + name, name);
        // Skipping the first letter and putting “p” before the rest turns “Photo 1.jpg” into
        // “photo 1.jpg”, a change of case only.
        moves.emplace_back(URL::fileURL(from), URL::fileURL(tree.path("B/p" + std::string(name + 1))));
    }
    // Made while all three files still have their old names, as it would be before the first
    // rename.
    const PlanInFlightRecord record = PlanInFlightRecord::of(QStringLiteral("Rename"), moves);
    // The next lines build the state at the cut: the first item has its new name, the second sits
    // under a parking name and the third is untouched.
    ASSERT_EQ(::rename(moves[0].first.path().c_str(), moves[0].second.path().c_str()), 0);
    ASSERT_EQ(::rename(moves[1].first.path().c_str(), tree.path("B/.vellfiles-0123abcd-Photo 2.jpg").c_str()), 0);
    std::filesystem::create_directories(PlanInFlightRecord::folderPath());
    std::ofstream(PlanInFlightRecord::folderPath() + "/0123456789abcdef") << record.encoded();

    std::vector<Alert> alerts;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        alerts.push_back(alert);
        return std::optional<int>(0);
    });
    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }, 20s));
    EXPECT_EQ(alerts.front().message, QStringLiteral("A change of names was cut off last time"));
    EXPECT_EQ(alerts.front().informativeText,
              QStringLiteral("“Rename”: 2 changes done; the History window can undo them.\n"
                             "“Rename”: 1 item set aside while renamed got a name of theirs back."));
    // The capital “P” sorts before the small one, so the file that was not reached comes first.
    EXPECT_EQ(test::namesIn(tree.path("B")), (std::vector<std::string> {"Photo 3.jpg", "photo 1.jpg", "photo 2.jpg"}));
    // The content is still the original name, which shows that the parked file, and no other, got
    // this name.
    EXPECT_EQ(test::contentsOf(tree.path("B/photo 2.jpg")), "Photo 2.jpg");
    EXPECT_TRUE(test::namesIn(PlanInFlightRecord::folderPath()).empty());
    const OperationLog& history = delegate->browserServices().transfers().history();
    ASSERT_FALSE(history.entries().empty());
    // Two moves are recorded: the one done before the cut and the one finished at launch. Photo
    // 3.jpg is absent because it never moved, so an undo has nothing to do for it.
    EXPECT_EQ(history.entries().back()->moves,
              (std::vector<HistoryMove> {{moves[0].first.path(), moves[0].second.path()},
                                         {moves[1].first.path(), moves[1].second.path()}}));
    defaults.setBool(welcomeShown, wasShown);
}

} // namespace
} // namespace vf
