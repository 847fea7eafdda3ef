/*
 * Runs a real copy through the fixture's queue and follows it from the toolbar button to the
 * popover's row and back into the browser pane. The steps depend on each other: the button appears
 * once the queue has a job, the popover opens from the button, and the row's reveal button then
 * moves the window to the target folder.
 */
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "Queue/TransferJob.h"
#include "TestSupport/RunTask.h"
#include "Toolbar/Toolbar.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace vf {
namespace {

using test::waitUntil;

class WindowTransfersTest : public test::WindowFixture {};

// A copy the queue runs appears in the window's toolbar; its row's "Show in Folder" takes the
// window to the copy, selected.
TEST_F(WindowTransfersTest, ACopyShowsInTheToolbarAndItsRowRevealsTheCopy)
{
    tree.file("A/report.txt", "words");
    const URL from = folder("A");
    const URL into = folder("B");
    auto window = open(from);
    ASSERT_TRUE(waitUntil([&] { return window->pane().browser().loading().isLoaded; }));

    // The lambda gives null when no such item exists, and qobject_cast passes null on, so one
    // assertion covers both a missing item and one of the wrong type.
    auto* item = qobject_cast<TransfersToolbarItem*>([&]() -> ToolbarItem* {
        for (ToolbarItem* each : window->toolbar()->items()) {
            if (each->identifier() == QLatin1String("transfers"))
                return each;
        }
        return nullptr;
    }());
    ASSERT_TRUE(item) << "the default toolbar holds the transfers item";
    EXPECT_EQ(&item->queue(), &queue);
    QWidget* button = window->toolbar()->widgetFor(item);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isVisible()) << "hidden while the queue is empty";

    auto job = queue.enqueue({URL::fileURL(tree.path("A/report.txt"))}, into, TransferMode::copy, false, nullptr,
                             ConflictResolver::keepBoth);
    ASSERT_TRUE(job);
    // The job's end and the button's appearance are separate events, so both are awaited before
    // the click.
    ASSERT_TRUE(waitUntil([&] { return job->state() == TransferState::finished && button->isVisible(); }));
    window->toolbar()->validateVisibleItems();
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(item->toolTip(), "Transfers");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return item->isPopoverShown(); }));
    const auto rows = item->controller().shownRows();
    // Has to stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_EQ(rows.size(), 1u);
    TransferRowView* row = rows.front();
    EXPECT_EQ(row->titleLabel()->toolTip(), job->title());
    ASSERT_TRUE(row->revealButton()->isVisible());

    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    const URL copy = URL::fileURL(tree.path("B/report.txt"));
    ASSERT_TRUE(waitUntil([&] {
        const auto& loading = window->pane().browser().loading();
        // The folder and the selection may arrive at different times, so they are tested together.
        // Comparing the whole vector also rules out further selected files.
        return loading.directory && loading.directory->path() == into.path()
            && window->pane().browser().selectedURLs() == std::vector<URL> {copy};
    })) << "the window shows the copy selected";
}

} // namespace
} // namespace vf
