/*
 * Tests the list of transfers and the toolbar item that opens it, both over a real queue filled
 * with fake jobs. A test changes a job, calls its changed() where the queue has to hear of it, and
 * then settle(), since the queue posts its notification on a later turn of the event loop. The
 * view or the item reacts to that notification, and the test reads the result from rows, tooltip
 * or icon key. Checks made without settle() are deliberate: they require an effect at once, as
 * after scrolling or when an item is constructed.
 */
#include "TransfersFixture.h"

#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace vf::test {
namespace {

// The controller is a member of this class and the queue one of its base, so the controller is
// destroyed first and never outlives the queue it was given.
class TransfersViewControllerTest : public TransfersFixture {
protected:
    // In the program the popover holds the view; here the test does.
    ~TransfersViewControllerTest() override
    {
        // Runs while the controller still exists, because a destructor's body comes before its
        // members are destroyed. The question comes first so that view() is not called for a view
        // that was never loaded.
        if (controller.isViewLoaded())
            delete controller.view();
    }

    TransfersViewController controller {queue};

    // The view on screen, as in the popover.
    QWidget* shown()
    {
        QWidget* view = controller.view();
        view->show();
        // Layout happens on the event loop; without this turn, sizes and positions read by a test
        // could be those from before the view was shown.
        QApplication::processEvents();
        return view;
    }

    // Follows the order on screen and reads the titles from the jobs, so it tests which row stands
    // where and not what its label says.
    QStringList titles() const
    {
        QStringList shownTitles;
        for (TransferRowView* row : controller.shownRows())
            shownTitles << row->job()->title();
        return shownTitles;
    }
};

// An empty list still has a height of its own, 96, which leaves room for the two lines of the
// empty state.
TEST_F(TransfersViewControllerTest, WithoutJobsTheEmptyStateIsCentredAndClearIsOff)
{
    QWidget* view = shown();
    EXPECT_EQ(view->width(), TransfersViewController::width);
    EXPECT_EQ(controller.listHeight(), 96);
    EXPECT_FALSE(controller.clearButton()->isEnabled());
    EXPECT_EQ(controller.clearButton()->text(), "Clear");
    ASSERT_TRUE(controller.emptyView()->isVisible());
    QStringList texts;
    for (QLabel* label : controller.emptyView()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList {"No Transfers", "Copies and moves you start appear here."}));
    const QPoint emptyCentre = controller.emptyView()->geometry().center();
    const QPoint listCentre = controller.scrollView()->geometry().center();
    // QRect::center() rounds to whole pixels, so an odd and an even size can be one pixel apart
    // and still be centred.
    EXPECT_LE(std::abs(emptyCentre.x() - listCentre.x()), 1);
    EXPECT_LE(std::abs(emptyCentre.y() - listCentre.y()), 1);
}

// One row is at least 52 pixels high, so twelve need at least 12 × 52 = 624 and the list has to
// stop at 440 and scroll.
TEST_F(TransfersViewControllerTest, RowsFillTheListUpTo440PixelsThenItScrolls)
{
    shown();
    add(TransferState::running, "one");
    settle();
    ASSERT_EQ(controller.shownRows().size(), 1u);
    EXPECT_FALSE(controller.emptyView()->isVisible());
    EXPECT_FALSE(controller.shownRows().front()->showsSeparator()) << "the last row has none";
    EXPECT_FALSE(controller.clearButton()->isEnabled()) << "nothing has ended";
    const int one = controller.listHeight();
    EXPECT_GE(one, 52);

    for (int i = 0; i < 11; ++i)
        add(TransferState::finished, QStringLiteral("ended %1").arg(i));
    settle();
    ASSERT_EQ(controller.shownRows().size(), 12u);
    EXPECT_EQ(controller.listHeight(), 440);
    // The scroll bar gets its range from a later layout, so this waits for it instead of reading
    // it straight away.
    EXPECT_TRUE(waitUntil([&] { return controller.scrollView()->verticalScrollBar()->maximum() > 0; }));
    EXPECT_TRUE(controller.clearButton()->isEnabled());
    const auto rows = controller.shownRows();
    // Separators stand between rows: with twelve rows, indexes 0 to 10 have one and index 11 has
    // none. The row that was last when it was alone must therefore have gained one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->showsSeparator(), i + 1 < rows.size()) << i;
    // Ended jobs come newest first, after the active one.
    EXPECT_EQ(titles().mid(0, 3), (QStringList {"one", "ended 10", "ended 9"}));
}

