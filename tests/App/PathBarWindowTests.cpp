/*
 * Drives whole program windows by keyboard and mouse to check the path bar: typing and completing
 * a path, the bar's return to the toolbar, a path that leads nowhere, and the bars of two panes.
 * The fixture makes HOME a folder in the temporary tree, so a path typed with ~ resolves there.
 * Each test opens a window, waits until it is active, sends key or mouse events and then waits for
 * the bar or pane to change, since the effects may need turns of the event loop.
 */
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Browser/BrowserLoading.h"
#include "NativeParts.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "PathBarView/PathSuggestionList.h"
#include "Places/PlaceChecks.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Support/Sounds.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "Toolbar/Toolbar.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"

#include <QApplication>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <atomic>

namespace vf {
namespace {

using test::waitUntil;

// Counts for the whole suite and is never reset, so a test compares it with a value taken just
// before.
std::atomic<int> beeps {0};
void countBeep()
{
    ++beeps;
}

// The program's windows over a home folder of the test's own, typed into as a user would.
class PathBarWindowTest : public test::ProgramFixture {
protected:
    std::string home = tree.folder("home");
    test::ScopedVariable homeVariable {"HOME", home};

    static void SetUpTestSuite() { Sounds::useApplicationSounds(&countBeep); }

    // A second location opens a second pane. The wait for the active window matters because keys
    // go to the focused widget. A failed wait is only an EXPECT: ASSERT returns without a value
    // and can't stand in a function that returns a reference.
    BrowserWindowController& open(const URL& at, std::optional<URL> second = std::nullopt)
    {
        BrowserWindowController& controller = delegate->openWindow(at, std::nullopt, std::move(second));
        EXPECT_TRUE(waitUntil([&] { return test::isActive(controller.page().group()); }));
        return controller;
    }

    static void press(BrowserWindowController& window, const QKeySequence& keys)
    {
        // With no focused widget the keys go to the window's tab group, so a shortcut still has a
        // target inside the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.page().group();
        QTest::keySequence(target, keys);
    }
};

TEST_F(PathBarWindowTest, CtrlLThenTypedTextTabAndReturnGoThere)
{
    tree.folder("home/Documents/Work");
    tree.folder("home/Downloads");
    BrowserWindowController& window = open(URL::fileURL(home, true));
    press(window, QKeySequence(Qt::ControlModifier | Qt::Key_L));
    PathBar* bar = window.pathBars().windowPathBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isEditing(); }));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->field()->text(), QStringLiteral("~/"));
    EXPECT_EQ(QApplication::focusWidget(), bar->field());

    // Doc fits Documents only; Downloads shares no more than Do.
    QTest::keyClicks(bar->field(), QStringLiteral("~/Doc"));
    ASSERT_TRUE(waitUntil([&] { return bar->suggestionList().isVisible(); }));
    EXPECT_EQ(bar->suggestionList().items().front().url.path(), home + "/Documents");
    // Tab only fills in the folder and its closing slash; the window moves on Return.
    QTest::keyClick(bar->field(), Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return bar->field()->text() == QStringLiteral("~/Documents/"); }));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window.pane().location().path() == home + "/Documents"; }));
    EXPECT_FALSE(bar->isEditing());
    EXPECT_TRUE(bar->isVisible()) << "the bar stays in the toolbar";
    EXPECT_TRUE(window.toolbar()->isAncestorOf(bar));
    EXPECT_EQ(bar->crumbs()->buttons().back()->text(), QStringLiteral("Documents"));
    EXPECT_TRUE(window.pane().browser().outline()->hasFocus()) << "focus goes back to the files";
}

TEST_F(PathBarWindowTest, AnAbbreviatedRelativePathCompletesToAVisitedFolder)
{
    const URL acme = URL::fileURL(tree.folder("home/Code/github/acme"), true);
    tree.folder("home/Projects");
    // Visits are recorded and refreshed, then waited for, before the window opens, so the
    // suggestions can draw on them.
    services.visits().record(acme);
    services.places().refresh();
    ASSERT_TRUE(waitUntil([&] { return !services.places().visited(10).empty(); }));
    // Projects is empty, so the match can't come from the folder shown. The text typed below,
    // code/acme, skips github and ignores the case of Code.
    BrowserWindowController& window = open(URL::fileURL(tree.folder("home/Projects"), true));
    press(window, QKeySequence(Qt::ControlModifier | Qt::Key_L));
    PathBar* bar = window.pathBars().windowPathBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isEditing(); }));
    bar->field()->selectAll();
    QTest::keyClicks(bar->field(), QStringLiteral("code/acme"));
    ASSERT_TRUE(waitUntil([&] { return bar->suggestionList().isVisible() && !bar->suggestionList().items().empty(); }));
    EXPECT_EQ(bar->suggestionList().items().front().url.path(), acme.path());
    // The arrow chooses the suggestion, Tab completes the field to it.
    QTest::keyClick(bar->field(), Qt::Key_Down);
    QTest::keyClick(bar->field(), Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return bar->field()->text() == QStringLiteral("~/Code/github/acme/"); }))
        << bar->field()->text().toStdString();
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return window.pane().location().path() == acme.path(); }));
}

