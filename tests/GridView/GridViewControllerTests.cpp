/*
 * Drives a grid controller through its real widgets and checks what the user would see and what
 * the pane is told. Listings go in through apply, small edits through applyChanges, and input as
 * synthetic key, mouse and drag events; rows, selection, scroll position and the recording pane's
 * lists are then read back. Selection reports, rename clicks and facts about a dragged-over folder
 * arrive later from the event loop, so those tests wait for them, and wait past the timers where
 * nothing may arrive. The fixtures size the view first, since positions depend on the column
 * count.
 */
#include "GridView/GridViewController.h"

#include "GridView/CollectionViewport.h"

#include "TestSupport/RecordingPaneDelegate.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SyntheticDrag.h"
#include "TestSupport/TempTree.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

// The size is the one detail callers vary, to tell a newer read of an item from the older one. The
// first flag says whether the entry is a folder, so these are plain files.
FileEntry entry(const std::string& folder, const std::string& name, std::int64_t size = 1)
{
    const URL url = URL::fileURL(folder + "/" + name);
    return FileEntry(url, name, false, false, false, false, false, size, std::nullopt, std::nullopt, std::nullopt,
                     QString(), std::nullopt, std::nullopt);
}

// Makes the entries from up to but not including to, so 0 and 300 give 300 names. The format must
// take exactly one int; its zero padding keeps the order of the names equal to the order of the
// numbers.
FileCollectionContent content(const std::string& folder, const char* format, int from, int to, bool complete)
{
    FileCollectionContent made;
    made.complete = complete;
    made.directory = URL::fileURL(folder, true);
    for (int i = from; i < to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        made.entries.push_back(entry(folder, name));
    }
    return made;
}

// Puts the second listing's entries in front of the first's, so the caller must pass a second one
// whose names sort earlier. The first is taken by value and the caller's copy stays as it was,
// while the completeness comes from the second, later listing.
FileCollectionContent joined(FileCollectionContent first, const FileCollectionContent& second)
{
    first.entries.insert(first.entries.begin(), second.entries.begin(), second.entries.end());
    first.complete = second.complete;
    return first;
}

class GridViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.view()->resize(800, 500);
        grid.view()->show();
    }

    int scroll() const { return grid.collectionView()->verticalScrollBar()->value(); }
    // Where an item is drawn in the view now.
    double shownTop(const URL& url) const
    {
        // Frames are in content coordinates, so the scroll value is taken off to get the place on
        // screen. The URL must be among the shown items, since the row is used without a check.
        return grid.layout().frame(*grid.items().row(url)).top() - scroll();
    }

    GridViewController grid {test::processServices(), nullptr};
};

TEST_F(GridViewControllerTest, LaterListingsOfTheFolderInsertKeepingSelectionAndTheTopItem)
{
    // Watching starts before the first listing, so that listing's own reset counts as 1 and the
    // later expectations are 1 and 2, not 0 and 1.
    QSignalSpy resets(&grid.items(), &QAbstractItemModel::modelReset);
    const FileCollectionContent first = content("/d", "m%03d", 0, 300, false);
    grid.apply(first, {}, false);
    ASSERT_EQ(grid.items().rowCount(), 300);
    const URL chosen = URL::fileURL("/d/m120");
    grid.select({chosen}, true);
    const auto [top, end] = grid.collectionView()->visibleRange();
    // At the very top there would be no scroll position to preserve, and the comparison of places
    // below would show little.
    ASSERT_GT(top, 0) << "scrolled down to the selection";
    const URL topItem = grid.items().entry(top).url();
    const double before = shownTop(topItem);

    // 300 more, all sorting before the shown ones.
    grid.apply(joined(first, content("/d", "a%03d", 0, 300, true)), {}, false);
    EXPECT_EQ(grid.items().rowCount(), 600);
    EXPECT_EQ(resets.size(), 1) << "inserted, not reloaded";
    EXPECT_EQ(grid.selectedURLs(), std::vector<URL> {chosen});
    // The item's row number grew by 300, so its frame lies much further down. Its place on screen
    // can only be unchanged if the scroll value grew by the same distance.
    EXPECT_EQ(shownTop(topItem), before) << "the top item stays where it was on screen";

    // The first listing of another folder reloads from the top.
    grid.apply(content("/e", "x%03d", 0, 50, true), {}, false);
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(scroll(), 0);
    // The selection goes by URL, and the chosen item of the first folder is not among the new
    // ones.
    EXPECT_TRUE(grid.selectedURLs().empty());
}

TEST_F(GridViewControllerTest, AListingDuringARenameWaitsUntilItEnds)
{
    grid.apply(content("/d", "m%03d", 0, 10, true), {}, false);
    ASSERT_TRUE(grid.beginRename(URL::fileURL("/d/m003")));
    ASSERT_TRUE(grid.renameField());
    EXPECT_EQ(grid.renameField()->selectedText(), QStringLiteral("m003"));
    grid.apply(content("/d", "m%03d", 0, 20, true), {}, false);
    EXPECT_EQ(grid.items().rowCount(), 10) << "nothing moves under the field";
    grid.cancelRename();
    // No event loop runs between the cancel and this check, so the held listing must be applied
    // within the cancel call itself.
    EXPECT_EQ(grid.items().rowCount(), 20) << "the held listing comes once the rename ends";

    // Another folder ends the rename as cancelled and shows at once.
    ASSERT_TRUE(grid.beginRename(URL::fileURL("/d/m004")));
    grid.apply(content("/e", "x%03d", 0, 5, true), {}, false);
    EXPECT_EQ(grid.renameField(), nullptr);
    EXPECT_EQ(grid.items().rowCount(), 5);
    // The grid now shows the other folder, so the URL has no row to put a field over.
    EXPECT_FALSE(grid.beginRename(URL::fileURL("/d/m004"))) << "an item not shown is not renamed";
}

