#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Platform/SerialQueue.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Trash/Trash.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/HistoryCell.h"
#include "WindowSheets/HistoryWindowController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "NativeParts.h"
#include "TestSupport/BlockedThread.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

TEST(AppHistory, TheProgramsTransfersHoldTheSharedHistory)
{
    EXPECT_EQ(&test::processServices().transfers().history(), &ServiceAssembly::history());
    EXPECT_EQ(&ServiceAssembly::transfers().history(), &ServiceAssembly::history());
    // History ▸ Undo moves items back across disks through the program's queue.
    EXPECT_TRUE(ServiceAssembly::history().moveItems());
}

TEST(AppHistory, TerminatingWaitsForTheQueuedHistoryWrites)
{
    test::TempTree tree;
    OperationLog& log = ServiceAssembly::history();
    ASSERT_TRUE(test::waitUntil([&] { return log.isLoaded(); }));
    AppDelegate delegate(test::processServices());

    // The write of this entry stays queued behind a task that ends only after the delegate
    // started terminating.
    std::promise<void> release;
    OperationLog::writesQueue().async([held = release.get_future().share()] { held.wait(); });
    const auto id = log.recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.folder("made"))}, {});
    ASSERT_TRUE(id);
    // Released once terminating waits: the main thread is blocked in the kernel on a futex (the
    // wait for the writes) after it began.
    std::atomic<bool> terminating = false;
    const pid_t mainThread = ::gettid();
    std::thread releaser([&release, &terminating, mainThread] {
        while (!terminating.load())
            std::this_thread::yield();
        test::awaitBlocked(mainThread);
        release.set_value();
    });
    terminating = true;
    delegate.willTerminate();
    const auto stored = OperationLog::readEntries(log.file(), log.storage());
    releaser.join();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().id, *id);
}

class AppHistoryWindow : public test::ProgramFixture {};

TEST_F(AppHistoryWindow, EditHistoryAndItsKeysShowTheOneHistoryWindow)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
    EXPECT_EQ(delegate->historyWindowController(), nullptr);

    // Ctrl+Alt+Z in a browser window.
    QTest::keySequence(controller.page().group(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
    HistoryWindowController* history = delegate->historyWindowController();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return history->window()->isVisible(); }));
    EXPECT_EQ(history->window()->windowTitle(), QStringLiteral("History"));
    EXPECT_EQ(history->historyUndoManager(), &delegate->undoManager());

    // Closed, then Edit ▸ History… again: the same window comes back.
    history->window()->close();
    ASSERT_FALSE(history->window()->isVisible());
    QAction* item = nullptr;
    for (QAction* top : controller.page().group()->menuBar()->actions()) {
        if (top->menu() && top->text().remove(QLatin1Char('&')) == QStringLiteral("Edit")) {
            for (QAction* candidate : top->menu()->actions()) {
                if (candidate->text() == QStringLiteral("History…"))
                    item = candidate;
            }
        }
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
    ASSERT_TRUE(MainMenu::perform(*item));
    EXPECT_EQ(delegate->historyWindowController(), history);
    EXPECT_TRUE(history->window()->isVisible());

    // It lists the program's history as it changes.
    const auto before = history->table()->count();
    ServiceAssembly::history().recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.folder("A/made"))}, {});
    EXPECT_EQ(history->table()->count(), before + 1);
}

// Esc and Ctrl+W close the history window as they close other windows of its kind; the browser
// window stays. A move to the Trash reads "Trash", not the folder where the Trash keeps items.
TEST_F(AppHistoryWindow, EscAndCtrlWCloseTheHistoryWindowWhichNamesTheTrash)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
    const std::string from = tree.file("A/gone.txt", "g");
    ASSERT_TRUE(ServiceAssembly::history().recordMove(QStringLiteral("Move to Trash"),
                                                      {{URL::fileURL(from), URL::fileURL(Trash::home().path() + "/gone.txt")}},
                                                      {}));
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        SCOPED_TRACE(keys.toString().toStdString());
        QTest::keySequence(controller.page().group(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
        HistoryWindowController* history = delegate->historyWindowController();
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return history->window()->isVisible() && test::isActive(history->window()); }));
        ASSERT_NE(history->cell(0), nullptr);
        EXPECT_TRUE(history->cell(0)->detail()->text().startsWith(QStringLiteral("“gone.txt” → Trash · ")))
            << history->cell(0)->detail()->text().toStdString();

        QTest::keySequence(history->window(), keys);
        EXPECT_TRUE(test::waitUntil([&] { return !history->window()->isVisible(); }));
        EXPECT_TRUE(controller.page().group()->isVisible());
        controller.page().group()->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
    }
}

} // namespace
} // namespace vf
