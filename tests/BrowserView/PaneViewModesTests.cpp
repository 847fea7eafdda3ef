/*
 * Runs a pane in its list and icon modes and checks that the grid keeps the pane's rows, order,
 * selection and scroll place through mode switches, folder changes and streamed reads. The tests
 * build a pane over a scripted reader or a real temporary folder, load it, and wait for the rows,
 * which arrive after the load call has returned. The cost of a change is measured as the growth of
 * a running counter, or as the absence of model resets. Both need their baseline taken after the
 * first fill and before the step under test.
 */
#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "GridView/GridViewController.h"
#include "TestSupport/RunTask.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class PaneViewModesTest : public test::PaneViewTest {
protected:
    // A pane still in its list, with three rows read in one batch. The batch is marked as the last
    // one, so the wait for a complete listing can end.
    std::unique_ptr<BrowserViewController> loaded()
    {
        auto script = std::make_shared<test::ScriptedFolder>();
        script->batches = {test::batchOf(script->folder,
                                         {test::file("/scripted/a"), test::file("/scripted/b"),
                                          test::file("/scripted/c")},
                                         true)};
        auto p = pane(test::scriptedReader(script));
        p->reads().load(script->folder);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // do not compile in a function that returns one. A failed wait is recorded and the test
        // goes on with the pane as it is.
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }

    // `count` files f000000… in `folder`, read in one batch.
    static std::shared_ptr<test::ScriptedFolder> bigFolder(const std::string& folder, int count)
    {
        auto script = std::make_shared<test::ScriptedFolder>();
        script->folder = URL::fileURL(folder, true);
        // The padding to six digits makes name order equal number order, which the tests rely on
        // when they work out the row of a new file.
        script->batches = {test::batchOf(script->folder, test::scriptedItems(count, "f%06d", folder), true)};
        return script;
    }

    // Null when the pane has no grid controller. The helpers below dereference the result
    // unchecked, so a test has to show the icons once before using them; the controller stays
    // reachable after a switch back to the list.
    static GridViewController* grid(BrowserViewController& p)
    {
        return dynamic_cast<GridViewController*>(p.modes().presentations().gridController());
    }
    // Reads the grid's own collection, not the pane's model as the fixture's names() does, so
    // comparing the two shows whether the grid has kept up.
    static QStringList gridNames(BrowserViewController& p)
    {
        QStringList shown;
        const FileItemCollection& items = grid(p)->items();
        for (int row = 0; row < items.rowCount(); ++row)
            shown << QString::fromStdString(items.entry(row).name());
        return shown;
    }
    // A set, so the order of selection does not matter in comparisons. Where the number of
    // selected items counts, use selectedURLs() itself.
    static std::set<std::string> selectedNames(BrowserViewController& p)
    {
        std::set<std::string> chosen;
        for (const URL& url : p.selectedURLs())
            chosen.insert(url.lastPathComponent());
        return chosen;
    }
};

TEST_F(PaneViewModesTest, SegmentsAndTagsNameModesAndOthersChangeNothing)
{
    auto p = loaded();
    struct Step {
        const char* what;
        std::function<void(BrowserViewController&)> act;
        BrowserViewMode expected;
    };
    // The steps share one pane and build on each other. The four out-of-range numbers come first,
    // while the list is up, so a wrong switch to icons would show. Segments and tags number the
    // modes the opposite way: segment 0 is the grid and segment 1 the list, while tag 1 is the
    // grid and tag 0 the list.
    const Step steps[] = {
        {"tag 5", [](BrowserViewController& b) { b.modes().setViewModeTag(5); }, BrowserViewMode::list},
        {"tag -1", [](BrowserViewController& b) { b.modes().setViewModeTag(-1); }, BrowserViewMode::list},
        {"segment -1", [](BrowserViewController& b) { b.modes().setViewModeSegment(-1); }, BrowserViewMode::list},
        {"segment 5", [](BrowserViewController& b) { b.modes().setViewModeSegment(5); }, BrowserViewMode::list},
        {"segment 0", [](BrowserViewController& b) { b.modes().setViewModeSegment(0); }, BrowserViewMode::grid},
        {"segment 1", [](BrowserViewController& b) { b.modes().setViewModeSegment(1); }, BrowserViewMode::list},
        {"tag 1", [](BrowserViewController& b) { b.modes().setViewModeTag(1); }, BrowserViewMode::grid},
        {"tag 0", [](BrowserViewController& b) { b.modes().setViewModeTag(0); }, BrowserViewMode::list},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*p);
        EXPECT_EQ(p->modes().currentMode(), step.expected);
    }
    // The grid got the pane's rows when it was shown.
    ASSERT_NE(grid(*p), nullptr);
    // The last step left the pane in the list, so this reads the grid after it was put away: it
    // still holds the three rows.
    EXPECT_EQ(grid(*p)->items().rowCount(), 3);
}

