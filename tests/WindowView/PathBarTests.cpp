/*
 * Drives the path bar at rest: it builds crumbs from a folder, fits them to a width, and turns
 * clicks on crumbs, chevrons and empty space into navigations and activations. Bars made by bar()
 * append to the fixture's vector and counters, so a test acts first and compares the records
 * afterwards. A rebuilt row gets new crumb buttons, which is why several tests compare button
 * pointers to learn whether a rebuild took place. Some chevron tests build the button alone and
 * hand it their own reader and presenter, and so decide when a folder read ends.
 */
#include "PathBarFixture.h"

#include "PathBar/BreadcrumbFitting.h"
#include "PathBarView/ChevronButton.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/GitBranchPill.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "PathBarView/PathSuggestionList.h"
#include "Places/FolderNames.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"

#include <QListView>
#include <QMenu>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

class PathBarTest : public test::PathBarFixture {
protected:
    // The bar's callbacks only record and do not move it, so its crumbs stay the same after a
    // click has navigated.
    PathBar& bar(int width = 520) { return recordingBar(width); }

    // The vector is a snapshot: after a rebuild its pointers no longer belong to the row, so fetch
    // it again after any change to the path.
    static std::vector<CrumbButton*> crumbs(PathBar& bar) { return bar.crumbs()->buttons(); }
};

TEST_F(PathBarTest, AFolderTwoLevelsBelowHomeShowsAHomeSymbolThenNamedCrumbs)
{
    PathBar& b = bar();
    b.setURL(homeFolder("Documents/Work"));
    const auto buttons = crumbs(b);
    ASSERT_EQ(buttons.size(), 3u);
    // The home crumb shows a symbol and no text, so its accessible name is what tells a screen
    // reader where it leads.
    EXPECT_TRUE(buttons[0]->text().isEmpty());
    EXPECT_EQ(buttons[0]->symbol(), QStringLiteral("house.fill"));
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Home"));
    EXPECT_EQ(buttons[0]->horizontalInset(), 7);
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Documents"));
    EXPECT_EQ(buttons[1]->horizontalInset(), 8);
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Work"));
    EXPECT_EQ((std::vector<bool> {buttons[0]->isEmphasized(), buttons[1]->isEmphasized(), buttons[2]->isEmphasized()}),
              (std::vector<bool> {false, false, true}));
    EXPECT_EQ((std::vector<QString> {buttons[0]->toolTip(), buttons[1]->toolTip(), buttons[2]->toolTip()}),
              (std::vector<QString> {"~", "~/Documents", "~/Documents/Work"}));
    const auto& steps = b.crumbs()->steps();
    // A chevron stands between a crumb and the next one and lists the folder of the crumb before
    // it, so the last crumb has none.
    EXPECT_TRUE(steps[0].chevron && steps[1].chevron);
    EXPECT_FALSE(steps[2].chevron);
    EXPECT_EQ(steps[1].chevron->folder(), homeFolder("Documents"));
    EXPECT_EQ(steps[0].chevron->accessibleName(), QStringLiteral("Folders in ") + QString::fromStdString(URL::fileURL(home).lastPathComponent()));
}

TEST_F(PathBarTest, HomeItselfIsOneEmphasizedCrumbWithItsName)
{
    PathBar& b = bar();
    b.setURL(homeFolder());
    const auto buttons = crumbs(b);
    ASSERT_EQ(buttons.size(), 1u);
    // As the current folder, home is written out by name instead of being reduced to its symbol.
    EXPECT_EQ(buttons[0]->text(), QString::fromStdString(URL::fileURL(home).lastPathComponent()));
    EXPECT_TRUE(buttons[0]->isEmphasized());
    EXPECT_FALSE(b.crumbs()->steps()[0].chevron);
}