TEST_F(GridViewControllerTest, IconSizesAreClampedAndKeepTheFirstVisibleItem)
{
    grid.apply(content("/d", "m%03d", 0, 400, true), {}, false);
    // Scrolls to the middle of the list, so that the new column count moves the top item to a
    // quite different row.
    grid.select({URL::fileURL("/d/m200")}, true);
    const int top = grid.collectionView()->visibleRange().first;
    const URL topItem = grid.items().entry(top).url();
    const double before = shownTop(topItem);
    grid.setIconSize(128, true);
    EXPECT_EQ(grid.iconSize(), 128);
    // A point of difference is allowed because a scroll bar holds whole numbers while frames are
    // fractional.
    EXPECT_NEAR(shownTop(topItem), before, 1.0);
    grid.setIconSize(20, true);
    // The controller reports the clamped size, not the one asked for: 20 becomes 32 and, below,
    // 300 becomes 256.
    EXPECT_EQ(grid.iconSize(), 32);
    grid.setIconSize(300, true);
    EXPECT_EQ(grid.iconSize(), 256);
}

TEST_F(GridViewControllerTest, TheViewportFindsItsAnchorItemAgainOrLeavesTheViewAlone)
{
    FileCollectionView& view = *grid.collectionView();
    EXPECT_EQ(CollectionViewport::capture(view, {}), std::nullopt) << "nothing shown, nothing to keep";
    grid.apply(content("/d", "m%03d", 0, 400, true), {}, false);
    view.verticalScrollBar()->setValue(1000);
    const std::optional<CollectionViewport> viewport = CollectionViewport::capture(view, grid.items().entries());
    ASSERT_TRUE(viewport);
    const int top = view.visibleRange().first;
    EXPECT_EQ(viewport->anchorKey, grid.items().entry(top).locationKey());
    // The offset is how far the view's top edge lies below the anchor's top. With a frame top of
    // 950 and a scroll value of 1000 it would be 50, and restoring adds it to the anchor's new
    // top.
    EXPECT_EQ(viewport->anchorOffset.y(), 1000 - grid.layout().frame(top).top());

    // The anchor moved down by a row of new items: the view follows it.
    const int columns = grid.layout().columns;
    std::vector<FileEntry> moved = grid.items().entries();
    // Exactly one full row goes in front, so each old item keeps its column and moves down by one
    // pitch, the distance from one row's top to the next.
    for (int i = 0; i < columns; ++i)
        moved.insert(moved.begin(), entry("/d", "new" + std::to_string(i)));
    FileCollectionContent shifted;
    shifted.directory = URL::fileURL("/d", true);
    shifted.entries = moved;
    // Moves the view away first, so that reaching the expected value can only be the work of
    // restore and not a position left over.
    view.verticalScrollBar()->setValue(0);
    viewport->restore(view, CollectionViewport::indexIn(moved));
    EXPECT_EQ(view.verticalScrollBar()->value(), 1000 + int(grid.layout().pitch())) << "found a row further down";
    // Back to the captured position for the second way to the same result: here apply itself has
    // to keep the top item in place when the shifted listing arrives.
    view.verticalScrollBar()->setValue(1000);
    grid.apply(shifted, {}, false);
    EXPECT_EQ(scroll(), 1000 + int(grid.layout().pitch())) << "the top item kept its place on screen";

    // An anchor that is gone leaves the view where it is.
    const int before = scroll();
    // A key that is not in the index gives restore nothing to aim at. It must then leave the
    // scroll value alone instead of falling back to the top.
    CollectionViewport {"/d/gone", QPointF(0, 0)}.restore(view, CollectionViewport::indexIn(moved));
    EXPECT_EQ(scroll(), before);
}

// Steps as a pane hands them over: the entries shared, the rows as each step finds them.
FileCollectionChanges::Step inserted(std::vector<int> rows, const std::vector<FileEntry>& entries)
{
    FileCollectionChanges::Step step {FileCollectionChanges::Step::Kind::insert, std::move(rows), {}};
    // Entries pair with rows by position: the first entry goes to the first row given, and so on,
    // so both lists need the same length.
    for (const FileEntry& e : entries)
        step.entries.push_back(std::make_shared<const FileEntry>(e));
    return step;
}

// Row numbers are enough here, counted as the rows stand when this step begins, after the steps
// before it.
FileCollectionChanges::Step removed(std::vector<int> rows)
{
    return {FileCollectionChanges::Step::Kind::remove, std::move(rows), {}};
}

