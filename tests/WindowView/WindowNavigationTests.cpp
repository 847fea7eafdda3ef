#include "WindowView/BrowserWindowController.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "Platform/OneShot.h"
#include "WindowView/Pane.h"

#include <QApplication>

namespace vf {
namespace {

using test::waitUntil;
using Direction = BrowserNavigation::Direction;

QCoro::Task<URL> held(std::shared_ptr<OneShot<URL>> gate)
{
    co_return co_await OneShot<URL>::wait(gate);
}

class WindowNavigationTest : public test::WindowFixture {
protected:
    std::unique_ptr<BrowserWindowController> open(URL location)
    {
        auto controller = std::make_unique<BrowserWindowController>(std::move(location), std::nullopt,
                                                                    std::nullopt, services);
        controller->showWindow();
        QApplication::processEvents();
        return controller;
    }

    static bool shows(Pane& pane, const URL& folder)
    {
        return waitUntil([&] {
            return pane.browser().loading().directory == folder && pane.browser().model().rowCount() > 0;
        });
    }
};

TEST_F(WindowNavigationTest, BackToTheParentSelectsTheFolderTheWindowCameFrom)
{
    const URL a = folder("A");
    const URL sub = folder("A/sub");
    tree.file("A/sub/inside.txt", "x");
    tree.file("A/other.txt", "x");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(shows(pane, a));
    EXPECT_TRUE(pane.history.back.empty()) << "the first folder of a window records nothing";

    window->go(Destination::folder(sub));
    ASSERT_TRUE(shows(pane, sub));
    window->go(Destination::folder(sub));
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)}) << "going where the pane is pushes nothing";

    EXPECT_TRUE(window->navigateHistory(Direction::back, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(sub)});
    ASSERT_TRUE(shows(pane, a));
    ASSERT_TRUE(waitUntil([&] { return !pane.browser().selectedURLs().empty(); }));
    EXPECT_EQ(pane.browser().selectedURLs().front().path(), sub.path());

    EXPECT_TRUE(window->navigateHistory(Direction::forward, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(sub));
    EXPECT_TRUE(pane.history.forward.empty());
    EXPECT_FALSE(window->navigateHistory(Direction::forward, pane)) << "nothing ahead";
}

TEST_F(WindowNavigationTest, ARecordedMoveAfterBackEmptiesForward)
{
    const URL a = folder("A"), b = folder("B"), c = folder("C");
    auto window = open(a);
    Pane& pane = window->pane();
    window->go(Destination::folder(b));
    window->goBack();
    EXPECT_EQ(pane.history.forward, std::vector {Destination::folder(b)});
    window->go(Destination::folder(c));
    EXPECT_TRUE(pane.history.forward.empty());
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(a)});
    EXPECT_FALSE(window->navigateHistory(Direction::forward, pane));
    EXPECT_EQ(pane.destination(), Destination::folder(c));
}

TEST_F(WindowNavigationTest, HistoryIsRefusedForAClosedWindowOrAStrangersPane)
{
    const URL a = folder("A"), b = folder("B");
    auto window = open(a);
    auto other = open(b);
    window->go(Destination::folder(b));
    EXPECT_FALSE(window->navigateHistory(Direction::back, other->pane()));
    window->close();
    EXPECT_FALSE(window->navigateHistory(Direction::back, window->pane()));
    EXPECT_EQ(window->pane().destination(), Destination::folder(b));
}

TEST_F(WindowNavigationTest, EnclosingFolderGoesUpSelectingTheChildAndStopsAtTheRoot)
{
    const URL a = folder("A");
    const URL sub = folder("A/sub");
    auto window = open(sub);
    Pane& pane = window->pane();
    window->goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    EXPECT_EQ(pane.history.back, std::vector {Destination::folder(sub)});
    ASSERT_TRUE(shows(pane, a));
    ASSERT_TRUE(waitUntil([&] { return !pane.browser().selectedURLs().empty(); }));
    EXPECT_EQ(pane.browser().selectedURLs().front().path(), sub.path());

    // Results go back to the folder they were started from.
    window->go(Destination::recents());
    window->goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(a));

    const URL root = URL::fileURL("/", true);
    window->go(Destination::folder(root));
    const auto back = pane.history.back;
    window->goToEnclosingFolder();
    EXPECT_EQ(pane.destination(), Destination::folder(root));
    EXPECT_EQ(pane.history.back, back) << "the root has nowhere to go";
}

TEST_F(WindowNavigationTest, EveryNavigationEndsAPendingFolderOpening)
{
    auto window = open(folder("A"));
    Pane& pane = window->pane();
    bool delivered = false;
    auto gate = std::make_shared<OneShot<URL>>();
    FolderOpenSession::Operation operation = [gate](CancelToken) { return held(gate); };
    pane.opening().open(std::nullopt, operation, [&](FolderOpenSession::Outcome) { delivered = true; });
    ASSERT_TRUE(pane.opening().request());
    // Even a navigation to where the pane already is ends it.
    window->go(Destination::folder(pane.location()));
    EXPECT_FALSE(pane.opening().request());
    gate->answer(folder("B"));
    test::spin(std::chrono::milliseconds(50));
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace vf