TEST_F(PathBarTest, NarrowBarsHideTheMiddleCrumbsFirstAndKeepHomeWhileTheCurrentCrumbKeepsItsShare)
{
    PathBar& b = bar();
    b.setURL(homeFolder("Documents/Work/Reports/Quarterly"));
    for (int width : {520, 300, 220, 160, 120, 60, 0}) {
        b.resize(width, PathBar::windowBarHeight);
        QApplication::processEvents();
        PathBreadcrumbs& row = *b.crumbs();
        const int last = int(row.steps().size()) - 1;
        // The expectation comes from the same fitting function, fed with the row's own measures,
        // so this loop checks that the widgets follow it, down to a width of 0. The fixed
        // expectations after the loop check the choice itself.
        const auto fitting = BreadcrumbFitting::fit(row.measures(), row.width(), last);
        for (int i = 0; i <= last; ++i) {
            EXPECT_EQ(row.steps()[std::size_t(i)].button->isHidden(), !fitting.visible.contains(i)) << width << " #" << i;
            if (row.steps()[std::size_t(i)].chevron) {
                // A chevron goes and comes with its crumb; otherwise it would stand beside
                // nothing.
                EXPECT_EQ(row.steps()[std::size_t(i)].chevron->isHidden(), !fitting.visible.contains(i));
            }
        }
        EXPECT_EQ(row.steps().back().button->width(), int(fitting.lastWidth)) << width;
        EXPECT_FALSE(row.steps().back().button->isHidden());
    }
    // Growing from 0 back to 220 also shows that the outcome depends on the width and not on what
    // was hidden before.
    b.resize(220, PathBar::windowBarHeight);
    QApplication::processEvents();
    const auto& steps = b.crumbs()->steps();
    EXPECT_FALSE(steps.front().button->isHidden()) << "home stays while the current crumb keeps 96 points";
    EXPECT_TRUE(steps[1].button->isHidden()) << "Documents, farthest from the current folder, goes first";
}

TEST_F(PathBarTest, CrumbClicksNavigateAndATitleCrumbOnlyActivates)
{
    PathBar& b = bar();
    b.setURL(homeFolder("Documents/Work"));
    QTest::mouseClick(crumbs(b)[1], Qt::LeftButton);
    QTest::mouseClick(crumbs(b)[2], Qt::LeftButton);
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_EQ(navigations[0].folder, homeFolder("Documents"));
    EXPECT_EQ(navigations[1].folder, homeFolder("Documents/Work")) << "the current folder's crumb still navigates";
    EXPECT_FALSE(navigations[0].item);
    EXPECT_EQ(activations, 2);

    b.showTitle(QStringLiteral("Search"), QStringLiteral("magnifyingglass"));
    CrumbButton* title = crumbs(b).front();
    b.showTitle(QStringLiteral("Search"), QStringLiteral("magnifyingglass"));
    ASSERT_EQ(crumbs(b).size(), 1u);
    EXPECT_EQ(crumbs(b).front(), title) << "the same title twice changes nothing";
    EXPECT_TRUE(title->isEmphasized());
    // A title has no folder to go to, so the click raises the activations from 2 to 3 and leaves
    // the navigations at 2.
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(navigations.size(), 2u);
    EXPECT_EQ(activations, 3);
}

TEST_F(PathBarTest, AClickBesideTheCrumbsEditsUnlessTheBarIsEmpty)
{
    PathBar& b = bar();
    EXPECT_TRUE(crumbs(b).empty());
    // An empty bar has no path to put in the field, so the click activates the pane and nothing
    // more.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(300, 16));
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(b.isEditing());

    b.setURL(homeFolder("Music"));
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(400, 16));
    EXPECT_TRUE(b.isEditing());
    EXPECT_EQ(activations, 3) << "once for the click, once before editing";
    // The closing slash lets a name typed at the end count as a child of Music.
    EXPECT_EQ(b.field()->text(), QStringLiteral("~/Music/"));
}