// Measures the work by a counter of touched entries rather than by time, so the result does not
// depend on the machine's speed.
TEST_F(GridViewControllerTest, OneChangeAmongAHundredThousandItemsCostsThatItemAndKeepsWhatTheUserSees)
{
    constexpr int count = 100'000;
    grid.apply(content("/d", "m%06d", 0, count, true), {}, false);
    const URL chosen = URL::fileURL("/d/m050000");
    grid.select({chosen}, true);
    const URL topItem = grid.items().entry(grid.collectionView()->visibleRange().first).url();
    const double before = shownTop(topItem);
    // The target is kept as a row number, so unlike a URL it has to be shifted by hand when rows
    // are inserted above it.
    grid.collectionView()->dropTarget = *grid.items().row(URL::fileURL("/d/m060000"));
    QSignalSpy resets(&grid.items(), &QAbstractItemModel::modelReset);
    const std::size_t touched = grid.items().entriesTouched();

    // One new item above the selection, one gone below it, one read again.
    FileCollectionChanges changes;
    // Steps apply in order, each to the rows the one before it left. The insert at 40000 pushes
    // m069999 from row 69999 to 70000, so the removal takes that item, and m070000 then moves up
    // from 70001 to 70000.
    changes.steps = {inserted({40000}, {entry("/d", "m039999x")}), removed({70000}),
                     {FileCollectionChanges::Step::Kind::update,
                      {10, 10},
                      {std::make_shared<const FileEntry>(entry("/d", "m000010", 7))}}};
    // The number of rows expected once the steps are done: one came and one went, so it is
    // unchanged.
    changes.count = count;
    ASSERT_TRUE(grid.applyChanges(changes));
    EXPECT_LE(grid.items().entriesTouched() - touched, 3u) << "the change, not the folder";
    EXPECT_TRUE(resets.empty());
    ASSERT_EQ(grid.items().rowCount(), count);
    EXPECT_EQ(grid.items().entry(40000).name(), "m039999x");
    EXPECT_EQ(grid.items().entry(70000).name(), "m070000") << "the row below the removed one";
    EXPECT_EQ(grid.items().entry(10).size(), 7) << "the newer read";
    EXPECT_EQ(grid.selectedURLs(), std::vector<URL> {chosen});
    // The insert at 40000 lies above rows 50000 and 60000 and adds one to both. The removal at
    // 70000 lies below them and changes neither.
    EXPECT_EQ(grid.lead(), 50001) << "the lead follows its item";
    EXPECT_EQ(grid.collectionView()->dropTarget, 60001) << "so does the marked drop target";
    EXPECT_EQ(shownTop(topItem), before) << "the top item stays where it was on screen";

    // Many runs at once are one pass, still keeping the selection.
    changes.steps = {inserted({0, 2, 4, 100003}, {entry("/d", "a0"), entry("/d", "a1"), entry("/d", "a2"),
                                                  entry("/d", "z")}),
                     removed({1, 3})};
    // Four rows come and two go. After the insert the list starts a0, m000000, a1, m000001, a2, so
    // removing rows 1 and 3 leaves the three new names together at the top.
    changes.count = count + 2;
    ASSERT_TRUE(grid.applyChanges(changes));
    EXPECT_EQ(grid.items().entry(0).name(), "a0");
    EXPECT_EQ(grid.items().entry(1).name(), "a1");
    EXPECT_EQ(grid.items().entry(2).name(), "a2");
    EXPECT_EQ(grid.items().entry(count + 1).name(), "z");
    EXPECT_EQ(grid.selectedURLs(), std::vector<URL> {chosen});
    // From 50001, three inserts above make 50004 and the two removals make 50002; the insert at
    // 100003 is below and does not count.
    EXPECT_EQ(grid.items().row(chosen), 50002);
    EXPECT_EQ(shownTop(topItem), before);

    // Steps that do not add up are refused, and so is any step while a name is edited.
    changes.steps.clear();
    // With no steps the row count would stay at 100002, so a stated 5 contradicts it and the
    // change is turned down.
    changes.count = 5;
    EXPECT_FALSE(grid.applyChanges(changes));
    ASSERT_TRUE(grid.beginRename(chosen));
    // The count is right this time, so the refusal can only come from the open rename field.
    changes.count = std::size_t(grid.items().rowCount());
    EXPECT_FALSE(grid.applyChanges(changes)) << "the field stays over its item";
    grid.cancelRename();
}

// A busy folder gains items above the shown ones one change at a time: the rows reflow, and the
// item at the top stays where it was on screen instead of slipping a row per row of new items.
// A big selection is reported to the pane without reading its items: at each report a million
// selected URLs were made and compared with the last ones. A change of it is still reported, a
// turn without one is not.
TEST_F(GridViewControllerTest, ABigSelectionIsReportedWithoutReadingItsItems)
{
    test::RecordingPaneDelegate pane;
    // Switched off so that the recorder adds no reads of its own to the counter compared at the
    // end.
    pane.readsSelections = false;
    grid.fileDelegate = &pane;
    constexpr int count = 5'000;
    grid.apply(content("/d", "m%06d", 0, count, true), {}, false);
    // Taken after the listing is applied, so that only reads made by selecting and reporting would
    // show up as a difference.
    const std::size_t reads = grid.items().selectionReads();

    grid.selectAll();
    ASSERT_TRUE(test::waitUntil([&] { return pane.reports == 1; }));
    // Reports come after a turn of the loop, from a timer of no delay.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(0)));
    EXPECT_EQ(pane.reports, 1) << "nothing changed since the last report";
    // Goes straight to the selection model, as a change that did not come through the controller's
    // own methods, and it must be reported just the same.
    grid.collectionView()->selectionModel()->select(grid.items().index(10), QItemSelectionModel::Deselect);
    ASSERT_TRUE(test::waitUntil([&] { return pane.reports == 2; }));
    EXPECT_EQ(grid.selectionCount(), std::size_t(count - 1));
    EXPECT_EQ(grid.items().selectionReads(), reads);
}

