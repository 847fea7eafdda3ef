/*
 * Checks what a window does while a folder is still being opened: it shows a notice with a Cancel
 * button, and the opening ends by arriving, being cancelled or failing. A test starts an opening
 * that stays suspended on a gate, looks at the notice bar, then answers the gate with a folder or
 * with nothing. A failure travels through the opening to a handler that stores it for the test.
 * The answer takes effect through the event loop, so the tests wait or drain the queue before they
 * look.
 */
#include "WindowView/BrowserWindowController.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QPushButton>

#include <cerrno>

namespace vf {
namespace {

using test::waitUntil;

// An opening that yields what the test answers: a folder, or none for a failure.
QCoro::Task<URL> answered(std::shared_ptr<OneShot<std::optional<URL>>> gate)
{
    const std::optional<URL> answer = co_await OneShot<std::optional<URL>>::wait(gate);
    // An empty answer becomes an error with EHOSTUNREACH, the code the failure test expects back
    // from the handler.
    if (!answer)
        throw PosixError(EHOSTUNREACH);
    co_return *answer;
}

class PendingOpeningTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        window = std::make_unique<BrowserWindowController>(folder("start"), std::nullopt, std::nullopt, services);
        window->page().showWindow();
        QApplication::processEvents();
    }

    std::shared_ptr<PaneTask> open(Pane* pane, std::optional<FolderOpenSession::Notice> notice)
    {
        gate = std::make_shared<OneShot<std::optional<URL>>>();
        // The lambda holds its own pointer to the gate, so a later open, which replaces the
        // member, leaves this opening waiting on the gate it was given.
        FolderOpenSession::Operation operation = [gate = gate](CancelToken) { return answered(gate); };
        return window->openFolder(pane, std::move(notice), operation,
                                  [this](std::exception_ptr error) { failures.push_back(error); });
    }

    NoticeBar& bar() { return *window->split().noticeBar(); }
    bool barShown() { return bar().isVisibleTo(window->window()); }

    std::unique_ptr<BrowserWindowController> window;
    std::shared_ptr<OneShot<std::optional<URL>>> gate;
    std::vector<std::exception_ptr> failures;
    const FolderOpenSession::Notice connecting {QStringLiteral("network"), QStringLiteral("Connecting to “box”…")};
};

TEST_F(PendingOpeningTest, ThePendingNoticeShowsWithCancelAndTheFolderOpensWhenReady)
{
    open(nullptr, connecting);
    ASSERT_TRUE(barShown());
    EXPECT_EQ(bar().label()->text(), connecting.text);
    EXPECT_EQ(bar().label()->toolTip(), connecting.text);
    EXPECT_EQ(bar().button()->text(), QStringLiteral("Cancel"));

    const URL served = folder("served");
    gate->answer(served);
    ASSERT_TRUE(waitUntil([&] { return window->pane().destination() == Destination::folder(served); }));
    // One entry, the start folder: the wait itself adds nothing to the history.
    EXPECT_EQ(window->pane().history.back, std::vector {Destination::folder(folder("start"))});
    EXPECT_FALSE(barShown()) << "the arrival takes the notice away";
    EXPECT_TRUE(failures.empty());
}

TEST_F(PendingOpeningTest, CancelEndsTheOpeningAndItsNoticeAndNothingArrives)
{
    open(nullptr, connecting);
    ASSERT_TRUE(barShown());
    bar().button()->click();
    EXPECT_FALSE(barShown());
    EXPECT_FALSE(window->pane().opening().request());
    gate->answer(folder("served"));
    // The late answer resumes the ended opening through this thread's queue.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("start")));
    EXPECT_TRUE(failures.empty());
}

TEST_F(PendingOpeningTest, AFailureTakesTheNoticeAwayAndReachesTheFailureHandler)
{
    open(nullptr, connecting);
    gate->answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    EXPECT_FALSE(barShown());
    // A different type of exception would escape the catch and fail the test.
    try {
        std::rethrow_exception(failures.front());
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EHOSTUNREACH);
    }
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("start")));
}

TEST_F(PendingOpeningTest, NoNoticeShowsNothingAndAClosedWindowStartsNothing)
{
    open(nullptr, std::nullopt);
    // The opening is pending even though no bar shows.
    EXPECT_TRUE(window->pane().opening().request());
    EXPECT_FALSE(barShown());
    window->close();
    // open makes a new gate, so the answer below goes to the opening asked of the closed window,
    // while the first gate stays unanswered.
    open(nullptr, connecting);
    gate->answer(folder("served"));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(window->pane().destination(), Destination::folder(folder("start")));
}

} // namespace
} // namespace vf
