/*
 * Drives a two-pane window through real key presses and checks what F5 and undo do to the files,
 * the selection and the transfer queue. The fixture lays out the source files, opens the window
 * and sends keys to whichever pane is active, while a recorder can stand in as the target of
 * Reload, so a test sees the command without a folder being read. Key presses start work that
 * finishes later, so most results are polled for with waitUntil. Teardown waits for that work too.
 */
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Commands/CommandMenuItem.h"
#include "FileOps/FileOps.h"
#include "NativeParts.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "Window/Destination.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::exists;
using test::isActive;
using test::waitUntil;

// Records the one command it is made the target of.
class Recorder final : public CommandResponder {
public:
    // Action names in order of arrival, so a test can check how often a command came as well as
    // which one.
    std::vector<QByteArray> performed;
    bool respondsTo(const QByteArray&) const override { return true; }
    void performCommand(const CommandItem& item) override { performed.push_back(item.action); }
};

// Two panes in the program's own window, driven by its keys and menus.
class AppDualPaneTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Each file holds its own relative path, so a copy tells where it came from: B/x.txt must
        // read "A/x.txt".
        for (const char* name : {"A/x.txt", "A/y.txt", "A/z.txt"})
            tree.file(name, name);
    }

    void TearDown() override
    {
        // The recorder dies with the test, so the menu item must let go of it first. The pointer
        // is null in tests that never called recordReload.
        if (reload)
            CommandMenuItem::setTarget(reload, nullptr);
        // Transfers and undo work run on after the key that started them; they must end before the
        // base fixture takes down what they use.
        ASSERT_TRUE(waitUntil([] { return !ServiceAssembly::transfers().hasActiveJobs() && !FileOps::undoWorkPending(); }));
        ProgramFixture::TearDown();
    }

    // Polls until the pane has loaded this folder with exactly this many rows. The directory is
    // tested for null before its path is read, since a pane may not have one yet.
    static bool shows(Pane& pane, const URL& folder, int rows)
    {
        BrowserViewController& browser = pane.browser();
        return waitUntil([&] {
            return browser.loading().isLoaded && browser.loading().directory
                && browser.loading().directory->path() == folder.path() && browser.model().rowCount() == rows;
        });
    }

    BrowserWindowController& openAt(const URL& folder, int rows)
    {
        BrowserWindowController& window = delegate->openWindow(folder);
        // EXPECT rather than ASSERT: a fatal assertion returns no value, and this function must
        // return a window.
        EXPECT_TRUE(waitUntil([&] { return isActive(window.page().group()); }));
        EXPECT_TRUE(shows(window.pane(), folder, rows));
        return window;
    }

    static void key(BrowserWindowController& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the active pane's list, not to one the caller names, and focus has to
        // arrive before the click is sent to the focus widget.
        FileOutlineView* list = window.pane().browser().outline();
        list->setFocus();
        EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // Reload's menu item reports to the recorder instead of reading the folder.
    void recordReload()
    {
        reload = MainMenu::application().findChild<QAction*>(QStringLiteral("reloadFolder:"));
        ASSERT_TRUE(reload);
        CommandMenuItem::setTarget(reload, &recorder);
    }

    // The file need not exist yet: tests name copies in B before making them.
    URL file(const char* name) const { return URL::fileURL(tree.path(name)); }

    Recorder recorder;
    QPointer<QAction> reload;
};

TEST_F(AppDualPaneTest, CopyToTheOtherPaneSelectsTheCopiesThereAndUndoTakesThemAway)
{
    BrowserWindowController& window = openAt(a, 3);
    key(window, Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_EQ(window.panes().size(), 2u);
    Pane& left = *window.panes().front();
    Pane& right = *window.panes().back();
    // Naming the pane sends the right one to the folder and leaves the left one active, which the
    // F5 below relies on.
    window.go(Destination::folder(b), &right);
    ASSERT_TRUE(shows(right, b, 0));
    ASSERT_EQ(&window.pane(), &left);

    left.browser().select({file("A/x.txt"), file("A/y.txt")}, true);
    // The queue is shared by the whole program, so jobs are counted from here. Two selected files
    // make one job, not two.
    const std::size_t jobs = ServiceAssembly::transfers().jobs().size();
    key(window, Qt::Key_F5);
    ASSERT_EQ(ServiceAssembly::transfers().jobs().size(), jobs + 1);
    const std::vector<URL> copies {file("B/x.txt"), file("B/y.txt")};
    // The comparison is ordered: x.txt must come before y.txt.
    ASSERT_TRUE(waitUntil([&] { return right.browser().selectedURLs() == copies; }));
    EXPECT_EQ(test::contentsOf(tree.path("B/x.txt")), "A/x.txt");
    EXPECT_TRUE(exists(tree.path("A/x.txt")));

    // The copies can be visible before their undo is registered, so Ctrl+Z waits for it.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().canUndo(); }));
    key(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !exists(tree.path("B/x.txt")) && !exists(tree.path("B/y.txt")); }));
    EXPECT_TRUE(exists(tree.path("A/x.txt")));
    EXPECT_TRUE(exists(tree.path("A/y.txt")));
}

// One key in three states: a single pane reloads, two panes with a selection copy, two panes
// without one reload.
TEST_F(AppDualPaneTest, F5CopiesWhereCopyToTheOtherPaneAppliesAndReloadsElsewhere)
{
    recordReload();
    BrowserWindowController& window = openAt(a, 3);
    window.pane().browser().select({file("A/x.txt")}, true);
    const std::size_t jobs = ServiceAssembly::transfers().jobs().size();
    key(window, Qt::Key_F5);
    EXPECT_EQ(recorder.performed, std::vector<QByteArray> {"reloadFolder:"});
    EXPECT_EQ(ServiceAssembly::transfers().jobs().size(), jobs);

    window.dualPane().toggle(b);
    ASSERT_TRUE(shows(*window.panes().back(), b, 0));
    window.pane().browser().select({file("A/x.txt")}, true);
    // Emptied so that the counts below start at zero: none after the copying F5, one after the
    // next F5, and still one after F6.
    recorder.performed.clear();
    key(window, Qt::Key_F5);
    EXPECT_TRUE(recorder.performed.empty());
    ASSERT_EQ(ServiceAssembly::transfers().jobs().size(), jobs + 1);
    ASSERT_TRUE(waitUntil([&] { return exists(tree.path("B/x.txt")); }));

    // Nothing selected: Copy to Other Pane does not apply, so F5 reloads again.
    window.pane().browser().select({}, false);
    key(window, Qt::Key_F5);
    EXPECT_EQ(recorder.performed, std::vector<QByteArray> {"reloadFolder:"});
    // F6 has no second meaning.
    key(window, Qt::Key_F6);
    EXPECT_EQ(recorder.performed.size(), 1u);
}

} // namespace
} // namespace vf