TEST_F(GridViewControllerTest, ItemsComingAboveOneByOneKeepTheTopItemOnScreen)
{
    constexpr int count = 2000;
    grid.apply(content("/d", "m%06d", 0, count, true), {}, false);
    grid.select({URL::fileURL("/d/m001000")}, true);
    const URL topItem = grid.items().entry(grid.collectionView()->visibleRange().first).url();
    const double before = shownTop(topItem);
    int columns = 1;
    // Counts the items whose top equals that of item 0, starting from 1 for item 0 itself. It ends
    // at the first item of the second row, so there must be more items than fit in one row.
    while (grid.layout().frame(columns).top() == grid.layout().frame(0).top())
        ++columns;

    // One insert alone would often just move the top item a column to the right. With 6 to a row
    // this makes 19 inserts, which carry an item of the first column down three rows and one
    // column over, so the scroll value has to follow several times.
    for (int i = 0; i < 3 * columns + 1; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "a%04d", i);
        FileCollectionChanges changes;
        changes.steps = {inserted({0}, {entry("/d", name)})};
        // The count must match after each single change: the first pass ends with 2001 rows, the
        // second with 2002.
        changes.count = std::size_t(count + i + 1);
        ASSERT_TRUE(grid.applyChanges(changes));
    }
    EXPECT_EQ(shownTop(topItem), before) << columns << " items a row";
}

// Runs of inserts and removals in one step are applied in place: each case's rows must equal a
// plain list changed the same way, and a selected item must stay selected where it went.
TEST_F(GridViewControllerTest, StepsOfManyRunsLeaveTheRowsAPlainListWouldHave)
{
    struct Case {
        const char* what;
        int count;
        std::vector<int> insertAt;   // rows once inserted, ascending
        std::vector<int> removeAt;   // rows before removal, ascending, applied after the insert
    };
    const std::vector<Case> cases = {
        {"runs at both ends", 10, {0, 1, 11, 12}, {}},
        {"every other row", 6, {0, 2, 4, 6, 8, 10}, {}},
        {"into an empty grid's neighbourhood", 1, {0, 2}, {}},
        {"removals at both ends", 10, {}, {0, 1, 8, 9}},
        {"removals in between", 10, {}, {1, 3, 5, 7}},
        {"inserts then removals", 8, {1, 3, 10}, {0, 2, 4, 10}},
        {"a grown grid", 3000, {0, 1000, 1001, 2999, 3003}, {5, 6, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Showing another folder in between makes the next listing a reload. Without it, the
        // listing would be taken as a later one of the same folder and merged with the rows the
        // previous case left.
        grid.apply(content("/other", "x%d", 0, 1, true), {}, false);
        grid.apply(content("/d", "k%05d", 0, c.count, true), {}, false);
        std::vector<std::string> plain;
        for (int i = 0; i < c.count; ++i)
            plain.push_back(grid.items().entry(i).name());
        // The middle item has runs on both sides of it in several cases, so its row moves by a mix
        // of inserts and removals.
        const URL chosen = grid.items().entry(c.count / 2).url();
        grid.select({chosen}, false);

        FileCollectionChanges changes;
        std::vector<FileEntry> added;
        // The rows are final positions in ascending order, so inserting them one by one gives the
        // right list. With one item and rows 0 and 2, new0 goes in front, and row 2 is then the
        // end of the list.
        for (int at : c.insertAt) {
            added.push_back(entry("/d", "new" + std::to_string(at)));
            plain.insert(plain.begin() + at, added.back().name());
        }
        if (!added.empty())
            changes.steps.push_back(inserted(c.insertAt, added));
        bool chosenGone = false;
        // Goes from the highest row to the lowest, since each erase shifts the rows behind it and
        // would spoil the numbers still to come.
        for (auto at = c.removeAt.rbegin(); at != c.removeAt.rend(); ++at) {
            // Must look at the name before it is erased. Of the cases above, only the removals in
            // between take the chosen item: of 10 items it is row 5, which is in the list 1, 3, 5,
            // 7.
            chosenGone = chosenGone || plain[std::size_t(*at)] == chosen.lastPathComponent();
            plain.erase(plain.begin() + *at);
        }
        if (!c.removeAt.empty())
            changes.steps.push_back(removed(c.removeAt));
        changes.count = plain.size();
        ASSERT_TRUE(grid.applyChanges(changes));

        std::vector<std::string> shown;
        for (int i = 0; i < grid.items().rowCount(); ++i)
            shown.push_back(grid.items().entry(i).name());
        EXPECT_EQ(shown, plain);
        // A removed item can't stay selected, so such a case checks the rows only.
        if (!chosenGone) {
            EXPECT_EQ(grid.selectedURLs(), std::vector<URL> {chosen});
            const auto row = grid.items().row(chosen);
            ASSERT_TRUE(row);
            EXPECT_EQ(grid.items().entry(*row).url(), chosen);
        }
    }
}

// Shows seven items three to a row, 0 1 2 / 3 4 5 / 6, the same arrangement the tables of expected
// rows assume.
class GridKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.fileDelegate = &pane;
        QWidget* view = grid.view();
        grid.apply(content("/d", "f%d", 0, 7, true), {}, false);
        // Three columns, with room for a scroll bar.
        const double cell = grid.layout().metrics.minimumCellWidth();
        // The 28 is the two side insets. At a cell width of 114 this gives 427, which leaves 399
        // for cells: three fit, a fourth would need 456, and the spare 57 can take a scroll bar
        // without losing the third column.
        view->resize(int(28 + 3.5 * cell), 1000);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        // Stops here if the column count differs, because the expected rows of the arrow tests
        // would then mean nothing.
        ASSERT_EQ(grid.layout().columns, 3);
    }

    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const FileEntry& selected : grid.selectedEntries())
            rows.push_back(*grid.items().row(selected.url()));
        return rows;
    }
    void selectRow(int row) { grid.select({grid.items().entry(row).url()}, false); }

    // Declared before the grid, so it is destroyed after it, and the grid's pointer to it stays
    // valid for the grid's whole life.
    test::RecordingPaneDelegate pane;
    GridViewController grid {test::processServices(), nullptr};
};