TEST_F(PathBarTest, NamesThatLookLikeMarkupStayTextInToolTips)
{
    PathBar& b = bar();
    // Qt shows a tool tip that looks like markup as rich text, so the name has to be escaped
    // there. The crumb draws its text plainly and keeps the raw name.
    b.setURL(homeFolder("<b>bold<i>/x"));
    const QString tip = crumbs(b)[1]->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;bold&lt;i&gt;"))) << tip.toStdString();
    EXPECT_EQ(crumbs(b)[1]->text(), QStringLiteral("<b>bold<i>"));
}

TEST_F(PathBarTest, NamesRebuildOnlyForTheShownPathAndItsFolders)
{
    PathBar& b = bar();
    b.setURL(homeFolder("Documents/Work"));
    // Posts the notice that the names service sends after reading names, for a single path. The
    // bar judges by that path whether its row is affected.
    const auto post = [this](std::string path) {
        NotificationCenter::shared().post(QLatin1String(FolderNames::namesRead), &services.folderNames(),
                                          {{QStringLiteral("paths"), QVariant::fromValue(FolderNames::PathSet {path})}});
    };
    CrumbButton* first = crumbs(b).front();
    // The row starts at home, so the root is not one of its folders. The next path, "/Doc", is a
    // mere string prefix of "/Documents", so a test for common leading characters would rebuild
    // wrongly.
    post("/");
    post(home + "/Doc");
    EXPECT_EQ(crumbs(b).front(), first);
    post(home + "/Documents");
    EXPECT_NE(crumbs(b).front(), first);

    first = crumbs(b).front();
    // A new repository root rebuilds the row, because the branch pill gets its place beside that
    // folder's crumb.
    b.setGitRoot(homeFolder("Documents"));
    EXPECT_NE(crumbs(b).front(), first);
    first = crumbs(b).front();
    // Built without the folder flag that homeFolder() passes, yet it names the same path and must
    // count as unchanged.
    b.setGitRoot(URL::fileURL(home + "/Documents"));
    EXPECT_EQ(crumbs(b).front(), first) << "the same path again";
    // Step 0 is home and step 1 is Documents, the repository root, so the pill belongs to step 1.
    EXPECT_EQ(b.crumbs()->steps()[1].branch, b.branchPill());
    EXPECT_TRUE(b.branchPill()->isHidden()) << "a pill without a model is never shown";
}

TEST_F(PathBarTest, ANameThatIsNotUTF8IsShownEscapedAndItsCrumbGoesToItsBytes)
{
    // The byte E9 with no continuation bytes after it is not valid UTF-8, though it is a legal
    // file name on Unix.
    const std::string odd = "caf\xE9";
    PathBar& b = bar();
    b.setURL(homeFolder(odd + "/inner"));
    const auto buttons = crumbs(b);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->text(), displayString(odd));
    EXPECT_TRUE(buttons[1]->text().contains(QStringLiteral("\\x")));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_EQ(navigations.size(), 1u);
    // The navigation carries the original bytes; a path rebuilt from the escaped text would name
    // another folder.
    EXPECT_EQ(navigations[0].folder.path(), home + "/" + odd);
}

TEST_F(PathBarTest, ChevronsListVisibleSubfoldersInNameOrder)
{
    tree.folder("home/p/b10");
    tree.folder("home/p/b2");
    tree.folder("home/p/A");
    tree.folder("home/p/.hidden");
    tree.file("home/p/file.txt");
    const auto found = test::runTask(ChevronButton::subfolders(homeFolder("p")));
    std::vector<std::string> names;
    for (const URL& url : found)
        names.push_back(url.lastPathComponent());
    // Numbers compare by value, so b2 comes before b10, where plain character order would put b10
    // first. The hidden folder and the file are left out.
    EXPECT_EQ(names, (std::vector<std::string> {"A", "b2", "b10"}));
    EXPECT_TRUE(test::runTask(ChevronButton::subfolders(homeFolder("p/A"))).empty());
}

