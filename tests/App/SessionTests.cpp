/*
 * Drives a session through the program's delegate in one process: windows are opened, saved under
 * the session key, closed, and opened again from plans made out of the stored bytes. Saving writes
 * the front-most window first, while the plans come with the front one last, so that opening them
 * in order leaves it on top. The tests read the stored session directly as well as the reopened
 * windows, which tells a fault in saving from one in restoring. Last, a hand-made plan is opened
 * without any stored session.
 */
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneModes.h"
#include "Platform/UserDefaults.h"
#include "Prefs/BrowserViewMode.h"
#include "Prefs/Prefs.h"
#include "Records/SessionStorage.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WorkspaceWindows.h"

#include "NativeParts.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowSnapshot.h"

#include <QTabWidget>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The program's delegate over the shared preferences, whose session and reopening choice are
// put back afterwards.
class SessionTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because the folder tree and the preferences used below belong to
        // it.
        ProgramFixture::SetUp();
        c = URL::fileURL(tree.folder("C"), true);
        // A session left in the shared preferences would otherwise be read as this test's own.
        defaults().remove(AppDelegate::sessionKey);
    }

    void TearDown() override
    {
        // Done before the base ends, while the preferences are still reached through its services.
        prefs().setReopenWindows(true);
        defaults().remove(AppDelegate::sessionKey);
        ProgramFixture::TearDown();
    }

    Prefs& prefs() { return services.preferences(); }
    UserDefaults& defaults() { return prefs().defaults(); }

    // No data, undecodable data and a stored session without windows all give an empty list. A
    // test that must tell them apart has to look at the raw value too.
    std::vector<Workspace> stored()
    {
        const std::optional<QByteArray> data = defaults().data(AppDelegate::sessionKey);
        if (!data)
            return {};
        return SessionStorage::decode(*data).value_or(std::vector<Workspace> {});
    }

    // The conversion reads the path as UTF-8, so it suits only folders whose names are valid
    // UTF-8.
    QString path(const URL& url) { return QString::fromStdString(url.path()); }

    // A tab group of A and B with A selected, and then C beside A in a window of its own, in front.
    void openGroupAndWindow()
    {
        BrowserWindowController& first = delegate->openWindow(a);
        // Passing the first window makes B a tab of its group instead of a window of its own.
        delegate->openWindow(b, std::nullopt, std::nullopt, first.window());
        // Selects A again after B was opened, which is what the stored selected tab of 0 rests on.
        first.page().showWindow();
        BrowserWindowController& dual = delegate->openWindow(c, std::nullopt, a);
        // Moves the focus to the second pane, A, so the active pane has index 1 and can't be
        // mistaken for a default of 0.
        dual.dualPane().focusOtherPane();
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(dual.window()); }));
    }

    URL c;
};

TEST_F(SessionTest, GroupsAreStoredFrontMostFirstAndReopenWithTheFrontOneLast)
{
    openGroupAndWindow();
    delegate->saveSession();
    const std::vector<Workspace> windows = stored();
    ASSERT_EQ(windows.size(), 2u);
    // The outer list holds tabs and the inner one panes: {{C, A}} is one tab with two panes, while
    // {{A}, {B}} below is two tabs with one pane each.
    EXPECT_EQ(windows[0].tabs, (std::vector<QStringList> {{path(c), path(a)}}));
    EXPECT_EQ(windows[0].activePanes, (std::vector<qint64> {1}));
    EXPECT_EQ(windows[1].tabs, (std::vector<QStringList> {{path(a)}, {path(b)}}));
    EXPECT_EQ(windows[1].selectedTab, 0);
    ASSERT_TRUE(windows[1].navigation.has_value());

    // Loops over a copy, since closing windows takes them out of the delegate's own list.
    for (BrowserWindowController* controller : std::vector(delegate->windowControllers()))
        controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));

    const std::vector<AppDelegate::SessionPlan> plans = test::runTask(delegate->sessionPlans());
    ASSERT_EQ(plans.size(), 2u);
    // The order is now reversed: the group with two tabs, stored second, is planned first, and the
    // front window comes last.
    EXPECT_EQ(plans[0].plan.tabs.size(), 2u);
    EXPECT_EQ(plans[1].plan.tabs.size(), 1u);
    ASSERT_TRUE(delegate->openSession(plans));

    const std::vector<BrowserWindowController*>& reopened = delegate->windowControllers();
    ASSERT_EQ(reopened.size(), 3u);
    BrowserWindowController& tabA = *reopened[0];
    BrowserWindowController& tabB = *reopened[1];
    BrowserWindowController& dual = *reopened[2];
    EXPECT_EQ(tabA.pane().location(), a);
    EXPECT_EQ(tabB.pane().location(), b);
    ASSERT_NE(tabA.page().group(), nullptr);
    EXPECT_EQ(tabA.page().group(), tabB.page().group());
    EXPECT_EQ(tabA.page().group()->currentPage(), tabA.window());
    ASSERT_EQ(dual.panes().size(), 2u);
    EXPECT_NE(dual.page().group(), tabA.page().group());
    EXPECT_EQ(dual.panes()[0]->location(), c);
    // Compares addresses, because the location alone would not show which pane object is active.
    EXPECT_EQ(&dual.pane(), dual.panes()[1].get());
    EXPECT_TRUE(test::waitUntil([&] { return test::isActive(dual.window()); }));
}

