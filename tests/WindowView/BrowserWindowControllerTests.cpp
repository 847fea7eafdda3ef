/*
 * Opens real browser windows on temporary folders and checks their sizes, titles, panes,
 * active-pane switching, navigation and closing. A controller owns the panes, while its page sits
 * in a tab group that is the top-level widget, so tests act on one side and look at the other.
 * Listings, focus changes and deferred deletions arrive through the event loop, which is why many
 * checks wait for a condition or process events first. The closing tests count calls of the close
 * handler to show that a window reports its end once, whichever way it goes.
 */
#include "WindowView/BrowserWindowController.h"

#include "Inspector/InspectorViewController.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/StatusBarController.h"
#include "WindowView/WindowDualPane.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace vf {
namespace {

using test::waitUntil;

class BrowserWindowTest : public test::WindowFixture {
protected:
    // Builds a controller with the fixture's services, shows its window and runs pending events,
    // so that layouts are in place before the caller measures anything. The caller owns the
    // controller.
    std::unique_ptr<BrowserWindowController> open(URL location, std::optional<URL> second = std::nullopt,
                                                  std::optional<URL> select = std::nullopt)
    {
        auto controller = std::make_unique<BrowserWindowController>(std::move(location), std::move(select),
                                                                    std::move(second), services);
        controller->page().showWindow();
        QApplication::processEvents();
        return controller;
    }

    // Tells whether two panes share the width evenly. One pixel of difference is allowed because
    // an odd width cannot be halved: 500 and 501 pass, 499 and 501 do not. A container without
    // exactly two panes is not centred.
    static bool centred(const PaneContainerViewController& container)
    {
        const QList<int> sizes = container.sizes();
        return sizes.size() == 2 && std::abs(sizes[0] - sizes[1]) <= 1;
    }
};

TEST_F(BrowserWindowTest, AWindowIsBuiltAtItsSizeAndCannotBeMadeSmallerThanItsMinimum)
{
    auto window = open(folder("home"));
    BrowserTabGroup* group = window->page().group();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->size(), QSize(1240, 780));
    EXPECT_FALSE(group->tabs()->tabBar()->isVisible()) << "one tab: no tab bar";
    // Asking for less than the minimum gives the minimum, 760 by 420; the later request for 2000
    // by 1000 is met exactly, so the first size is no upper bound.
    group->resize(100, 100);
    EXPECT_EQ(group->size(), QSize(760, 420));
    group->resize(2000, 1000);
    EXPECT_EQ(group->size(), QSize(2000, 1000));
}

TEST_F(BrowserWindowTest, TheFirstPaneLoadsItsFolderSelectingTheItemAndTitlesTheWindow)
{
    const URL home = folder("Home");
    // Gives the dotted path below a real folder to pass through.
    tree.folder("Projects");
    tree.file("Home/a.txt");
    tree.file("Home/b.txt");
    const URL selected = URL::fileURL(tree.path("Home/b.txt"));
    // The location is spelled with a detour through Projects, and the pane must still report plain
    // Home.
    auto window = open(URL::fileURL(tree.path("Projects/../Home"), true), std::nullopt, selected);
    Pane& pane = window->pane();
    EXPECT_EQ(window->panes().size(), 1u);
    EXPECT_EQ(pane.location(), home);
    EXPECT_TRUE(pane.countsVisitOnLanding) << "the first navigation counts the visit";
    // The rows and the folder's own entry are loaded in the background, so both are waited for
    // before the entry is dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return pane.browser().model().rowCount() == 2 && pane.folderEntry(); }));
    // The selection has its own wait, since it may follow the rows rather than come with them.
    ASSERT_TRUE(waitUntil([&] { return pane.browser().selectedURLs() == std::vector<URL> {selected}; }));
    EXPECT_EQ(pane.folderEntry()->url().path(), home.path());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Home"));
    EXPECT_EQ(window->page().group()->windowTitle(), QStringLiteral("Home"));
    EXPECT_EQ(pane.navigationRevision(), 0) << "the first destination is the one the pane was made with";
}

TEST_F(BrowserWindowTest, OnePaneShowsNoHeaderOrStripAndTheWindowStatusBar)
{
    auto window = open(folder("home"));
    PaneHostViewController& host = window->pane().host();
    EXPECT_FALSE(host.header()->isVisible());
    EXPECT_FALSE(host.statusBar()->isVisible());
    // The list takes up the whole host, so the hidden header and strip leave no gap.
    EXPECT_EQ(window->pane().browser().view()->geometry(), host.rect());
    MainSplitViewController& split = window->split();
    EXPECT_TRUE(split.status()->isVisible());
    EXPECT_EQ(split.status()->height(), 28);
    EXPECT_FALSE(split.noticeBar()->isVisible());
    EXPECT_FALSE(split.scopeBar()->isVisible());
    EXPECT_TRUE(split.sidebar()->isVisible());
    EXPECT_GT(split.sizes()[0], 0);
    // The inspector starts collapsed.
    EXPECT_EQ(split.sizes()[2], 0);
    // The visible region is what remains after clipping by the parents, so this check covers a
    // widget that counts as shown but has no room.
    EXPECT_TRUE(split.inspector()->visibleRegion().isEmpty());
}