TEST_F(GridKeysTest, ArrowsMoveByTheGridsRulesAndShiftExtendsFromTheAnchor)
{
    struct Case {
        const char* name;
        std::optional<int> from;   // none: nothing selected
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        std::vector<int> selected;
        std::optional<int> lead;
        std::optional<int> anchor;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const std::vector<Case> cases = {
        {"down above a shorter last row goes to the last item", 4, {{Qt::Key_Down, none}}, {6}, 6, 6},
        {"down from the last row stays", 6, {{Qt::Key_Down, none}}, {6}, 6, 6},
        {"right with nothing selected", std::nullopt, {{Qt::Key_Right, none}}, {0}, 0, 0},
        {"down with nothing selected", std::nullopt, {{Qt::Key_Down, none}}, {0}, 0, 0},
        {"left with nothing selected", std::nullopt, {{Qt::Key_Left, none}}, {6}, 6, 6},
        {"up with nothing selected", std::nullopt, {{Qt::Key_Up, none}}, {6}, 6, 6},
        {"up from the first row stays", 1, {{Qt::Key_Up, none}}, {1}, 1, 1},
        {"left on item 0 stays", 0, {{Qt::Key_Left, none}}, {0}, 0, 0},
        {"shift right twice extends", 2, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}},
         {2, 3, 4}, 4, 2},
        {"a plain arrow collapses the range", 2,
         {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Left, none}}, {3}, 3, 3},
        {"ctrl right is no move", 2, {{Qt::Key_Right, Qt::ControlModifier}}, {2}, 2, 2},
        {"meta right is no move", 2, {{Qt::Key_Right, Qt::MetaModifier}}, {2}, 2, 2},
        {"home selects the first item", 4, {{Qt::Key_Home, none}}, {0}, 0, 0},
        {"end selects the last item", 1, {{Qt::Key_End, none}}, {6}, 6, 6},
        {"shift end extends to the last item", 4, {{Qt::Key_End, Qt::ShiftModifier}}, {4, 5, 6}, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one grid, so each sets its own start. Selecting nothing must also forget
        // the lead of the case before, or the first arrow would step from there instead of
        // starting at an end.
        if (c.from)
            selectRow(*c.from);
        else
            grid.select({}, false);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(grid.collectionView(), Qt::Key(key), modifiers);
        // The lead is the end that moves and the anchor the end that stays. Two shifted rights
        // from 2 give 2, 3, 4 with lead 4 and anchor 2, and a plain left then steps from the lead
        // to 3, not from the anchor to 1.
        EXPECT_EQ(selectedRows(), c.selected);
        EXPECT_EQ(grid.lead(), c.lead);
        EXPECT_EQ(grid.anchor(), c.anchor);
    }
    EXPECT_TRUE(pane.keys.empty()) << "arrows are the grid's own keys";
}

TEST_F(GridKeysTest, HomeAndEndSelectAndRevealTheEndsAndOneTurnMakesOneReport)
{
    // Too low for the three rows, so that End has to scroll to show the last item and Home has to
    // scroll back.
    grid.view()->resize(grid.view()->width(), 120);
    selectRow(1);
    QTest::keyClick(grid.collectionView(), Qt::Key_End);
    EXPECT_GT(grid.collectionView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(selectedRows(), std::vector<int> {6});
    QTest::keyClick(grid.collectionView(), Qt::Key_Home);
    EXPECT_EQ(grid.collectionView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(selectedRows(), std::vector<int> {0});

    // Lets the report of the End and Home keys arrive before clearing; otherwise it could be
    // counted with the two keys that follow.
    ASSERT_TRUE(test::waitUntil([&] { return !pane.selections.empty(); }));
    pane.selections.clear();
    QTest::keyClick(grid.collectionView(), Qt::Key_Right);
    QTest::keyClick(grid.collectionView(), Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] { return !pane.selections.empty(); }));
    // Gives a second report the chance to arrive, so that the check for exactly one means
    // something.
    QCoreApplication::processEvents();
    // Both keys came within one turn of the loop, going from 0 over 1 to 2. Only the final
    // selection is reported, not the item passed on the way.
    EXPECT_EQ(pane.selections, (std::vector<std::vector<URL>> {{grid.items().entry(2).url()}}));

    // Return goes to the pane first; untaken, it opens the selection.
    QTest::keyClick(grid.collectionView(), Qt::Key_Return);
    ASSERT_EQ(pane.opened.size(), 1u);
    pane.takesKeys = true;
    QTest::keyClick(grid.collectionView(), Qt::Key_Return);
    // Still one: a key the pane takes must not open the selection as well.
    EXPECT_EQ(pane.opened.size(), 1u);
}