// A long list keeps the rows out of sight as they were until they scroll into sight.
TEST_F(TransfersViewControllerTest, RowsOutOfSightCatchUpWhenTheyComeIntoSight)
{
    shown();
    std::vector<std::shared_ptr<ShownJob>> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back(add(TransferState::running, QStringLiteral("job %1").arg(i)));
    settle();
    QScrollBar* bar = controller.scrollView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    TransferRowView* first = controller.rows().at(jobs.front().get());
    TransferRowView* last = controller.rows().at(jobs.back().get());
    ASSERT_TRUE(waitUntil([&] { return !last->updatesEnabled(); })) << "out of sight, not repainted";

    for (const auto& job : jobs) {
        job->status = QStringLiteral("moved on");
        job->changed();
    }
    settle();
    EXPECT_EQ(first->statusLabel()->text(), "moved on");
    // The job has changed but its row has not been refreshed; the old text stays for as long as
    // nobody can see it.
    EXPECT_NE(last->statusLabel()->text(), "moved on");

    // No settle() follows: the row must be enabled and current as soon as the scroll value
    // changes, or it would come into sight with old text.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(last->updatesEnabled());
    EXPECT_EQ(last->statusLabel()->text(), "moved on");
}

// Moving a job must move its existing row. A new row would lose whatever the old one held, such as
// a press in progress, so the test compares the widgets themselves.
TEST_F(TransfersViewControllerTest, RunNextReordersTheRowsItAlreadyHas)
{
    shown();
    add(TransferState::queued, "first");
    add(TransferState::queued, "second");
    auto third = add(TransferState::queued, "third");
    settle();
    ASSERT_EQ(titles(), (QStringList {"first", "second", "third"}));
    // A copy of the mapping from job to row. It compares equal afterwards only if each job still
    // has the same row object; rowsMade() also catches rows that were made and thrown away.
    const auto before = controller.rows();
    const int made = controller.rowsMade();

    TransferRowView* row = controller.rows().at(third.get());
    EXPECT_FALSE(row->nextButton()->isHidden());
    EXPECT_TRUE(controller.rows().at(queue.jobs().front().get())->nextButton()->isHidden()) << "already next";
    row->nextButton()->click();
    settle();
    EXPECT_EQ(titles(), (QStringList {"third", "first", "second"}));
    EXPECT_EQ(controller.rowsMade(), made);
    EXPECT_EQ(controller.rows(), before);
}

// While hidden, the view ignores both a new job and a changed one, so its single row keeps its old
// text and stays valid for the pointer held here.
TEST_F(TransfersViewControllerTest, NothingIsRebuiltWhileTheListIsNotShown)
{
    QWidget* view = shown();
    auto job = add(TransferState::running, "running");
    settle();
    TransferRowView* row = controller.shownRows().at(0);
    view->hide();

    add(TransferState::queued, "later");
    job->status = QStringLiteral("changed");
    job->changed();
    settle();
    EXPECT_EQ(controller.shownRows().size(), 1u);
    EXPECT_EQ(controller.rowsMade(), 1);
    EXPECT_NE(row->statusLabel()->text(), "changed");

    // Opening brings it up to date.
    view->show();
    // Called by the test itself, as nothing opens a popover here; it has to catch up with both
    // changes missed while hidden.
    controller.reload();
    EXPECT_EQ(titles(), (QStringList {"running", "later"}));
    EXPECT_EQ(row->statusLabel()->text(), "changed");
}

// Clear removes a failed and a stopped job alike and leaves the running one. With nothing ended
// left, the button turns itself off again.
TEST_F(TransfersViewControllerTest, ClearTakesTheEndedJobsAway)
{
    shown();
    add(TransferState::running, "running");
    // Holding on to the job keeps its address from being reused, so the lookup by pointer below
    // cannot find another job by chance.
    auto ended = add(TransferState::failed, "failed");
    add(TransferState::cancelled, "stopped");
    settle();
    ASSERT_EQ(controller.shownRows().size(), 3u);
    controller.clearButton()->click();
    settle();
    EXPECT_EQ(titles(), (QStringList {"running"}));
    EXPECT_FALSE(controller.rows().contains(ended.get()));
    EXPECT_FALSE(controller.clearButton()->isEnabled());
}