TEST_F(BrowserWindowTest, TwoPanesShowTheirHeadersAndStripsAndCentreTheDividerOnce)
{
    const URL left = folder("left");
    const URL right = folder("right");
    // Built without open(), so the active pane is checked before this test processes events; the
    // divider is measured after them.
    auto window = std::make_unique<BrowserWindowController>(left, std::nullopt, right, services);
    window->page().showWindow();
    PaneContainerViewController& container = *window->split().panes();
    ASSERT_EQ(window->panes().size(), 2u);
    EXPECT_EQ(&window->pane(), window->panes()[0].get()) << "the first pane stays active";
    QApplication::processEvents();
    EXPECT_TRUE(centred(container));

    for (const auto& pane : window->panes()) {
        PaneHostViewController& host = pane->host();
        EXPECT_TRUE(host.header()->isVisible());
        EXPECT_EQ(host.header()->height(), 30);
        EXPECT_TRUE(host.statusBar()->isVisible());
        EXPECT_EQ(host.statusBar()->height(), 26);
        // Compares each header's state with whether its pane is the active one, so one header is
        // lit and the other is not.
        EXPECT_EQ(host.header()->isActive(), pane.get() == &window->pane());
        EXPECT_EQ(pane->navigationRevision(), 0);
    }
    EXPECT_EQ(window->panes()[1]->location(), right);
    EXPECT_EQ(window->panes()[0]->host().header()->label()->text(), QStringLiteral("left"));
    EXPECT_EQ(window->panes()[1]->host().header()->label()->text(), QStringLiteral("right"));
    EXPECT_FALSE(window->split().status()->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("left"));

    // Pulls the divider well off centre before the second pane is removed, so an even split later
    // on cannot be left over from the first one.
    container.setSizes({700, 300});
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 1u);
    EXPECT_EQ(container.count(), 1);
    EXPECT_FALSE(window->pane().host().header()->isVisible());
    EXPECT_FALSE(window->pane().host().statusBar()->isVisible());
    EXPECT_TRUE(window->split().status()->isVisible());

    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 2u);
    EXPECT_EQ(window->panes()[1]->location(), left) << "a new second pane opens at the active pane's folder";
    // The sizes are set after the pane is added but before events run. They differ by 400 pixels,
    // so centred() passes only if the new centring happens in the event loop and overrides them.
    container.setSizes({700, 300});
    QApplication::processEvents();
    EXPECT_TRUE(centred(container)) << "adding the second pane again centres again";
}

TEST_F(BrowserWindowTest, FocusInTheOtherPaneOrAClickOnItsHeaderMakesItActive)
{
    auto window = open(folder("left"), folder("right"));
    // Qt gives keyboard focus to widgets of the active window, so the focus checks below need this
    // window active first.
    QApplication::setActiveWindow(window->page().group());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window->page().group(); }));
    Pane& first = *window->panes()[0];
    Pane& second = *window->panes()[1];
    ASSERT_EQ(&window->pane(), &first);

    // An item view receives its mouse events through its viewport, so the click is sent there and
    // not to the view.
    QWidget* list = second.browser().outline()->viewport();
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return &window->pane() == &second; })) << "clicking into the list";
    EXPECT_TRUE(second.host().header()->isActive());
    EXPECT_FALSE(first.host().header()->isActive());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("right"));

    // Focus is moved without a click, to show that the active pane follows focus itself and not
    // just the mouse.
    first.browser().outline()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return &window->pane() == &first; })) << "focus moved by keyboard";

    QTest::mouseClick(second.host().header(), Qt::LeftButton);
    EXPECT_EQ(&window->pane(), &second) << "the header";
    EXPECT_TRUE(second.browser().outline()->hasFocus()) << "the header click focuses the pane's list";
}