// Adds keyboard focus to the three-column grid and finds points to click on an item's name or
// icon. These points leave out the scroll position, so they hold only while the view is at the
// top, which its height of 1000 allows for.
class GridRenameTest : public GridKeysTest {
protected:
    void SetUp() override
    {
        GridKeysTest::SetUp();
        grid.view()->activateWindow();
        grid.view()->setFocus();
        // Focus may come only after the window system has activated the window, so it is waited
        // for rather than assumed.
        ASSERT_TRUE(test::waitUntil([&] { return grid.view()->hasFocus(); }));
    }

    // A point in the viewport on the row's name, or on its icon.
    QPoint namePoint(int row)
    {
        // Lets waiting events run and paints once before the item is asked for its geometry, so
        // that the name area belongs to the current selection and size.
        QTest::qWait(0);
        grid.view()->repaint();
        const GridItemView* item = grid.itemView(grid.items().entry(row).url());
        const QRectF frame = grid.layout().frame(row);
        // The area is relative to the cell, so the frame's corner is added. Going up half a line
        // avoids the gap between lines: in an area two lines high the centre lies between them,
        // and the point moves to the middle of the first.
        return (item->nameAreaRect().center() - QPointF(0, grid.layout().metrics.lineHeight / 2) + frame.topLeft())
            .toPoint();
    }
    QPoint iconPoint(int row)
    {
        const QRectF frame = grid.layout().frame(row);
        return (grid.itemView(grid.items().entry(row).url())->iconSquare().center() + frame.topLeft()).toPoint();
    }
    QWidget* viewport() const { return grid.collectionView()->viewport(); }
};

TEST_F(GridRenameTest, ASecondClickOnTheNameOfTheOnlySelectedItemAsksToRename)
{
    selectRow(2);
    namePoint(2);
    const URL url = grid.items().entry(2).url();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, namePoint(2));
    // The request does not come with the click itself. It is held back for the double-click time,
    // since a second press within that time would make it a double click.
    ASSERT_TRUE(test::waitUntil([&] { return !pane.renameClicks.empty(); }));
    EXPECT_EQ(pane.renameClicks, std::vector<URL> {url});

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // Each of these starts with item 2 as the only selected item, just like the click that works,
    // and differs from it in a single respect.
    const std::vector<Case> never = {
        {"a double click", [&] { QTest::mouseDClick(viewport(), Qt::LeftButton, {}, namePoint(2)); }},
        {"a click on the icon", [&] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, iconPoint(2)); }},
        {"a press that moves 4 points",
         [&] {
             QTest::mousePress(viewport(), Qt::LeftButton, {}, namePoint(2));
             // Released 4 points to the right of the press, which is enough to count as movement
             // and no longer as a click.
             QTest::mouseRelease(viewport(), Qt::LeftButton, {}, namePoint(2) + QPoint(4, 0));
         }},
        {"a key pressed in between",
         [&] {
             QTest::mouseClick(viewport(), Qt::LeftButton, {}, namePoint(2));
             // Shift alone types nothing, yet any key between the click and the end of the wait
             // has to call the rename off.
             QTest::keyClick(grid.collectionView(), Qt::Key_Shift);
         }},
        {"a click on the name of an unselected item", [&] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, namePoint(4)); }},
    };
    for (const Case& c : never) {
        SCOPED_TRACE(c.name);
        selectRow(2);
        pane.renameClicks.clear();
        c.act();
        // Past the time a rename armed by the click would have fired at.
        ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(QApplication::doubleClickInterval())));
        EXPECT_TRUE(pane.renameClicks.empty());
        // Beyond no request having come, none may still be pending, or it could fire during the
        // next case.
        EXPECT_FALSE(grid.collectionView()->clickToRename().isArmed());
    }
}