TEST_F(PaneViewModesTest, BiggerAndSmallerStopAtTheirBounds)
{
    auto p = loaded();
    p->modes().setMode(BrowserViewMode::grid, false);
    struct Step {
        double from;
        bool bigger;
        double to;
    };
    // 220 goes up to 256 and 256 stays there, while 64 and 80 lead to each other, one step up and
    // one step down.
    const Step steps[] = {{220, true, 256}, {256, true, 256}, {38, false, 32}, {64, true, 80}, {80, false, 64}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.from);
        // Sets the starting size afresh, so the rows of the table do not depend on each other,
        // unlike the steps of the mode test.
        grid(*p)->setIconSize(step.from, false);
        p->modes().stepIconSize(step.bigger);
        EXPECT_EQ(grid(*p)->iconSize(), step.to);
        // A step has to reach the stored preference as well as the grid on screen.
        EXPECT_EQ(prefs.gridIconSize(), step.to);
    }
    // In the list the names grow instead, within 11...16.
    p->modes().setMode(BrowserViewMode::list, false);
    // Starts at the upper bound: the step up leaves 16, and the step down that follows gives 15.
    prefs.setNameTextSize(16);
    p->modes().stepIconSize(true);
    EXPECT_EQ(prefs.nameTextSize(), 16);
    p->modes().stepIconSize(false);
    EXPECT_EQ(prefs.nameTextSize(), 15);
}