TEST_F(PathBarTest, AChevronMenuListsAtMostFourHundredFoldersOrSaysThereAreNone)
{
    // Called for its side effect: it shows the window that becomes the chevron's parent. The bar
    // itself is not used.
    makeBar();
    // The two empty arguments are the folder reader and the menu presenter. Neither is needed,
    // because popUpMenu() is handed the folders directly.
    ChevronButton chevron(homeFolder(), QStringLiteral("home"), services.icons(), [](URL) {}, {}, {}, window.get());
    chevron.show();
    std::vector<URL> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(URL::fileURL(home + "/f" + std::to_string(i), true));
    chevron.popUpMenu(many);
    ASSERT_TRUE(chevron.menu());
    EXPECT_EQ(chevron.menu()->actions().size(), ChevronButton::maxMenuItems);
    EXPECT_EQ(chevron.menu()->actions().front()->text(), QStringLiteral("f0"));
    chevron.menu()->close();
    chevron.popUpMenu({});
    ASSERT_TRUE(chevron.menu());
    ASSERT_EQ(chevron.menu()->actions().size(), 1);
    EXPECT_EQ(chevron.menu()->actions().front()->text(), QStringLiteral("No Folders"));
    // The line is a message and not a choice, so it is disabled.
    EXPECT_FALSE(chevron.menu()->actions().front()->isEnabled());
    chevron.menu()->close();
}

// A folder read that answers when the test says so.
struct GatedRead {
    using Shot = OneShot<std::vector<URL>>;
    // Reads in the order they were started, so the index is the number of the click, counted from
    // 0. Test and coroutine share each shot, which lives until both have let go of it.
    std::vector<std::shared_ptr<Shot>> pending;

    // The shot is taken by value, so the coroutine's frame keeps it alive while it is suspended.
    static QCoro::Task<std::vector<URL>> answer(std::shared_ptr<Shot> shot)
    {
        auto nothing = [] {};
        co_return co_await Shot::wait(shot, nothing);
    }

    // The returned function points back to this object, which therefore has to outlive the
    // chevron; the test declares it first for that reason.
    ChevronButton::ReadFolders reader()
    {
        return [this](URL) {
            auto shot = std::make_shared<Shot>();
            pending.push_back(shot);
            return answer(shot);
        };
    }
};

TEST_F(PathBarTest, OnlyTheLastClickOfAChevronPresentsAMenu)
{
    makeBar();
    GatedRead reads;
    std::vector<std::vector<URL>> presented;
    ChevronButton chevron(homeFolder(), QStringLiteral("home"), services.icons(), [](URL) {}, reads.reader(),
                          [&presented](ChevronButton&, const std::vector<URL>& folders) { presented.push_back(folders); },
                          window.get());
    chevron.show();
    QTest::mouseClick(&chevron, Qt::LeftButton);
    QTest::mouseClick(&chevron, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reads.pending.size() == 2; }));
    // The answers come in reverse order. A chevron that presents whatever arrives would show two
    // menus, and one that trusts the latest arrival would end with "/first".
    reads.pending[1]->answer({URL::fileURL("/second", true)});
    reads.pending[0]->answer({URL::fileURL("/first", true)});
    // Both answers resume their readers through this thread's queue.
    ASSERT_TRUE(test::drainQueued(2));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].front().path(), "/second");

    // Hidden while its folder is read: no menu.
    QTest::mouseClick(&chevron, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reads.pending.size() == 3; }));
    chevron.hide();
    reads.pending[2]->answer({URL::fileURL("/third", true)});
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(presented.size(), 1u);
}

TEST_F(PathBarTest, PickingFromAChevronMenuActivatesAndNavigates)
{
    tree.folder("home/Documents/Work");
    PathBar& b = bar();
    b.setURL(homeFolder("Documents"));
    ChevronButton* chevron = b.crumbs()->steps()[0].chevron;
    ASSERT_TRUE(chevron);
    // pick() is called as the menu would call it, with a "/./" in the path, to show that the
    // chevron does not tidy what it passes on.
    chevron->pick(URL::fileURL(home + "/./Documents", true));
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].folder.rawPath(), home + "/./Documents/") << "passed on as picked";
    EXPECT_EQ(activations, 1);
}

} // namespace
} // namespace vf