TEST_F(GridRenameTest, TheFieldPreselectsTheBaseAndAnUntouchedOddNameRenamesNothing)
{
    FileCollectionContent odd;
    odd.directory = URL::fileURL("/d", true);
    // The second name begins with a byte that is not valid UTF-8. It can't pass through a QString
    // and back unchanged, so the field needs a way to show it and to restore it.
    odd.entries = {entry("/d", "Report.final.pdf"), entry("/d", std::string("\xff", 1) + ".txt")};
    grid.apply(odd, {}, false);
    ASSERT_TRUE(grid.beginRename(odd.entries[0].url()));
    // Only the last dot starts the extension, so the base keeps its inner dot.
    EXPECT_EQ(grid.renameField()->selectedText(), QStringLiteral("Report.final"));
    // Over the name: 10 points wider than its area, 2 above it, one to four lines tall.
    const GridItemView* shown = grid.itemView(odd.entries[0].url());
    ASSERT_NE(shown, nullptr);
    const QRectF cell = grid.layout().frame(0);
    const QRectF area = shown->nameAreaRect().translated(cell.topLeft());
    const QRect field = grid.renameField()->geometry();
    const double line = grid.layout().metrics.lineHeight;
    // With the centres level, the 10 points of extra width fall 5 to each side. The tolerance of 1
    // is for rounding to the field's whole-number geometry.
    EXPECT_NEAR(field.width(), area.width() + 10, 1);
    EXPECT_NEAR(field.top(), area.top() - 2, 1);
    EXPECT_NEAR(field.center().x(), area.center().x(), 1);
    // The 6 is a fixed extra beside the lines. A line height of 16 would allow fields from 22 to
    // 70 points high.
    EXPECT_GE(field.height(), int(line + 6));
    EXPECT_LE(field.height(), int(std::ceil(4 * line + 6)));
    grid.cancelRename();

    // The field shows the invalid byte escaped; committing it as it is calls nothing.
    ASSERT_TRUE(grid.beginRename(odd.entries[1].url()));
    QTest::keyClick(grid.renameField(), Qt::Key_Return);
    ASSERT_EQ(grid.renameField(), nullptr);
    EXPECT_TRUE(pane.renames.empty());

    // A typed change goes to the pane with the untouched bytes kept.
    ASSERT_TRUE(grid.beginRename(odd.entries[1].url()));
    // The base is preselected, so typing at once would replace it. End drops the selection and
    // puts the cursor behind the extension, so the 2 is appended.
    QTest::keyClick(grid.renameField(), Qt::Key_End);
    QTest::keyClicks(grid.renameField(), "2");
    QTest::keyClick(grid.renameField(), Qt::Key_Return);
    ASSERT_EQ(pane.renames.size(), 1u);
    // The name arrives with the raw byte again, not with the escaped form shown in the field.
    EXPECT_EQ(pane.renames[0].second, std::string("\xff", 1) + ".txt2");
}

// Shows real files on disk, since whether a folder can take a drop is read from the file system.
// The rows are Dest at 0, Self at 1 and a.txt at 2, and the dragged file lies outside the shown
// folder.
class GridDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.folder("d/Dest");
        tree.folder("d/Self");
        tree.file("d/a.txt", "a");
        tree.file("elsewhere/b.txt", "b");
        FileCollectionContent shown;
        shown.directory = URL::fileURL(tree.path("d"), true);
        for (const auto& [name, folder] : std::vector<std::pair<std::string, bool>> {{"Dest", true}, {"Self", true}, {"a.txt", false}})
            shown.entries.push_back(FileEntry(URL::fileURL(tree.path("d/" + name), folder), name, folder, false, false,
                                              false, false, 1, std::nullopt, std::nullopt, std::nullopt, QString(),
                                              std::nullopt, std::nullopt));
        // The folder that takes drops on the background. Without it there is no destination
        // outside the folder items.
        pane.targetDirectory = shown.directory;
        grid.fileDelegate = &pane;
        grid.view()->resize(800, 500);
        grid.apply(shown, {}, false);
        grid.view()->show();
    }
    // A test may end with a drag still over the view, so a leave is sent while the widgets still
    // exist.
    void TearDown() override { test::leaveDrag(viewport()); }

    QWidget* viewport() const { return grid.collectionView()->viewport(); }
    QPoint centre(int row) const { return grid.layout().frame(row).center().toPoint(); }
    // Lies 10 points from the left edge, inside the side inset of 14, so it meets no item however
    // far down the rows reach.
    QPoint emptySpace() const { return QPoint(10, viewport()->height() - 10); }
    std::unique_ptr<QMimeData> dragOf(const std::vector<std::string>& names)
    {
        std::vector<URL> urls;
        for (const std::string& name : names)
            urls.push_back(URL::fileURL(tree.path(name)));
        // Each call takes a new sequence number, so two drags of the same file count as different
        // drags and each has its facts read anew.
        return std::unique_ptr<QMimeData>(FileDrop::mimeData(urls, DragFacts::nextSequence()));
    }
    // Sends the events in the order a real drag does: an enter first, and a move only if the enter
    // was accepted. The result is true only when both were accepted.
    bool hover(QPoint at, const QMimeData& data)
    {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &move);
        return move.isAccepted();
    }
    bool drop(QPoint at, const QMimeData& data)
    {
        // The answer is ignored on purpose, and the drop is sent even after a refused hover. The
        // drop handler thus has to refuse a bad target by itself.
        hover(at, data);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &dropped);
        return dropped.isAccepted();
    }

    test::TempTree tree;
    test::RecordingPaneDelegate pane;
    GridViewController grid {test::processServices(), nullptr};
};