TEST_F(BrowserWindowTest, GoingSomewhereElseUpdatesThatPaneAndOnlyItsOwnChrome)
{
    const URL left = folder("left");
    const URL right = folder("right");
    const URL elsewhere = folder("Elsewhere");
    tree.file("Elsewhere/one.txt");
    auto window = open(left, right);
    Pane& first = *window->panes()[0];
    Pane& second = *window->panes()[1];

    // The pane is named here and is not the active one: its location, revision and header change,
    // while the window title and the active pane stay.
    window->go(Destination::folder(elsewhere), &second, std::nullopt, true, false);
    EXPECT_EQ(second.location(), elsewhere);
    EXPECT_EQ(second.navigationRevision(), 1);
    EXPECT_FALSE(second.countsVisitOnLanding);
    EXPECT_EQ(second.host().header()->label()->text(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("left")) << "another pane leaves the window title";
    EXPECT_EQ(&window->pane(), &first);
    ASSERT_TRUE(waitUntil([&] { return second.browser().model().rowCount() == 1 && second.folderEntry(); }));
    EXPECT_EQ(second.folderEntry()->url().path(), elsewhere.path());

    // With no pane named, go() acts on the active pane, which is still the first.
    window->go(Destination::recents());
    EXPECT_EQ(first.destination(), Destination::recents());
    EXPECT_EQ(first.location(), left) << "results keep the folder to return to";
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Recents"));
    EXPECT_EQ(first.host().header()->label()->text(), QStringLiteral("Recents"));

    // A call with the default arguments leaves the visit counted, unlike the explicit call above
    // for the second pane.
    window->go(Destination::folder(elsewhere));
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(first.location(), elsewhere);
    EXPECT_TRUE(first.countsVisitOnLanding);
}

// A group deleted without a close still closes its windows, and their pages survive it: a read
// that lands afterwards reaches nothing of the window (checked under the address sanitizer).
TEST_F(BrowserWindowTest, AGroupDeletedWithoutClosingClosesItsWindowsAndKeepsTheirPages)
{
    // A large folder makes it likely that the listing is still being read when the group is
    // deleted.
    for (int i = 0; i < 2000; ++i)
        tree.file("many/" + std::to_string(i));
    auto window = open(folder("many"));
    int closes = 0;
    window->onClose = [&] { ++closes; };
    Pane& pane = *window->panes()[0];
    // Deletes the top-level widget directly, so no close() call comes first; the controller must
    // still end up closed and its handler must run once.
    delete window->page().group();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(closes, 1);
    // The window widget and the pane's header are still there after the group is gone, so the
    // controller can go on using them.
    ASSERT_TRUE(window->window());
    EXPECT_TRUE(pane.host().header());
    // The reads end on their threads and land through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    // Navigating a closed window starts another read. It must settle without harm and without
    // running the close handler a second time.
    window->go(Destination::folder(folder("many")));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(closes, 1);
}

TEST_F(BrowserWindowTest, ClosingAGroupClosesEachOfItsTabsOnce)
{
    auto first = open(folder("one"));
    auto second = open(folder("two"));
    auto third = open(folder("three"));
    // The windows open in separate groups; joining moves the second and third into the first one's
    // group, which then shows its tab bar.
    second->page().joinTabGroup(*first->page().group());
    third->page().joinTabGroup(*first->page().group());
    QApplication::processEvents();
    BrowserTabGroup* group = first->page().group();
    ASSERT_EQ(group->pages().size(), 3);
    EXPECT_TRUE(group->tabs()->tabBar()->isVisible());

    int closes[3] = {};
    first->onClose = [&] { ++closes[0]; };
    second->onClose = [&] { ++closes[1]; };
    third->onClose = [&] { ++closes[2]; };
    int groupClosings = 0;
    QObject::connect(group, &BrowserTabGroup::closing, [&] { ++groupClosings; });

    // The close button of one tab closes that window only.
    const int index = group->tabs()->indexOf(third->window());
    // Emits the signal that QTabWidget sends when a tab's close button is pressed. The index is
    // looked up from the window, so the tab order does not matter.
    Q_EMIT group->tabs()->tabCloseRequested(index);
    EXPECT_EQ(groupClosings, 0);
    EXPECT_EQ(closes[2], 1);
    EXPECT_TRUE(third->isClosed());
    EXPECT_EQ(group->pages().size(), 2);
    EXPECT_FALSE(first->isClosed());

    // A QPointer turns null when its object is destroyed, so it can be watched without touching a
    // deleted group.
    QPointer<BrowserTabGroup> watched = group;
    group->close();
    EXPECT_EQ(closes[0], 1);
    EXPECT_EQ(closes[1], 1);
    EXPECT_EQ(groupClosings, 1) << "the group tells its previews once";
    EXPECT_TRUE(first->isClosed() && second->isClosed());
    // The group is deleted some time after close() returns, so its end is waited for.
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    // Closing a closed window again and destroying a closed controller must add nothing: the
    // counts stay 1, 1 and 1, which gives the 3 below.
    first->close();
    second.reset();
    EXPECT_EQ(closes[0] + closes[1] + closes[2], 3) << "each window closed once";
}

TEST_F(BrowserWindowTest, AControllerReleasedByItsCloseHandlerLeavesNothingBehind)
{
    // release() gives up the unique_ptr's ownership, so the handler's delete is the only one.
    BrowserWindowController* window = open(folder("one")).release();
    // The handler destroys the controller that called it, along with the handler itself, so the
    // closing code carries on with its controller gone. The pointer is captured by value for that
    // reason.
    window->onClose = [window] { delete window; };
    QPointer<BrowserTabGroup> group = window->page().group();
    group->close();
    ASSERT_TRUE(waitUntil([&] { return group.isNull(); }));
}

} // namespace
} // namespace vf