TEST_F(TransfersViewControllerTest, ShowInFolderGoesToTheHandler)
{
    shown();
    auto job = add(TransferState::finished, "done");
    settle();
    std::vector<QueueJob*> revealed;
    // Set after the row was made, so a row may not rely on the handler that was there at its
    // creation.
    controller.onReveal = [&](QueueJob& asked) { revealed.push_back(&asked); };
    controller.shownRows().at(0)->revealButton()->click();
    EXPECT_EQ(revealed, std::vector<QueueJob*> {job.get()});
}

// Adds nothing to the fixture: each test builds its item as a local after the queue, so the item
// goes away before the queue does.
class TransfersToolbarItemTest : public TransfersFixture {};

TEST_F(TransfersToolbarItemTest, TheTooltipNamesOneJobCountsSeveralOrSaysAllIsDone)
{
    TransfersToolbarItem item(queue);
    EXPECT_EQ(item.label(), "Transfers");
    EXPECT_EQ(item.paletteLabel(), "Transfers");

    struct Case {
        const char* name;
        std::vector<TransferState> states;
        bool retries;
        QString tip;
    };
    // Active jobs decide first: a single one is named with its status, several are counted. In the
    // second case queued, paused and scanning count and cancelled does not, which gives 3 of 4.
    // Only with none active do failures matter, and a finished job that can retry counts as one.
    const Case cases[] = {
        {"one active", {TransferState::running, TransferState::finished}, false, "job 0\nstatus 0"},
        {"three active",
         {TransferState::queued, TransferState::paused, TransferState::scanning, TransferState::cancelled},
         false,
         "3 jobs in progress"},
        {"all ended", {TransferState::finished, TransferState::cancelled}, false, "Transfers"},
        {"one failed", {TransferState::finished, TransferState::failed}, false, "Transfers — some items failed"},
        {"one can retry", {TransferState::finished}, true, "Transfers — some items failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A queue for each case, since jobs left from the previous one would change the count.
        TransferQueue own {prefs, *log, CopyProviders()};
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            auto job = std::make_shared<ShownJob>();
            job->current = c.states[i];
            job->shownTitle = QStringLiteral("job %1").arg(i);
            job->status = QStringLiteral("status %1").arg(i);
            job->retries = c.retries;
            own.add(job);
        }
        // Built after the jobs were added and read without settle(), so the constructor has to
        // take the queue's present state and not wait for a notification.
        TransfersToolbarItem shown(own);
        EXPECT_EQ(shown.toolTip(), c.tip);
        EXPECT_FALSE(shown.isHidden());
    }
}

TEST_F(TransfersToolbarItemTest, TheItemShowsWhileTheQueueHoldsJobsAndKeepsAnUnchangedImage)
{
    TransfersToolbarItem item(queue);
    EXPECT_TRUE(item.isHidden());
    EXPECT_EQ(item.toolTip(), "Transfers");
    ASSERT_TRUE(item.shownIcon());
    // An unset step differs from step 0: unset means no progress to draw, while 0 is a ring at its
    // start.
    EXPECT_FALSE(item.shownIcon()->step);

    auto job = add(TransferState::running);
    // Set between add() and settle(), so the notification that add() left pending already finds
    // them; no changed() is needed.
    job->total = 100;
    job->done = 50;
    settle();
    EXPECT_FALSE(item.isHidden());
    // The ring has 48 steps, so 50 of 100 is step 24.
    EXPECT_EQ(item.shownIcon()->step, 24);
    const int changes = item.imageChanges();
    for (int i = 0; i < 40; ++i) {
        // The last value is 50 + 39 × 0.01 = 50.39, which is 24.19 steps and still step 24. Many
        // small advances must not redraw the icon each time.
        job->done = 50 + i * 0.01;
        job->changed();
        settle();
    }
    EXPECT_EQ(item.imageChanges(), changes) << "the same key keeps the image";
    job->done = 100;
    job->changed();
    settle();
    EXPECT_EQ(item.shownIcon()->step, 48);
    EXPECT_EQ(item.imageChanges(), changes + 1);

    // Active jobs whose size is not known yet show the short arc, not the check mark.
    job->total = 0;
    job->done = 0;
    job->changed();
    settle();
    EXPECT_EQ(item.shownIcon()->step, 0);

    job->current = TransferState::failed;
    job->changed();
    settle();
    EXPECT_EQ(item.shownIcon(), TransferRing::Key(std::nullopt, true));
}