TEST_F(GridDropTest, AFolderItemOrTheShownFolderTakesTheDrop)
{
    const auto file = dragOf({"elsewhere/b.txt"});
    // Over a folder item: its ring, no outline, and (once its facts are in) the spring timer.
    ASSERT_TRUE(test::waitUntil([&] { return hover(centre(0), *file) && grid.springLoader().isTiming(); }));
    EXPECT_EQ(grid.collectionView()->dropTarget, std::optional<int>(0));
    EXPECT_FALSE(grid.dropHighlight()->isVisible());

    // Over empty space: the outline 3 points inside the grid, no ring, no spring.
    EXPECT_TRUE(hover(emptySpace(), *file));
    EXPECT_EQ(grid.collectionView()->dropTarget, std::nullopt);
    EXPECT_TRUE(grid.dropHighlight()->isVisible());
    EXPECT_EQ(grid.dropHighlight()->geometry(), viewport()->rect().adjusted(3, 3, -3, -3));
    // Leaving the folder item must stop its timer, or the folder would open with the pointer
    // elsewhere.
    EXPECT_FALSE(grid.springLoader().isTiming());

    // A folder over itself never marks it.
    const auto self = dragOf({"d/Self"});
    // Whether the hover is accepted is left open here; what matters is that the folder gets no
    // ring as a target for itself.
    hover(centre(1), *self);
    EXPECT_EQ(grid.collectionView()->dropTarget, std::nullopt);

    // A file item is no target: the drop goes into the shown folder.
    EXPECT_TRUE(drop(centre(2), *file));
    EXPECT_FALSE(grid.dropHighlight()->isVisible());
    ASSERT_EQ(pane.drops.size(), 1u);
    // No item URL stands for the shown folder. The drop on Dest further down carries that folder's
    // URL instead.
    EXPECT_EQ(pane.drops[0].second, std::nullopt);
    EXPECT_TRUE(drop(centre(0), *file));
    ASSERT_EQ(pane.drops.size(), 2u);
    EXPECT_EQ(pane.drops[1].second, std::optional<URL>(URL::fileURL(tree.path("d/Dest"), true)));
    EXPECT_EQ(pane.drops[1].first, std::vector<URL> {URL::fileURL(tree.path("elsewhere/b.txt"))});

    // No file URLs: refused, nothing drawn.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(hover(centre(0), text));
    EXPECT_FALSE(grid.dropHighlight()->isVisible());
    EXPECT_EQ(grid.collectionView()->dropTarget, std::nullopt);

    // Without a folder shown (results), the background refuses.
    pane.targetDirectory.reset();
    // The same spot accepted this file before, so the refusal comes only from the missing target
    // folder.
    EXPECT_FALSE(drop(emptySpace(), *file));
    EXPECT_EQ(pane.drops.size(), 2u);
}

TEST_F(GridDropTest, APointerRestingOverAFolderIsAskedAgainWhenItsFactsArrive)
{
    // One drag update and then no more: the facts of the folder are not read yet at that update.
    const auto file = dragOf({"elsewhere/b.txt"});
    ASSERT_TRUE(hover(centre(0), *file));
    EXPECT_FALSE(grid.springLoader().isTiming()) << "not known yet to open";
    // The condition only looks and sends no further event, unlike the polling in the test above,
    // so the timer can start only because the arriving facts made the grid look at the resting
    // pointer again.
    EXPECT_TRUE(test::waitUntil([&] { return grid.springLoader().isTiming(); }));
    EXPECT_EQ(grid.collectionView()->dropTarget, std::optional<int>(0));

    // Once the drag left, arriving facts change nothing.
    test::leaveDrag(viewport());
    // Needs a drag of its own, because the facts of the first one are already in and would leave
    // nothing to arrive late.
    const auto other = dragOf({"elsewhere/b.txt"});
    ASSERT_TRUE(hover(centre(0), *other));
    test::leaveDrag(viewport());
    const std::shared_ptr<DragFacts> facts = DragFacts::of(DragFacts::sequenceOf(other.get()));
    // Waits until the fact about Dest is really there. Checking earlier would pass simply because
    // nothing had arrived yet. The leave came first, so the arrival finds no drag to act on.
    ASSERT_TRUE(test::waitUntil([&] { return std::ranges::any_of(facts->facts, [](const auto& fact) { return fact.first.find("Dest") != std::string::npos; });
    }));
    EXPECT_FALSE(grid.springLoader().isTiming());
    EXPECT_EQ(grid.collectionView()->dropTarget, std::nullopt);
}

TEST_F(GridDropTest, DragsCarryTheSelectedFilesAsBytesAndNoneWhileRenaming)
{
    const URL odd = URL::fileURL(tree.file(std::string("d/\xff.txt"), "x"));
    FileCollectionContent shown;
    shown.directory = URL::fileURL(tree.path("d"), true);
    shown.entries.push_back(FileEntry(odd, odd.lastPathComponent(), false, false, false, false, false, 1, std::nullopt,
                                      std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt));
    grid.apply(shown, {}, false);
    grid.select({odd}, false);
    std::vector<std::vector<URL>> carried;
    // Takes the place of the real drag, which would run its own event loop until the mouse button
    // is released. The URLs are copied out here, while the drag's data still exists.
    grid.collectionView()->execDrag = [&](QDrag& drag, Qt::DropActions) {
        carried.push_back(FileDrop::urls(drag.mimeData()));
        return Qt::CopyAction;
    };
    grid.collectionView()->beginDrag();
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0], std::vector<URL> {odd}) << "the name that is not UTF-8 survives the drag";
    ASSERT_TRUE(grid.beginRename(odd));
    // The item is still selected, so without the open field this call would add a second entry to
    // the list.
    grid.collectionView()->beginDrag();
    EXPECT_EQ(carried.size(), 1u) << "no drag while a name is edited";
    grid.cancelRename();
}

} // namespace
} // namespace vf
