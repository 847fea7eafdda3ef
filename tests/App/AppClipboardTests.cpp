/*
 * Drives copy, cut, paste and undo through key presses and commands in browser windows on
 * temporary folders, and checks the outcome on disk, in the lists and on the clipboard. The
 * clipboard and the transfer queue are shared by the whole process, so SetUp empties the one and
 * TearDown waits until the other is idle. A test opens a window with openAt, selects items in the
 * pane, acts on them and then polls with waitUntil, because file changes and listings arrive after
 * the key press has returned.
 */
#include "App/AppDelegate.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Desktop/Clipboard.h"
#include "FileOps/FileOps.h"
#include "NativeParts.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "Window/Destination.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/ClipboardIndicator.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowFocus.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::exists;
using test::isActive;
using test::waitUntil;

// The program's windows over the process's real clipboard: keys, menus, the transfer queue and
// undo as a user meets them.
class AppClipboardTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Files left on the clipboard by an earlier test would enable Paste in the test that
        // expects it to be off.
        QApplication::clipboard()->clear();
        for (const char* name : {"A/x.txt", "A/y.txt", "A/z.txt"})
            tree.file(name, name);
    }

    void TearDown() override
    {
        // Jobs or undo work still running would go on changing files while the base fixture takes
        // its own things down.
        ASSERT_TRUE(waitUntil([] { return !ServiceAssembly::transfers().hasActiveJobs() && !FileOps::undoWorkPending(); }));
        ProgramFixture::TearDown();
    }

    // Returns once the window is active and its listing shows exactly the given number of rows, so
    // callers can select items at once. It uses EXPECT because the ASSERT macros need a function
    // that returns void.
    BrowserWindowController& openAt(const URL& folder, int rows)
    {
        BrowserWindowController& window = delegate->openWindow(folder);
        EXPECT_TRUE(waitUntil([&] {
            return isActive(window.page().group()) && window.pane().browser().loading().isLoaded
                && window.pane().browser().model().rowCount() == rows;
        }));
        return window;
    }

    // Gives the file list the focus first, since the key goes to whichever widget has it. Control
    // is the default modifier, so keys(window, Qt::Key_C) is Ctrl+C.
    static void keys(BrowserWindowController& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        FileOutlineView* list = window.pane().browser().outline();
        list->setFocus();
        EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // Empty when no row has that path, so comparing the result with false fails for a missing row
    // as well as for a dimmed one.
    static std::optional<bool> isDimmed(BrowserViewController& pane, const std::string& path)
    {
        ListingModel& model = pane.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            const auto node = model.node(index);
            if (node && node->entry.url().path() == path)
                return index.data(ListingModel::dimmedRole).toBool();
        }
        return std::nullopt;
    }

    URL file(const char* name) const { return URL::fileURL(tree.path(name)); }
};

TEST_F(AppClipboardTest, CopyTwoFilesPasteThemElsewhereAndUndo)
{
    BrowserWindowController& window = openAt(a, 3);
    BrowserViewController& pane = window.pane().browser();
    pane.select({file("A/x.txt"), file("A/y.txt")}, true);
    keys(window, Qt::Key_C);
    EXPECT_EQ(ServiceAssembly::clipboard().read().urls, (std::vector<URL> {file("A/x.txt"), file("A/y.txt")}));
    EXPECT_FALSE(ServiceAssembly::clipboard().read().isCut);

    window.go(Destination::folder(b));
    // isLoaded may still be true for the old folder just after go, so the directory's path is
    // checked too.
    ASSERT_TRUE(waitUntil([&] {
        return pane.loading().isLoaded && pane.loading().directory && pane.loading().directory->path() == b.path();
    }));
    // Counted before the key press, so that the last job can be taken for this paste. The check
    // after it doesn't wait: the job has to be in the queue by the time the key press returns.
    const std::size_t jobs = ServiceAssembly::transfers().jobs().size();
    keys(window, Qt::Key_V);
    ASSERT_EQ(ServiceAssembly::transfers().jobs().size(), jobs + 1);
    EXPECT_EQ(ServiceAssembly::transfers().jobs().back()->destination().path(), b.path());
    ASSERT_TRUE(waitUntil([&] { return exists(tree.path("B/x.txt")) && exists(tree.path("B/y.txt")); }));
    EXPECT_EQ(test::contentsOf(tree.path("B/x.txt")), "A/x.txt");
    // Copies: the originals stay, and the pasted items end up selected.
    EXPECT_TRUE(exists(tree.path("A/x.txt")));
    EXPECT_TRUE(exists(tree.path("A/y.txt")));
    EXPECT_TRUE(waitUntil([&] { return pane.selectedURLs() == std::vector<URL> {file("B/x.txt"), file("B/y.txt")}; }));

    // The pasted files can be on disk before their undo is registered, and Ctrl+Z pressed too
    // early would have nothing to take back.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().canUndo(); }));
    keys(window, Qt::Key_Z);
    ASSERT_TRUE(waitUntil([&] { return !exists(tree.path("B/x.txt")) && !exists(tree.path("B/y.txt")); }));
    EXPECT_TRUE(exists(tree.path("A/x.txt")));
    EXPECT_TRUE(exists(tree.path("A/y.txt")));
}