// What the folder's watchers report reaches the icons as the changed items alone, and leaves the
// grid as a grid made afresh from the pane's rows would be: same items, same order, the
// selection on the items that stayed.
TEST_F(PaneViewModesTest, TheGridFollowsChangesOfItsFolderAsAFreshGridWouldShowThem)
{
    struct Case {
        const char* what;
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::pair<std::string, std::string>> renamed;
        std::set<std::string> selectedAfter;
    };
    // Each case starts from b, d, f, h, j with d and h selected. Renaming b to y gives d, f, h, j,
    // y and keeps the selection; renaming h to c gives b, c, d, f, j and keeps only d, since the
    // new name is a new item to the selection. The last case ends with eight items: a, b, d, e, g,
    // h, j, z.
    const Case cases[] = {
        {"an item at the start", {"a"}, {}, {}, {"d", "h"}},
        {"an item in the middle", {"e"}, {}, {}, {"d", "h"}},
        {"an item at the end", {"z"}, {}, {}, {"d", "h"}},
        {"a selected item removed", {}, {"d"}, {}, {"h"}},
        {"a rename that sorts elsewhere", {}, {}, {{"b", "y"}}, {"d", "h"}},
        {"a selected item renamed", {}, {}, {{"h", "c"}}, {"d"}},
        {"items in several places at once", {"a", "e", "g", "z"}, {"f"}, {}, {"d", "h"}},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case, so that files left by one case are not listed in the next.
        const std::string folder = tree.folder("case" + std::to_string(made++));
        // Mirrors what the folder holds. Being a sorted set of single lowercase letters, it also
        // gives the order in which the rows are expected.
        std::set<std::string> onDisk {"b", "d", "f", "h", "j"};
        for (const std::string& name : onDisk)
            tree.file(folder.substr(tree.root().size() + 1) + "/" + name, "x");
        const auto at = [&](const std::string& name) { return URL::fileURL(folder + "/" + name); };
        // Reads the real folder, so the changes made on disk below are what the pane finds when it
        // looks at the reported items.
        auto p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(URL::fileURL(folder, true));
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == 5; }));
        p->modes().setMode(BrowserViewMode::grid, false);
        p->select({at("d"), at("h")}, false);
        ASSERT_EQ(gridNames(*p).size(), 5);
        // Created after the first fill, so that resets from loading and from showing the grid are
        // not counted.
        QSignalSpy reloads(&grid(*p)->items(), &QAbstractItemModel::modelReset);

        std::vector<URL> changed;
        for (const std::string& name : c.added) {
            tree.file(folder.substr(tree.root().size() + 1) + "/" + name, "x");
            onDisk.insert(name);
            changed.push_back(at(name));
        }
        for (const std::string& name : c.removed) {
            std::filesystem::remove(folder + "/" + name);
            onDisk.erase(name);
            changed.push_back(at(name));
        }
        for (const auto& [from, to] : c.renamed) {
            std::filesystem::rename(folder + "/" + from, folder + "/" + to);
            onDisk.erase(from);
            onDisk.insert(to);
            // A rename is reported as two changed items: the old name, which has to go, and the
            // new one, which has to come in.
            changed.push_back(at(from));
            changed.push_back(at(to));
        }
        p->reads().itemsChanged(changed);
        QStringList expected;
        for (const std::string& name : onDisk)
            expected << QString::fromStdString(name);
        EXPECT_TRUE(waitUntil([&] { return gridNames(*p) == expected; })) << gridNames(*p).join(' ').toStdString();
        EXPECT_EQ(names(*p), expected) << "the list's rows, which a fresh grid would take";
        EXPECT_TRUE(reloads.empty()) << "changed in place";
        // The layout holds a count of its own, which could lag behind the rows and leave space for
        // too many or too few icons.
        EXPECT_EQ(grid(*p)->layout().itemCount, int(onDisk.size()));
        EXPECT_EQ(selectedNames(*p), c.selectedAfter);
    }
}

// Batches of a folder read while the icons are shown go in at their places among the items.
TEST_F(PaneViewModesTest, BatchesOfAReadGoIntoTheShownGridInPlace)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    const auto files = [&](std::initializer_list<const char*> names) {
        std::vector<FileEntry> entries;
        for (const char* name : names)
            entries.push_back(test::file(std::string("/scripted/") + name));
        return entries;
    };
    // Each later batch has names that fall before, between and after those already shown, so
    // simply appending it would give the wrong order.
    script->batches = {test::batchOf(script->folder, files({"c", "m", "x"}), false),
                       test::batchOf(script->folder, files({"a", "n", "z"}), false),
                       test::batchOf(script->folder, files({"b", "o", "y"}), true)};
    // Holds the read back after its first batch until the test marks the task finished, which
    // leaves time to select an item in a partial listing.
    script->gateAfterFirst = std::make_shared<PaneTask>();
    auto p = pane(test::scriptedReader(script));
    p->modes().setMode(BrowserViewMode::grid, false);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return gridNames(*p).size() == 3; }));
    p->select({URL::fileURL("/scripted/m")}, false);
    // Set up once the first batch is in, so an empty spy means the two later batches were inserted
    // without a reset.
    QSignalSpy reloads(&grid(*p)->items(), &QAbstractItemModel::modelReset);

    script->gateAfterFirst->markFinished();
    ASSERT_TRUE(waitUntil([&] { return !p->loading().hasPartialListing && gridNames(*p).size() == 9; }));
    EXPECT_EQ(gridNames(*p), QStringList({"a", "b", "c", "m", "n", "o", "x", "y", "z"}));
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(selectedNames(*p), std::set<std::string> {"m"});
    // The lead moves with its item: m was at row 1 of c, m, x and is at row 3 once a and b have
    // come in above it.
    EXPECT_EQ(grid(*p)->lead(), 3);
}