// The item calls for attention while a failure is new: once the popover has shown it the item
// is plain again, and a later failure (another job's, or the same job's after a retry) calls again.
TEST_F(TransfersToolbarItemTest, EachNewFailureTurnsTheItemOrangeUntilThePopoverShowsIt)
{
    TransfersToolbarItem item(queue);
    const TransferRing::Key orange(std::nullopt, true);
    const TransferRing::Key plain(std::nullopt, false);
    auto first = add(TransferState::failed);
    settle();
    EXPECT_EQ(item.shownIcon(), orange);

    item.activate();
    ASSERT_TRUE(item.isPopoverShown());
    settle();
    EXPECT_EQ(item.shownIcon(), plain);
    // activate() opens and closes in turn; the popover must be closed here, or the next failure
    // would count as seen at once.
    item.activate();
    ASSERT_FALSE(item.isPopoverShown());

    auto second = add(TransferState::finished);
    // Changed after the job was added, so changed() has to announce it. A finished job that can
    // retry is a failure too.
    second->retries = true;
    second->changed();
    settle();
    EXPECT_EQ(item.shownIcon(), orange) << "a second failed job is new";
    item.activate();
    settle();
    EXPECT_EQ(item.shownIcon(), plain);

    // A failure that arrives while the popover is open is seen at once.
    auto third = add(TransferState::failed);
    settle();
    EXPECT_EQ(item.shownIcon(), plain);
    item.activate();
    ASSERT_FALSE(item.isPopoverShown());

    // The first job runs again and fails again.
    first->current = TransferState::running;
    first->changed();
    first->current = TransferState::failed;
    // The test reports the end itself, as the fake job does not run. No turn of the event loop
    // lies between running and failed, so the state looks the same before and after, yet the
    // failure must count as new.
    first->onFinish(*first);
    settle();
    EXPECT_EQ(item.shownIcon(), orange);
}

TEST_F(TransfersToolbarItemTest, ClearingTheLastJobsHidesTheItemAndClosesItsPopover)
{
    TransfersToolbarItem item(queue);
    add(TransferState::finished);
    add(TransferState::cancelled);
    settle();
    ASSERT_FALSE(item.isHidden());
    item.activate();
    ASSERT_TRUE(item.isPopoverShown());
    EXPECT_EQ(item.controller().shownRows().size(), 2u) << "opening reloads the list";
    item.togglePopover();
    EXPECT_FALSE(item.isPopoverShown()) << "a second press closes it";
    item.togglePopover();
    ASSERT_TRUE(item.isPopoverShown());

    // The popover is open again at this point, so the checks below show that emptying the queue
    // closes it.
    item.controller().clearButton()->click();
    settle();
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_TRUE(item.isHidden());
    EXPECT_FALSE(item.isPopoverShown());
}

TEST_F(TransfersToolbarItemTest, TheRevealHandlerReachesThePopoversRows)
{
    TransfersToolbarItem item(queue);
    auto job = add(TransferState::finished);
    settle();
    std::vector<QueueJob*> revealed;
    // Given to the item before its popover is first opened; the click has to travel from the row
    // through the controller to this handler, with the row's own job.
    item.setOnReveal([&](QueueJob& asked) { revealed.push_back(&asked); });
    item.activate();
    ASSERT_EQ(item.controller().shownRows().size(), 1u);
    item.controller().shownRows().front()->revealButton()->click();
    EXPECT_EQ(revealed, std::vector<QueueJob*> {job.get()});
}

} // namespace
} // namespace vf::test