TEST_F(AppClipboardTest, ThePanesClipboardCommandsAreEnabledByTheSelectionAndTheClipboard)
{
    BrowserWindowController& window = openAt(a, 3);
    BrowserViewController& pane = window.pane().browser();
    // Builds a new item for each question, so the answer reflects the selection and the clipboard
    // at that moment.
    const auto enabled = [&](const char* action) {
        CommandItem item(action);
        return pane.validateCommand(item);
    };
    // Nothing is selected and the clipboard is empty, so all four are off. Copy Path stays on,
    // since it can fall back to the folder.
    for (const char* action : {"copy:", "cut:", "paste:", "pasteAndMove:"})
        EXPECT_FALSE(enabled(action)) << action;
    EXPECT_TRUE(enabled("copyPath:"));

    pane.select({file("A/x.txt")}, true);
    EXPECT_TRUE(enabled("copy:"));
    EXPECT_TRUE(enabled("cut:"));
    // A path as text is no file.
    QApplication::clipboard()->setText(QString::fromStdString(tree.path("A/x.txt")));
    EXPECT_FALSE(enabled("paste:"));
    // Replaces the text on the clipboard with the selected file, which turns both paste commands
    // on.
    pane.performCommand(CommandItem("copy:"));
    EXPECT_TRUE(enabled("paste:"));
    EXPECT_TRUE(enabled("pasteAndMove:"));

    // Copy Path without a selection copies the folder's own path.
    pane.select({}, false);
    pane.performCommand(CommandItem("copyPath:"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(a.path()));
}

TEST_F(AppClipboardTest, AnotherFileManagersCutIsPastedAsAMoveAndLeavesTheClipboardEmpty)
{
    auto* data = new QMimeData;
    // The first line names the action and the encoded file URLs follow, one to a line. With "cut"
    // there, the paste has to move the file.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "cut\n" + file("A/x.txt").toQUrl().toEncoded());
    // The clipboard takes ownership of the data, so it isn't deleted here.
    QApplication::clipboard()->setMimeData(data);

    BrowserWindowController& window = openAt(b, 0);
    // Not the program's own cut: nothing of it is dimmed anywhere.
    EXPECT_FALSE(ServiceAssembly::clipboard().isCut(file("A/x.txt")));
    keys(window, Qt::Key_V);
    ASSERT_TRUE(waitUntil([&] { return exists(tree.path("B/x.txt")) && !exists(tree.path("A/x.txt")); }));
    EXPECT_FALSE(ServiceAssembly::clipboard().hasFiles());
}

TEST_F(AppClipboardTest, AfterACutAnotherProgramsTextTakesTheMarksAwayEverywhere)
{
    BrowserWindowController& first = openAt(a, 3);
    BrowserWindowController& second = openAt(a, 3);
    // The second window is the front one.
    BrowserViewController& pane = second.pane().browser();
    const std::string x = tree.path("A/x.txt");
    pane.select({file("A/x.txt")}, true);
    keys(second, Qt::Key_X);
    const auto indicator = [](BrowserWindowController& window) {
        return window.split().status()->status()->clipboard();
    };
    for (BrowserWindowController* window : {&first, &second}) {
        // isDimmed returns an optional, so this also fails if the row is missing from either
        // window.
        EXPECT_EQ(isDimmed(window->pane().browser(), x), true);
        EXPECT_EQ(isDimmed(window->pane().browser(), tree.path("A/y.txt")), false);
        EXPECT_EQ(indicator(*window)->text(), QStringLiteral("Cut: 1 item"));
        EXPECT_EQ(indicator(*window)->symbol(), QStringLiteral("scissors"));
    }
    // Only the front window watches the clipboard, with one monitor however often it comes forward.
    ASSERT_TRUE(second.focus().clipboardMonitoring());
    EXPECT_FALSE(first.focus().clipboardMonitoring());
    // Becoming the key window a second time must keep this id; a different one would mean that
    // another monitor had been started.
    const QUuid monitor = *second.focus().clipboardMonitoring();
    second.focus().windowDidBecomeKey();
    EXPECT_EQ(second.focus().clipboardMonitoring(), monitor);

    QApplication::clipboard()->setText(QStringLiteral("from another program"));
    // Checked without waiting: the dimming must be gone as soon as the clipboard changes, while
    // the indicators below are given time.
    for (BrowserWindowController* window : {&first, &second})
        EXPECT_EQ(isDimmed(window->pane().browser(), x), false);
    // The monitor of the front window notices soon and every indicator hides.
    ASSERT_TRUE(waitUntil([&] { return indicator(first)->isHidden() && indicator(second)->isHidden(); }));
    EXPECT_FALSE(ServiceAssembly::clipboard().contents());

    second.windowWillClose();
    EXPECT_FALSE(second.focus().clipboardMonitoring());
}

} // namespace
} // namespace vf