// A one-file change of a folder of 100,000 items shown as icons costs the grid that item.
TEST_F(PaneViewModesTest, OneNewFileInAHundredThousandShownAsIconsTouchesOnlyItsItem)
{
    constexpr int count = 100'000;
    const std::string folder = tree.folder("big");
    auto script = bigFolder(folder, count);
    auto p = pane(test::scriptedReader(script));
    p->modes().setMode(BrowserViewMode::grid, false);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && grid(*p)->items().rowCount() == count; }, 60s));
    // The counter keeps running from the first fill, so the cost of the change is the difference
    // from this value.
    const std::size_t touched = grid(*p)->items().entriesTouched();

    // The file is there for the change's read and for any read of the whole folder.
    tree.file("big/f050000x", "x");
    // Added at the end of the batch although it belongs in the middle, so its row comes from
    // sorting and not from the order of reading.
    script->batches.front().entries.push_back(test::file(folder + "/f050000x"));
    p->reads().itemsChanged({URL::fileURL(folder + "/f050000x")});
    ASSERT_TRUE(waitUntil([&] { return grid(*p)->items().rowCount() == count + 1; }, 60s));
    // A small allowance in place of exactly one; taking the folder again would touch over 100,000
    // entries.
    EXPECT_LE(grid(*p)->items().entriesTouched() - touched, 4u);
    // Names f000000 to f050000 fill rows 0 to 50000, and the longer name sorts directly after the
    // last of them.
    EXPECT_EQ(grid(*p)->items().entry(50001).name(), "f050000x");
}

// Icons, the list, one new file, icons again: the grid put away followed the rows, so coming back
// costs it the new item, not the folder again. Taken whole, a million items held the window for
// tens of seconds at every switch back.
TEST_F(PaneViewModesTest, IconsShownAgainAfterTheListTakeOnlyWhatChangedMeanwhile)
{
    constexpr int count = 20'000;
    const std::string folder = tree.folder("big");
    auto script = bigFolder(folder, count);
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->model().rowCount() == count; }, 60s));
    // The toolbar's segments: icons, then the list.
    p->modes().setViewModeSegment(0);
    // Checked without waiting: the grid must have its rows by the time the switch returns.
    ASSERT_EQ(grid(*p)->items().rowCount(), count);
    p->modes().setViewModeSegment(1);
    ASSERT_EQ(p->modes().currentMode(), BrowserViewMode::list);

    tree.file("big/f010000x", "x");
    script->batches.front().entries.push_back(test::file(folder + "/f010000x"));
    p->reads().itemsChanged({URL::fileURL(folder + "/f010000x")});
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == count + 1; }, 60s));
    // Read while the list is still up, so the difference below covers the switch back to the
    // icons.
    const std::size_t touched = grid(*p)->items().entriesTouched();
    QSignalSpy reloads(&grid(*p)->items(), &QAbstractItemModel::modelReset);

    p->modes().setViewModeSegment(0);
    EXPECT_EQ(grid(*p)->items().rowCount(), count + 1);
    EXPECT_EQ(grid(*p)->items().entry(10001).name(), "f010000x");
    EXPECT_LE(grid(*p)->items().entriesTouched() - touched, 4u);
    EXPECT_TRUE(reloads.empty());
}