TEST_F(SessionTest, AtLaunchTheFrontWindowOpensFirstAndTheOthersBehindItOnceItIsListed)
{
    openGroupAndWindow();
    delegate->saveSession();
    // The windows stored: their tabs' folders, front-most first.
    const auto folders = [this] {
        // Only the folders are compared, so that other stored details, such as navigation, may
        // differ between two saves.
        std::vector<std::vector<QStringList>> tabs;
        for (const Workspace& window : stored())
            tabs.push_back(window.tabs);
        return tabs;
    };
    const std::vector<std::vector<QStringList>> before = folders();
    ASSERT_EQ(before.size(), 2u);
    for (BrowserWindowController* controller : std::vector(delegate->windowControllers()))
        controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));

    // Takes the plans in the same order as openSession, front one last, but opens that last one at
    // once and leaves the rest for later.
    ASSERT_TRUE(delegate->openSessionFrontFirst(test::runTask(delegate->sessionPlans())));
    // No events are processed since the call, so the group can't have opened yet.
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    BrowserWindowController& dual = *delegate->windowControllers().front();
    ASSERT_EQ(dual.panes().size(), 2u);
    EXPECT_EQ(dual.panes()[0]->location(), c);
    // A quit before the others open keeps them in the session, behind the front window.
    delegate->saveSession();
    EXPECT_EQ(folders(), before);

    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().size() == 3u; }, 10s));
    // Read as soon as the third window exists: the front listing must already be complete by then,
    // not merely begun.
    const BrowserLoading& loading = dual.pane().browser().loading();
    EXPECT_TRUE(loading.isLoaded && !loading.hasPartialListing);
    // The dual-pane window opened first and holds index 0, so the tabs follow at 1 and 2, unlike
    // after openSession, where they come before it.
    BrowserWindowController& tabA = *delegate->windowControllers()[1];
    BrowserWindowController& tabB = *delegate->windowControllers()[2];
    EXPECT_EQ(tabA.pane().location(), a);
    EXPECT_EQ(tabB.pane().location(), b);
    EXPECT_EQ(tabA.page().group(), tabB.page().group());
    EXPECT_TRUE(test::waitUntil([&] { return test::isActive(dual.window()); }));
    // Once open, they are stored as windows, not twice.
    delegate->saveSession();
    EXPECT_EQ(folders(), before);
}

TEST_F(SessionTest, AFolderWhoseNameIsNotUTF8ReopensByteForByte)
{
    // Neither byte is valid UTF-8 here: E9 would need continuation bytes but a space follows, and
    // FF never occurs in UTF-8.
    const URL odd = URL::fileURL(tree.folder(std::string("caf\xE9 \xFF")), true);
    delegate->openWindow(odd);
    delegate->saveSession();
    for (BrowserWindowController* controller : std::vector(delegate->windowControllers()))
        controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));

    const std::vector<AppDelegate::SessionPlan> plans = test::runTask(delegate->sessionPlans());
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_TRUE(delegate->openSession(plans));
    ASSERT_EQ(delegate->windowControllers().size(), 1u);
    // Compares the raw bytes. Through QString both names could lose the odd bytes alike and still
    // match.
    EXPECT_EQ(delegate->windowControllers().front()->pane().location().path(), odd.path());
}

TEST_F(SessionTest, WithoutBrowserWindowsAnEmptySessionIsStored)
{
    openGroupAndWindow();
    delegate->saveSession();
    ASSERT_EQ(stored().size(), 2u);
    for (BrowserWindowController* controller : std::vector(delegate->windowControllers()))
        controller->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->windowControllers().empty(); }));
    delegate->saveSession();
    // Shows that an empty session was written, not that the key is missing, which stored() can't
    // tell apart.
    ASSERT_TRUE(defaults().data(AppDelegate::sessionKey).has_value());
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(test::runTask(delegate->sessionPlans()).empty());
}