TEST_F(PathBarWindowTest, GoToFolderBringsThePathBarBackIntoTheToolbar)
{
    BrowserWindowController& window = open(URL::fileURL(home, true));
    Toolbar& toolbar = *window.toolbar();
    const int index = toolbar.itemIdentifiers().indexOf(QStringLiteral("pathBar"));
    // indexOf gives -1 for a missing item, so the check must come before the removal.
    ASSERT_GE(index, 0);
    toolbar.removeItem(index);
    // The bar outlives its toolbar item: the window still hands it out, hidden.
    PathBar* bar = window.pathBars().windowPathBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    press(window, QKeySequence(Qt::ControlModifier | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return bar->isEditing(); }));
    EXPECT_TRUE(toolbar.itemIdentifiers().contains(QStringLiteral("pathBar")));
    EXPECT_TRUE(toolbar.isAncestorOf(bar));
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); })) << "shown once the toolbar lays it out";
}

TEST_F(PathBarWindowTest, APathLeadingNowhereShakesBeepsAndGoesNowhere)
{
    BrowserWindowController& window = open(URL::fileURL(home, true));
    press(window, QKeySequence(Qt::ControlModifier | Qt::Key_L));
    PathBar* bar = window.pathBars().windowPathBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isEditing(); }));
    QTest::keyClicks(bar->field(), QStringLiteral("/no/such/place/qqq"));
    // Return waits until the search for suggestions has ended, so the typed path alone decides the
    // outcome.
    ASSERT_TRUE(waitUntil([&] { return !bar->isSuggesting(); }));
    const int before = beeps;
    QTest::keyClick(bar->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return beeps > before; }));
    EXPECT_EQ(bar->shakeAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(window.pane().location().path(), home);
    EXPECT_TRUE(window.pane().history.back.empty());
}

TEST_F(PathBarWindowTest, ANameThatIsNotUTF8IsShownEscapedAndItsCrumbLeadsThere)
{
    // E9 opens a three-byte sequence in UTF-8, but no continuation bytes follow, so the name can't
    // be decoded.
    const std::string odd = "caf\xE9";
    tree.folder("home/" + odd + "/inner");
    // Set before the window opens, so both panes come up with a bar of their own.
    services.preferences().setDualPaneAddressBars(true);
    BrowserWindowController& window =
        open(URL::fileURL(home + "/" + odd + "/inner", true), URL::fileURL(home, true));
    ASSERT_EQ(window.panes().size(), 2u);
    Pane& first = *window.panes().front();
    PaneHostViewController& host = first.host();
    EXPECT_TRUE(host.header()->showsPathBar());
    EXPECT_TRUE(host.pathBar()->isVisible());
    const auto buttons = host.pathBar()->crumbs()->buttons();
    // Home, the odd folder and inner: the middle crumb is the one under test.
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->text(), displayString(odd));
    EXPECT_TRUE(buttons[1]->text().contains(QStringLiteral("\\x")));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The location must hold the raw byte, not the escaped text on the button; a path rebuilt from
    // the label would miss the folder.
    ASSERT_TRUE(waitUntil([&] { return first.location().path() == home + "/" + odd; }));
    EXPECT_EQ(&window.pane(), &first);
    // The location can change before the listing lands, so the loaded directory is compared with
    // it as well; inner is the one row.
    EXPECT_TRUE(waitUntil([&] {
        return first.browser().loading().directory == first.location() && first.browser().model().rowCount() == 1;
    })) << "the folder is listed, its one subfolder shown";
}

TEST_F(PathBarWindowTest, WithBothAddressBarsCtrlLEditsTheActivePanesOwnBar)
{
    tree.folder("home/Music");
    services.preferences().setDualPaneAddressBars(true);
    BrowserWindowController& window = open(URL::fileURL(home, true), URL::fileURL(home + "/Music", true));
    // The pane the window made active is remembered by address, so the test doesn't depend on
    // which side it is.
    Pane& active = window.pane();
    press(window, QKeySequence(Qt::ControlModifier | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return active.host().pathBar()->isEditing(); }));
    EXPECT_FALSE(window.pathBars().windowPathBar()->isEditing());
    for (const auto& pane : window.panes()) {
        if (pane.get() != &active) {
            EXPECT_FALSE(pane->host().pathBar()->isEditing());
        }
    }
}

} // namespace
} // namespace vf