// Select All in the icons while the folder streams in takes the items still to come, as one
// range; a selection of every item in the list stays one range when the icons are shown.
TEST_F(PaneViewModesTest, SelectAllInTheIconsTakesTheItemsStillToComeInOneRange)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    // The last digit differs by batch, so the names interleave as f00000, f00001, f00002, f00010.
    // Later items land between selected ones, and if they stayed unselected the selection would
    // break into many ranges.
    script->batches = {test::batchOf(script->folder, test::scriptedItems(300, "f%04d0"), false),
                       test::batchOf(script->folder, test::scriptedItems(300, "f%04d1"), false),
                       test::batchOf(script->folder, test::scriptedItems(300, "f%04d2"), true)};
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    p->modes().setMode(BrowserViewMode::grid, false);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return gridNames(*p).size() == 300; }));
    // Select All has to happen while items are still to come, or the test would prove nothing
    // about them.
    ASSERT_TRUE(p->loading().hasPartialListing);

    FileCollectionView* icons = grid(*p)->collectionView();
    icons->setFocus();
    QTest::keyClick(icons, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(icons->selectionModel()->selectedIndexes().size(), 300);

    script->gateAfterFirst->markFinished();
    // The icons take the pane's last rows on a turn after the pane has them.
    ASSERT_TRUE(waitUntil([&] {
        return p->loading().isLoaded && !p->loading().hasPartialListing && grid(*p)->items().rowCount() == 900;
    }));
    EXPECT_EQ(icons->selectionModel()->selectedIndexes().size(), 900);
    // The selection is a list of ranges, so its size counts ranges, while selectedIndexes() counts
    // items.
    EXPECT_EQ(icons->selectionModel()->selection().size(), 1) << "one range";
    EXPECT_EQ(p->selectedURLs().size(), 900u);

    // Every row of the list, then the icons again.
    p->modes().setViewModeSegment(1);
    FileOutlineView* outline = p->outline();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_A, Qt::ControlModifier);
    // Counts rows, because selectedIndexes() would count a cell for every selected column of the
    // list.
    ASSERT_EQ(outline->selectionModel()->selectedRows().size(), 900);
    p->modes().setViewModeSegment(0);
    // The view pointer dates from before the switch to the list, so this also relies on the pane
    // keeping the same grid view.
    EXPECT_EQ(icons->selectionModel()->selectedIndexes().size(), 900);
    EXPECT_EQ(icons->selectionModel()->selection().size(), 1) << "one range";
}

// A folder opened as icons shows its first items while it streams in, whatever comes above the
// ones shown first; it used to stay on those, hundreds of rows down.
TEST_F(PaneViewModesTest, IconsOfAStreamingFolderStayAtTheirFirstItems)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    // The second batch sorts wholly above the first: b0000 moves from row 0 to row 300 when it
    // arrives. A view that held on to the items it showed would scroll down with them.
    script->batches = {test::batchOf(script->folder, test::scriptedItems(300, "b%04d"), false),
                       test::batchOf(script->folder, test::scriptedItems(300, "a%04d"), true)};
    script->gateAfterFirst = PaneTask::make();
    auto p = pane(test::scriptedReader(script));
    p->modes().setMode(BrowserViewMode::grid, false);
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return gridNames(*p).size() == 300; }));
    FileCollectionView* icons = grid(*p)->collectionView();
    ASSERT_EQ(icons->verticalScrollBar()->value(), 0);

    script->gateAfterFirst->markFinished();
    // The icons take the pane's last rows on a turn after the pane has them.
    ASSERT_TRUE(waitUntil([&] {
        return p->loading().isLoaded && !p->loading().hasPartialListing && grid(*p)->items().rowCount() == 600;
    }));
    ASSERT_EQ(gridNames(*p).front(), "a0000");
    // Without room to scroll the bar would be at 0 whatever the grid did, and the next check would
    // pass for no reason.
    ASSERT_GT(icons->verticalScrollBar()->maximum(), 0) << "more items than the grid shows";
    EXPECT_EQ(icons->verticalScrollBar()->value(), 0);
    EXPECT_EQ(icons->visibleRange().first, 0);
}

} // namespace
} // namespace vf