TEST_F(SessionTest, NothingIsPlannedWhenReopeningIsOffOrTheSessionUnreadable)
{
    openGroupAndWindow();
    prefs().setReopenWindows(false);
    // Switching reopening off stops the restore, not the saving.
    delegate->saveSession();
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_TRUE(test::runTask(delegate->sessionPlans()).empty());

    prefs().setReopenWindows(true);
    // The same stored data gives plans again, so the empty result above came from the preference
    // and not from the data.
    ASSERT_EQ(test::runTask(delegate->sessionPlans()).size(), 2u);
    // In turn: JSON that is an object, text that is no JSON, and an array whose elements are not
    // windows.
    for (const QByteArray& garbage : {QByteArray("{\"tabs\": 1}"), QByteArray("not json"), QByteArray("[1, 2]")}) {
        SCOPED_TRACE(garbage.toStdString());
        defaults().setData(AppDelegate::sessionKey, garbage);
        EXPECT_TRUE(test::runTask(delegate->sessionPlans()).empty());
    }
    // A value of another kind than data reads as nothing stored.
    defaults().setString(AppDelegate::sessionKey, QStringLiteral("[]"));
    EXPECT_TRUE(test::runTask(delegate->sessionPlans()).empty());
}

TEST_F(SessionTest, AWindowOfAWorkspaceThatIsNoLongerStoredReopensWithoutAName)
{
    BrowserWindowController& window = delegate->openWindow(a);
    // Sets the name on the window alone; no workspace called that is stored, which is why the plan
    // drops it later.
    window.state().workspaceName = QStringLiteral("Work");
    // A new tab belongs to its window's workspace.
    window.openTab(b);
    // Each tab has a controller of its own, so two controllers here become one stored window with
    // two tabs.
    ASSERT_EQ(delegate->windowControllers().size(), 2u);
    EXPECT_EQ(delegate->windowControllers()[1]->state().workspaceName, QStringLiteral("Work"));
    delegate->saveSession();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().name, QStringLiteral("Work"));
    EXPECT_EQ(stored().front().tabs.size(), 2u);
    const std::vector<AppDelegate::SessionPlan> plans = test::runTask(delegate->sessionPlans());
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans.front().name, QString());
}

TEST_F(SessionTest, APlanOpensItsTabsWithModesWaitingPanesAndName)
{
    WorkspacePlan plan;
    const QString away = QStringLiteral("/media/nobody/VfAway/x");
    const WaitingFolder waiting {away, 2, std::nullopt, std::nullopt, std::nullopt};
    // The final flag marks a tab's active pane: the second one in the first tab, the sole one in
    // the second.
    plan.tabs = {{WorkspacePlan::Pane {path(a), 1, std::nullopt, std::nullopt, false},
                  WorkspacePlan::Pane {away, 2, waiting, std::nullopt, true}},
                 {WorkspacePlan::Pane {path(b), std::nullopt, std::nullopt, std::nullopt, true}}};
    plan.selectedTab = 0;
    const std::vector<BrowserWindowController*> opened =
        WorkspaceWindows(services).openWindows(plan, QStringLiteral("Work"));
    ASSERT_EQ(opened.size(), 2u);
    BrowserWindowController& first = *opened[0];
    ASSERT_EQ(first.panes().size(), 2u);
    EXPECT_EQ(first.panes()[0]->location(), a);
    EXPECT_EQ(first.panes()[0]->browser().modes().mode(), BrowserViewMode::grid);
    // The waiting pane opens at home in the home folder's own mode and keeps its folder, with its
    // mode, for when the disk comes back.
    EXPECT_EQ(first.panes()[1]->waiting, waiting);
    EXPECT_NE(first.panes()[1]->browser().modes().mode(), BrowserViewMode::columns);
    // The snapshot names the folder waited for, not home, where the pane stands meanwhile, so
    // saving now would not lose it.
    EXPECT_EQ(first.state().snapshot(), (QStringList {path(a), away}));
    EXPECT_EQ(&first.pane(), first.panes()[1].get());
    EXPECT_EQ(first.state().workspaceName, QStringLiteral("Work"));
    EXPECT_EQ(opened[1]->pane().location(), b);
    EXPECT_EQ(opened[1]->page().group(), first.page().group());
    EXPECT_EQ(first.page().group()->currentPage(), first.window());

    // A plan without tabs opens nothing and returns an empty list.
    EXPECT_TRUE(WorkspaceWindows(services).openWindows(WorkspacePlan {}, QString()).empty());
}

} // namespace
} // namespace vf
