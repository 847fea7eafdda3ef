/*
 * Lays out a column view over a small folder tree on disk and drives it with selections, keys,
 * clicks, drags and drops. The root column gets its listing through `apply`, as from a pane, while
 * deeper columns read for themselves through a hand reader that counts the reads and can hold them
 * back. Selections, keys, drops and renames end up in a recording delegate and locations in a
 * list, where the tests compare them. Reads finish later than the selection that starts them, so a
 * test waits for a column to load before it uses its rows; a held read is first awaited, then
 * released, then awaited in the column.
 */
#include "ColumnView/ColumnBrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Support/DirectoryWatcher.h"
#include "TestSupport/RecordingPaneDelegate.h"
#include "HandReader.h"
#include "Platform/FileError.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Views/BusyIndicator.h"
#include "Views/FileDrop.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace vf {
namespace {

using test::waitUntil;

// An entry with no file behind it, for rows that only a released batch brings in. The folder is
// given without a trailing "/", since one is put before the name.
FileEntry fakeEntry(const std::string& folder, const std::string& name, bool isFolder = false)
{
    return FileEntry(URL::fileURL(folder + "/" + name, isFolder), name, isFolder, false, false, false, false, 1,
                     std::nullopt, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt);
}

class ColumnBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reader, delegate and callback are in place before any `apply`, so the very first
        // location is recorded too. The view is really shown, because the tests ask for
        // visibility, focus and geometry.
        columns.directoryReader = hand.reader();
        columns.fileDelegate = &pane;
        columns.onLocationChange = [this](const URL& url) { locations.push_back(url.path()); };
        columns.view()->resize(1400, 500);
        columns.view()->show();
        // Creates the parents as well. "A/B" ends up with five items, C, Empty, report.txt, x.txt
        // and zeta.txt, and several tests count on that number and on their order.
        tree.folder("A/B/C/D");
        tree.file("A/B/C/D/deep.txt", "deep");
        tree.file("A/B/x.txt", "x");
        tree.file("A/B/report.txt", "r");
        tree.file("A/B/zeta.txt", "z");
        tree.folder("A/B/Empty");
        tree.file("A/a.txt", "a");
        tree.folder("C");
        tree.file("C/c.txt", "c");
    }

    URL url(const std::string& relative, bool folder = false) const { return URL::fileURL(tree.path(relative), folder); }

    // The folder's listing as the pane would hand it over, in the columns' default order.
    FileCollectionContent contentOf(const std::string& relative, bool complete = true) const
    {
        // A disk reader of its own, not the hand reader, so that listings made here do not show up
        // in `readsOf`.
        const DirectoryReader disk {CopyProviders()};
        Listing listing = test::runTask(disk.read(url(relative, true), false, ApplicationsFolders::standard(), CancelToken()));
        std::ranges::stable_sort(listing.entries, ColumnBrowserViewController::defaultOrder(test::processServices().preferences()));
        FileCollectionContent content;
        content.directory = url(relative, true);
        content.entries = std::move(listing.entries);
        content.complete = complete;
        return content;
    }

    // Looked up anew on each call, since selections open and close columns. `at` throws for a
    // column that is not open.
    ColumnPane& column(std::size_t i) const { return *columns.panes().at(i); }
    // The URLs are made without the folder flag even for folders; selecting "A/B" this way still
    // opens B.
    void selectIn(std::size_t i, const std::vector<std::string>& relatives) const
    {
        std::vector<URL> urls;
        for (const std::string& r : relatives)
            urls.push_back(url(r));
        column(i).select(urls, false);
    }
    // Tests the number of columns first, so it can be polled before column `i` exists.
    bool loaded(std::size_t i) const { return columns.panes().size() > i && column(i).isLoaded(); }

    test::TempTree tree;
    test::HandReader hand;
    test::RecordingPaneDelegate pane;
    // Declared after the tree, the reader and the delegate it works with, so it is destroyed
    // before they are.
    ColumnBrowserViewController columns {test::processServices(), nullptr};
    std::vector<std::string> locations;
};

TEST_F(ColumnBrowserTest, ColumnsFollowTheSelection)
{
    columns.apply(contentOf("A"), {}, false);
    ASSERT_EQ(columns.panes().size(), 1u);
    EXPECT_TRUE(column(0).isRoot);
    EXPECT_EQ(column(0).geometry().width(), 230);
    EXPECT_EQ(locations, std::vector<std::string> {tree.path("A")});

    selectIn(0, {"A/B"});
    ASSERT_EQ(columns.panes().size(), 2u);
    EXPECT_EQ(column(1).folder.path(), tree.path("A/B"));
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    EXPECT_EQ(column(1).entries().size(), 5u);
    EXPECT_EQ(hand.readsOf(tree.path("A/B")), 1u) << "column B reads B itself";
    EXPECT_EQ(hand.readsOf(tree.path("A")), 0u) << "the root column never reads";
    EXPECT_EQ(locations.back(), tree.path("A/B"));
    EXPECT_EQ(column(1).geometry().left(), 230);

    // The same folder again, spelled with a trailing "/", is no new location.
    const std::size_t reported = locations.size();
    column(0).select({url("A/B", true)}, false);
    EXPECT_EQ(locations.size(), reported);
    EXPECT_EQ(columns.panes().size(), 2u) << "column B stays open";

    // A file shows the preview column, filling the rest of the view.
    selectIn(1, {"A/B/x.txt"});
    ASSERT_NE(columns.preview(), nullptr);
    EXPECT_EQ(columns.preview()->entry()->url(), url("A/B/x.txt"));
    EXPECT_EQ(columns.preview()->geometry().left(), 460);
    // Two columns of 230 take up 460, and the preview gets what is left of the viewport.
    EXPECT_EQ(columns.preview()->width(), columns.scrollView()->viewport()->width() - 460);
    EXPECT_EQ(pane.selections.back(), std::vector<URL> {url("A/B/x.txt")});
    // Selecting a file leaves the folder of its column active; the preview is no folder of its
    // own.
    EXPECT_EQ(columns.activeFolder()->path(), tree.path("A/B"));

    // Two items, or none, remove everything to the right.
    selectIn(1, {"A/B/x.txt", "A/B/zeta.txt"});
    EXPECT_EQ(columns.preview(), nullptr);
    selectIn(0, {"A/B", "A/a.txt"});
    EXPECT_EQ(columns.panes().size(), 1u);
    selectIn(0, {});
    EXPECT_EQ(columns.panes().size(), 1u);

    // Another folder rebuilds the strip from the left edge.
    selectIn(0, {"A/B"});
    // Replaces both columns, A and B, by one for C, and C is reported as the new location.
    columns.apply(contentOf("C"), {}, false);
    ASSERT_EQ(columns.panes().size(), 1u);
    EXPECT_EQ(column(0).folder.path(), tree.path("C"));
    EXPECT_EQ(column(0).geometry().left(), 0);
    EXPECT_EQ(columns.scrollView()->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(locations.back(), tree.path("C"));
}

TEST_F(ColumnBrowserTest, AHeldReadShowsTheSpinnerOnlyAfterAFifteenthOfASecond)
{
    // Set before the selection that opens the column; otherwise its read would go straight to the
    // disk.
    hand.state->holding = true;
    columns.apply(contentOf("A"), {}, false);
    QElapsedTimer clock;
    // Started before the selection, so the measured time can only be longer than the column's own
    // delay, never shorter.
    clock.start();
    selectIn(0, {"A/B"});
    EXPECT_FALSE(column(1).spinner()->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return column(1).spinner()->isAnimating(); }));
    EXPECT_GE(clock.elapsed(), ColumnPane::spinnerDelayMs);
    ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
    // A release carries the entries, whether they end the read, and an error or nullptr.
    hand.release({{fakeEntry(tree.path("A/B"), "one")}, true, nullptr});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    EXPECT_FALSE(column(1).spinner()->isAnimating());
}

TEST_F(ColumnBrowserTest, AReadFailingAfterThreeHundredRowsKeepsThem)
{
    hand.state->holding = true;
    columns.apply(contentOf("A"), {}, false);
    // With an order known the first read of a column arrives batch by batch.
    columns.sortedBy = BrowserOrdering::Snapshot {};
    selectIn(0, {"A/B"});
    std::vector<FileEntry> rows;
    // Starting at 1000 keeps all numbers at four digits, so the order of the names is the order of
    // the numbers.
    for (int i = 0; i < 300; ++i)
        rows.push_back(fakeEntry(tree.path("A/B"), "row" + std::to_string(1000 + i)));
    ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
    // `false` says that more is to come: the 300 rows are shown while the read goes on, and the
    // reader soon waits for the next release.
    hand.release({rows, false, nullptr});
    ASSERT_TRUE(waitUntil([&] { return column(1).entries().size() == 300; }));
    EXPECT_TRUE(column(1).listingStatus()->isVisible());
    EXPECT_EQ(column(1).listingStatus()->text(), QStringLiteral("Loaded · 300 items · Loading…"));
    ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
    // The error arrives when rows are already there, so it only changes the status line. The
    // message that takes the place of rows stays hidden; it is for a first read that brings
    // nothing.
    hand.release({{}, false, std::make_exception_ptr(PosixError(EIO))});
    ASSERT_TRUE(waitUntil([&] { return column(1).listingStatus()->text().endsWith(QStringLiteral("Listing incomplete")); }));
    EXPECT_EQ(column(1).listingStatus()->text(), QStringLiteral("Loaded · 300 items · Listing incomplete"));
    EXPECT_EQ(column(1).entries().size(), 300u);
    EXPECT_TRUE(column(1).message()->isHidden());
}

// Each later batch goes in at its places: the rows it moves stay about its own size, however many
// rows are shown already, and the selected item stays selected.
TEST_F(ColumnBrowserTest, EachBatchOfAFirstReadCostsAboutItsOwnSize)
{
    hand.state->holding = true;
    columns.apply(contentOf("A"), {}, false);
    columns.sortedBy = BrowserOrdering::Snapshot {};
    selectIn(0, {"A/B"});
    const std::string folder = tree.path("A/B");
    // Every `step`-th row from `from` on. With a step of 3 the starts 0, 1 and 2 give three
    // batches of 1000 that interleave without a duplicate.
    const auto named = [&](int from, int step) {
        std::vector<FileEntry> rows;
        for (int i = from; i < 3000; i += step)
            rows.push_back(fakeEntry(folder, "row" + std::to_string(1000 + i)));
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
    hand.release({named(0, 3), false, nullptr});   // 1000, 1003, …
    ASSERT_TRUE(waitUntil([&] { return column(1).entries().size() == 1000; }));
    // In the first batch, as 300 is a multiple of 3. It stands at index 100 now, at 200 after the
    // second batch and at 300 after the third, so a selection kept by row number would end up on
    // another item.
    column(1).select({URL::fileURL(folder + "/row1300")}, false);
    ASSERT_EQ(column(1).selectedEntries().size(), 1u);

    // Between every two rows shown, then the last third with the end of the read.
    const std::pair<int, bool> batches[] = {{1, false}, {2, true}};
    for (const auto& [from, last] : batches) {
        // Taken before the release, so that the difference below is the cost of this batch alone.
        const std::size_t touched = column(1).items().entriesTouched();
        const std::size_t shown = column(1).entries().size();
        ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
        hand.release({named(from, 3), last, nullptr});
        ASSERT_TRUE(waitUntil([&] { return column(1).entries().size() == shown + 1000; }));
        // Twice the batch's 1000 rows, whether 1000 or 2000 are shown already. Putting in all 3000
        // anew with the last batch would go over it.
        EXPECT_LE(column(1).items().entriesTouched() - touched, 2000u) << "from " << from;
        ASSERT_EQ(column(1).selectedEntries().size(), 1u);
        EXPECT_EQ(column(1).selectedEntries().front().name(), "row1300");
    }
    ASSERT_TRUE(waitUntil([&] { return !column(1).hasPartialListing(); }));
    EXPECT_FALSE(column(1).listingStatus()->isVisible());
    const std::vector<FileEntry>& rows = column(1).entries();
    // The three batches together must leave 1000 to 3999 in order, with no gap and no row twice.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].name(), "row" + std::to_string(1000 + i)) << i;
}

// A second column of `count` made-up rows, "row100000" on.
class BigColumnTest : public ColumnBrowserTest {
protected:
    // Uses EXPECT because a failing ASSERT returns nothing, which a function with a result cannot
    // do. The reference holds only as long as the second column stays open.
    ColumnPane& open(int count)
    {
        hand.state->holding = true;
        columns.apply(contentOf("A"), {}, false);
        selectIn(0, {"A/B"});
        std::vector<FileEntry> rows;
        // Six digits throughout, so sorting by name keeps row `i` at index `i`.
        for (int i = 0; i < count; ++i)
            rows.push_back(fakeEntry(tree.path("A/B"), "row" + std::to_string(100000 + i)));
        EXPECT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
        hand.release({std::move(rows), true, nullptr});
        EXPECT_TRUE(waitUntil([&] { return loaded(1) && column(1).entries().size() == std::size_t(count); }));
        return column(1);
    }
};

// Rows are all as high as the cells say: where each one lies follows from its number, as the
// scroll range does, at the top, deep down and past the last row.
TEST_F(BigColumnTest, ARowLiesWhereItsNumberSays)
{
    ColumnPane& big = open(3000);
    ColumnTableView& table = *big.tableView();
    const int h = big.cells()->rowHeight();
    ASSERT_EQ(table.rowHeight(), h);
    const int viewportHeight = table.viewport()->height();
    const int width = table.viewport()->width();
    EXPECT_EQ(table.verticalScrollBar()->maximum(), 3000 * h - viewportHeight);
    // Seven pixels into row 2000, so that the top edge of the view cuts a row.
    table.verticalScrollBar()->setValue(2000 * h + 7);
    const int offset = table.verticalScrollBar()->value();
    // The later sums take this offset as exact, so the scroll bar must have taken it without
    // clamping or rounding to a whole row.
    ASSERT_EQ(offset, 2000 * h + 7);
    // The first and last rows are far outside the view and 1999 is just above it; their places
    // must be right all the same.
    for (const int row : {0, 1999, 2000, 2001, 2999}) {
        const QRect frame = table.visualRect(big.items().index(row));
        EXPECT_EQ(frame, QRect(0, row * h - offset, width, h)) << row;
        // The lowest pixel of the row: with a height of 24 that is 23 below its top, and 24 would
        // already be the next row.
        EXPECT_EQ(table.indexAt(QPoint(width / 2, row * h - offset + h - 1)).row(), row) << row;
    }
    // Row 2000 begins at y = -7, so -7 is its first pixel and -8 is the last one of row 1999.
    EXPECT_EQ(table.indexAt(QPoint(3, -7)).row(), 2000) << "the row cut by the top edge";
    EXPECT_EQ(table.indexAt(QPoint(3, -8)).row(), 1999);
    table.scrollTo(big.items().index(2999));
    EXPECT_EQ(table.verticalScrollBar()->value(), 3000 * h - viewportHeight);
    EXPECT_FALSE(table.indexAt(QPoint(3, viewportHeight + 1)).isValid()) << "nothing past the last row";
    // The pixels of a row go from 0 to width - 1, so x = width is the first one outside.
    EXPECT_FALSE(table.indexAt(QPoint(width, 2)).isValid()) << "nothing right of the rows";
    table.scrollTo(big.items().index(10), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(table.verticalScrollBar()->value(), 10 * h);
    EXPECT_EQ(table.visualRect(big.items().index(10)).top(), 0);
}

// A picture of a long column draws the rows it shows, not the rest.
TEST_F(BigColumnTest, APaintDrawsOnlyTheRowsShown)
{
    ColumnPane& big = open(3000);
    ColumnTableView& table = *big.tableView();
    // Notes each row it is asked to paint and passes the work on to the column's own drawer, sizes
    // included, so that the layout stays as it was. `rows` is mutable because `paint` is const.
    struct Counting : QStyledItemDelegate {
        QAbstractItemDelegate* drawer = nullptr;
        mutable std::vector<int> rows;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            return drawer->sizeHint(option, index);
        }
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            rows.push_back(index.row());
            drawer->paint(painter, option, index);
        }
    } counting;
    counting.drawer = big.cells();
    table.setItemDelegate(&counting);
    const int h = table.rowHeight();
    // A whole multiple of the row height, so row 1500 begins exactly at the top edge and must be
    // the first one drawn.
    table.verticalScrollBar()->setValue(1500 * h);
    (void)table.viewport()->grab();
    // A view does not own its delegate, and `counting` ends with this body while the table lives
    // on in the fixture, so the real drawer has to be back before then.
    table.setItemDelegate(big.cells());
    ASSERT_FALSE(counting.rows.empty());
    // Rounded up to count a row cut by the lower edge: a viewport of 100 with rows of 24 gives
    // (100 + 23) / 24 = 5. One row more is allowed below.
    const int shown = (table.viewport()->height() + h - 1) / h;
    EXPECT_LE(int(counting.rows.size()), shown + 1);
    EXPECT_EQ(*std::ranges::min_element(counting.rows), 1500);
    EXPECT_GE(*std::ranges::max_element(counting.rows), 1500 + shown - 1);
}

// The keys of a list and a click with Shift work on the arithmetic rows as on any list.
TEST_F(BigColumnTest, KeysAndShiftClickMoveAndExtendTheSelection)
{
    ColumnPane& big = open(3000);
    ColumnTableView& table = *big.tableView();
    // Rounded down, since Page Down moves by the rows that fit whole.
    const int page = table.viewport()->height() / table.rowHeight();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
        std::size_t selected;
    };
    // `current` and `selected` are what holds after the key, starting from row 10. Shift+End
    // selects 10 to 2999, both included, which makes 2990.
    const Case cases[] = {
        {Qt::Key_Down, Qt::NoModifier, 11, 1},          {Qt::Key_Up, Qt::NoModifier, 9, 1},
        {Qt::Key_End, Qt::NoModifier, 2999, 1},         {Qt::Key_Home, Qt::NoModifier, 0, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 10 + page, 1}, {Qt::Key_Down, Qt::ShiftModifier, 11, 2},
        {Qt::Key_End, Qt::ShiftModifier, 2999, 2990},
    };
    for (const Case& c : cases) {
        // Each case starts from a click on row 10, which anchors what Shift extends.
        table.setFocus();
        table.scrollTo(big.items().index(10), QAbstractItemView::PositionAtTop);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier,
                          table.visualRect(big.items().index(10)).center());
        ASSERT_EQ(table.currentIndex().row(), 10);
        QTest::keyClick(&table, c.key, c.modifiers);
        EXPECT_EQ(table.currentIndex().row(), c.current) << c.key;
        EXPECT_EQ(big.selectedEntries().size(), c.selected) << c.key;
        // The key must also have scrolled: after End the current row lies far below the place
        // where row 10 was clicked.
        EXPECT_TRUE(table.viewport()->rect().intersects(table.visualRect(table.currentIndex()))) << c.key;
    }
    // A click on the fourth row shown, then Shift and a click on the second.
    big.selectRow(0);
    table.scrollTo(big.items().index(500), QAbstractItemView::PositionAtTop);
    const int h = table.rowHeight();
    // The middle of the fourth row shown: with 500 at the top that is 500 + 3 = 503.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 3 * h + h / 2));
    ASSERT_EQ(big.selectedEntries().size(), 1u);
    EXPECT_EQ(big.selectedEntries().front().name(), "row100503");
    // Two pixels into the second row, which is 501. The first click stays the anchor, so the range
    // grows upwards to 501, 502 and 503 and is listed in row order, not in the order of the
    // clicks.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, h + 2));
    const std::vector<FileEntry> range = big.selectedEntries();
    ASSERT_EQ(range.size(), 3u);
    EXPECT_EQ(range.front().name(), "row100501");
    EXPECT_EQ(range.back().name(), "row100503");
}

// A screen reader reads a column as a list of its rows, where they are on screen.
TEST_F(BigColumnTest, AScreenReaderFindsEachRowWhereItIsShown)
{
    ColumnPane& big = open(3000);
    ColumnTableView& table = *big.tableView();
    table.scrollTo(big.items().index(1200), QAbstractItemView::PositionAtTop);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_NE(list->tableInterface(), nullptr);
    // All rows count, not just those in view.
    EXPECT_EQ(list->tableInterface()->rowCount(), 3000);
    // Row 1200 is at the top, so 1201 is the second row on screen, and its name is 100000 + 1201.
    QAccessibleInterface* cell = list->tableInterface()->cellAt(1201, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("row101201"));
    const QRect shown = table.visualRect(big.items().index(1201));
    // Accessibility rectangles are in screen coordinates, `visualRect` is in those of the
    // viewport, so the corner is mapped before they are compared.
    EXPECT_EQ(cell->rect(), QRect(table.viewport()->mapToGlobal(shown.topLeft()), shown.size()));
}

TEST_F(ColumnBrowserTest, AFirstReadFailureTellsWhyByTheErrorName)
{
    struct Case {
        std::exception_ptr error;
        const char* shown;
    };
    // The permission text comes for both error types, by code or by errno; other failures share
    // the general text, a missing folder among them.
    const Case cases[] = {
        {std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES)), "No permission to see this folder’s contents"},
        {std::make_exception_ptr(PosixError(EPERM)), "No permission to see this folder’s contents"},
        {std::make_exception_ptr(PosixError(EIO)), "This folder couldn’t be read"},
        {std::make_exception_ptr(FileError(FileError::Code::noSuchFile, ENOENT)), "This folder couldn’t be read"},
    };
    hand.state->holding = true;
    columns.apply(contentOf("A"), {}, false);
    for (const Case& c : cases) {
        // Closes column B, so that the next selection opens a new one with a first read of its
        // own. Selecting B while it is selected would keep the old column and read nothing.
        selectIn(0, {});
        selectIn(0, {"A/B"});
        ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
        hand.release({{}, false, c.error});
        // A failed first read counts as loaded too: the wait is over, though there are no rows.
        ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
        EXPECT_EQ(column(1).message()->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(column(1).message()->isVisible());
        EXPECT_TRUE(column(1).entries().empty());
    }
}

TEST_F(ColumnBrowserTest, AChangeInTheFolderRereadsItsColumnKeepingTheSelection)
{
    columns.apply(contentOf("A"), {}, false);
    selectIn(0, {"A/B"});
    // Waits for the watchers too, as a file made before they are set up could go unnoticed and the
    // column would never read again.
    ASSERT_TRUE(waitUntil([&] { return loaded(1) && !column(1).watching().watchers().empty(); }));
    selectIn(1, {"A/B/x.txt"});
    // Compared as a difference, so the column's first read does not matter: one change must cost
    // exactly one more read.
    const std::size_t before = hand.readsOf(tree.path("A/B"));
    tree.file("A/B/new.txt", "n");
    ASSERT_TRUE(waitUntil([&] { return column(1).entries().size() == 6; }));
    EXPECT_EQ(hand.readsOf(tree.path("A/B")), before + 1);
    EXPECT_EQ(column(1).selectedEntries().size(), 1u);
    EXPECT_EQ(column(1).selectedEntries().front().url(), url("A/B/x.txt"));

    // Once the column is gone, a change there reads nothing.
    QPointer<ColumnPane> gone(&column(1));
    selectIn(0, {});
    // A closed column goes by deferred deletion, which this carries out now; otherwise the pointer
    // could still be set at the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    const std::size_t after = hand.readsOf(tree.path("A/B"));
    // A watcher of the test's own sees the change: one the column had kept would have seen it
    // too, and its report would be due within the quiet time after.
    int witnessed = 0;
    const auto witness = test::runTask(
        DirectoryWatcher::watching(test::processServices().watchHub(), {URL::fileURL(tree.path("A/B"), true)},
                                   [&] { ++witnessed; }, {}));
    ASSERT_EQ(witness.size(), 1u);
    tree.file("A/B/later.txt", "l");
    ASSERT_TRUE(waitUntil([&] { return witnessed > 0; }));
    // The order matters: first the change has been seen, then the quiet time has passed, then
    // background work has settled. Only after that does an unchanged number of reads mean that
    // none will come.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(DirectoryWatcher::kDebounceMilliseconds)));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(hand.readsOf(tree.path("A/B")), after);
}

TEST_F(ColumnBrowserTest, RightArrowIntoALoadingColumnSelectsItsFirstRowOnArrival)
{
    hand.state->holding = true;
    columns.apply(contentOf("A"), {}, false);
    selectIn(0, {"A/B"});
    // Pressed while column B has no rows yet, so the wish to enter it must be kept until the read
    // is answered.
    QTest::keyClick(column(0).tableView(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return hand.isWaiting(); }));
    hand.release({{fakeEntry(tree.path("A/B"), "first"), fakeEntry(tree.path("A/B"), "second")}, true, nullptr});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    ASSERT_EQ(column(1).selectedEntries().size(), 1u);
    EXPECT_EQ(column(1).selectedEntries().front().name(), "first");
}

TEST_F(ColumnBrowserTest, ArrowsMoveAcrossColumns)
{
    columns.apply(contentOf("A/B"), {}, false);
    // With nothing selected Down picks the first row, Up the last.
    QTest::keyClick(column(0).tableView(), Qt::Key_Up);
    ASSERT_EQ(column(0).selectedEntries().size(), 1u);
    EXPECT_EQ(column(0).selectedEntries().front().name(), "zeta.txt");
    selectIn(0, {});
    QTest::keyClick(column(0).tableView(), Qt::Key_Down);
    ASSERT_EQ(column(0).selectedEntries().size(), 1u);
    // The folders come first in the default order, so C is on top and zeta.txt, found by Up, is
    // last.
    EXPECT_EQ(column(0).selectedEntries().front().name(), "C");

    // Into an empty folder the Right arrow does nothing.
    selectIn(0, {"A/B/Empty"});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    QTest::keyClick(column(0).tableView(), Qt::Key_Right);
    EXPECT_TRUE(column(1).selectedEntries().empty());
    EXPECT_EQ(columns.activeIndex(), 0);

    // Left in the third column: its selection goes without a report, later columns close and
    // the second column is active with its selection kept.
    selectIn(0, {"A/B/C"});
    // Each level is awaited before the next selection, since a row can only be selected once its
    // column has loaded.
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    selectIn(1, {"A/B/C/D"});
    ASSERT_TRUE(waitUntil([&] { return loaded(2); }));
    selectIn(2, {"A/B/C/D/deep.txt"});
    ASSERT_NE(columns.preview(), nullptr);
    // Taken just before the key, because the selections made on the way down have been reported as
    // well.
    const std::size_t reports = pane.selections.size();
    QTest::keyClick(column(2).tableView(), Qt::Key_Left);
    EXPECT_EQ(columns.panes().size(), 3u);
    EXPECT_EQ(columns.preview(), nullptr);
    EXPECT_TRUE(column(2).selectedEntries().empty());
    EXPECT_EQ(columns.activeIndex(), 1);
    ASSERT_EQ(column(1).selectedEntries().size(), 1u);
    EXPECT_EQ(column(1).selectedEntries().front().url().path(), tree.path("A/B/C/D"));
    ASSERT_EQ(pane.selections.size(), reports + 1) << "one report, of the second column's selection";
    EXPECT_EQ(pane.selections.back().front().path(), tree.path("A/B/C/D"));
    // Left in the root column does nothing.
    QTest::keyClick(column(0).tableView(), Qt::Key_Left);
    EXPECT_EQ(columns.panes().size(), 3u);
}

TEST_F(ColumnBrowserTest, TypingSelectsByNameInDeeperColumnsAndFiltersInTheRoot)
{
    columns.apply(contentOf("A"), {}, false);
    selectIn(0, {"A/B"});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    // The two keys together make one prefix, "re", which among the five items fits only
    // report.txt.
    QTest::keyClicks(column(1).tableView(), QStringLiteral("re"));
    ASSERT_EQ(column(1).selectedEntries().size(), 1u);
    EXPECT_EQ(column(1).selectedEntries().front().name(), "report.txt");
    EXPECT_TRUE(pane.keys.empty()) << "typing in a deeper column is no filter";

    // The pane now accepts typed keys, so the root column hands them over one at a time: "r", then
    // "e".
    pane.takesKeys = true;
    QTest::keyClicks(column(0).tableView(), QStringLiteral("re"));
    ASSERT_EQ(pane.keys.size(), 2u);
    EXPECT_EQ(pane.keys[0], (FileViewKey {FileViewKey::typed, QStringLiteral("r")}));

    // The pane's filtered listing comes back with the matched characters, which the root column
    // draws in bold; the columns to its right stay.
    FileCollectionContent filtered = contentOf("A");
    // Leaves B alone, as a filter would. The directory is still A, so this `apply` renews the
    // root's rows without rebuilding the strip.
    std::erase_if(filtered.entries, [](const FileEntry& e) { return e.name() != "B"; });
    // Holds the places of the matched characters, here 0 for the only one in "B". The key is a
    // folder URL, yet the column is asked below by the plain path.
    filtered.matches[url("A/B", true)] = {0};
    columns.apply(filtered, {}, false);
    ASSERT_EQ(column(0).entries().size(), 1u);
    EXPECT_EQ(column(0).matches().at(tree.path("A/B")), std::vector<int> {0});
    EXPECT_EQ(columns.panes().size(), 2u);
    // Makes the column paint once with its matches set; it does not check how the bold letter
    // looks.
    EXPECT_FALSE(column(0).tableView()->grab().isNull());
}

TEST_F(ColumnBrowserTest, RevealingADeepItemOpensTheColumnsOneByOne)
{
    columns.apply(contentOf("A"), {}, false);
    // Only A is open, and the item lies three folders further down. Each column has to load before
    // the next can open, so the rest of the way is kept as a pending reveal.
    columns.select({url("A/B/C/D/deep.txt")}, true);
    ASSERT_TRUE(waitUntil([&] { return columns.preview() != nullptr; }));
    // One each for A, B, C and D; the preview is not counted among the panes.
    ASSERT_EQ(columns.panes().size(), 4u);
    EXPECT_EQ(column(3).folder.path(), tree.path("A/B/C/D"));
    EXPECT_EQ(columns.preview()->entry()->url(), url("A/B/C/D/deep.txt"));
    // Nothing may be left over, or a later load could move the selection again.
    EXPECT_TRUE(columns.pendingReveal().empty());
    EXPECT_EQ(columns.activeFolder()->path(), tree.path("A/B/C/D"));
}

TEST_F(ColumnBrowserTest, DividersResizeWithinTheirLimits)
{
    columns.apply(contentOf("A"), {}, false);
    selectIn(0, {"A/B"});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    ColumnDividerView* divider = column(0).divider();
    // Sends a press and a move straight to the divider, with no release; every drag begins with
    // its own press. The global positions differ by `distance`, so the pull is known even though
    // the divider moves with its column.
    const auto drag = [&](ColumnDividerView* handle, int distance, Qt::KeyboardModifiers modifiers) {
        const QPointF start(2, 10);
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapTo(handle->window(), start),
                          handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(handle, &press);
        const QPointF end = start + QPointF(distance, 0);
        QMouseEvent move(QEvent::MouseMove, end, handle->mapTo(handle->window(), end), handle->mapToGlobal(end),
                         Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(handle, &move);
    };
    drag(divider, 50, Qt::NoModifier);
    EXPECT_EQ(column(0).width, 280);
    EXPECT_EQ(column(1).geometry().left(), 280);
    // 280 - 500 would be -220 and is held at the lower limit of 140; the next drag asks for 140 +
    // 900 = 1040 and stops at 640.
    drag(column(0).divider(), -500, Qt::NoModifier);
    EXPECT_EQ(column(0).width, 140);
    drag(column(0).divider(), 900, Qt::NoModifier);
    EXPECT_EQ(column(0).width, 640);
    EXPECT_EQ(column(1).width, 230);

    // Alt, or Ctrl where the window manager takes Alt, resizes every column and later ones.
    for (const Qt::KeyboardModifiers all : {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // Column 1 goes from 230 to 200, and column 0 takes that same width although it stood at
        // 640 before.
        drag(column(1).divider(), -30, all);
        EXPECT_EQ(column(0).width, 200);
        EXPECT_EQ(column(1).width, 200);
        EXPECT_EQ(columns.defaultColumnWidth, 200);
        // Back to 230, so the second modifier starts from the same width, and a column opened
        // later gets 230 as well.
        drag(column(1).divider(), 30, all);
    }
    selectIn(1, {"A/B/Empty"});
    ASSERT_TRUE(waitUntil([&] { return loaded(2); }));
    EXPECT_EQ(column(2).width, 230);

    // A double-click on an empty column's divider asks for 77, which the clamp makes 140.
    EXPECT_EQ(column(2).fittingWidth(), 77);
    QTest::mouseDClick(column(2).divider(), Qt::LeftButton);
    EXPECT_EQ(column(2).width, 140);
    // The width is also kept in the view's list by column position, not just in the pane.
    EXPECT_EQ(columns.widths().at(2), 140);
}

TEST(ColumnScrollViewTest, AGestureKeepsItsWayAndAWheelIsJudgedEachTime)
{
    struct Step {
        Qt::ScrollPhase phase;
        QPoint delta;
        bool toStrip;
    };
    // A swipe that starts sideways scrolls the strip to its end, momentum included, even when it
    // turns; a wheel without phases goes by each event's larger delta (a tie stays in the list).
    const Step steps[] = {
        {Qt::ScrollBegin, {12, 3}, true},      {Qt::ScrollUpdate, {1, 20}, true},  {Qt::ScrollMomentum, {0, 9}, true},
        {Qt::ScrollEnd, {0, 0}, true},         {Qt::ScrollBegin, {2, 15}, false},  {Qt::ScrollUpdate, {30, 0}, false},
        {Qt::ScrollEnd, {0, 0}, false},        {Qt::NoScrollPhase, {5, 5}, false}, {Qt::NoScrollPhase, {6, 2}, true},
        {Qt::NoScrollPhase, {0, -120}, false},
    };
    // One view for all steps, because where an event goes depends on the gesture begun before it.
    ColumnScrollView wheel;
    int i = 0;
    for (const Step& step : steps) {
        // Asked before `handled`, since the end of a gesture still belongs to it: the first
        // ScrollEnd has a delta of 0, 0, which judged by itself would be a tie and go to the list.
        EXPECT_EQ(wheel.routesToStrip(step.phase, step.delta), step.toStrip) << "step " << i;
        wheel.handled(step.phase);
        ++i;
    }
}

TEST(ColumnCellViewTest, RowHeightsFollowDensityAndTextSize)
{
    struct Case {
        int density;
        double size;
        int height;
    };
    // Text three points larger than 13 adds 3 to the row, 30 to 33, and two points smaller takes 2
    // away, 20 to 18. Densities outside 0 to 2 count as the nearest one, so -1 gives 20 and 5
    // gives 30.
    for (const Case c : {Case {0, 13, 20}, Case {1, 13, 24}, Case {2, 13, 30}, Case {2, 16, 33}, Case {0, 11, 18},
                         Case {-1, 13, 20}, Case {5, 13, 30}})
        EXPECT_EQ(ColumnCellView::rowHeight(c.density, c.size), c.height) << c.density << " " << c.size;
}

TEST_F(ColumnBrowserTest, ADropOnTheRootColumnsBackgroundGoesToItsOwnFolder)
{
    columns.apply(contentOf("A"), {}, false);
    selectIn(0, {"A/B"});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    // Makes A/B the active folder, so a drop that wrongly went there could be told from one that
    // goes to the root's own folder A.
    selectIn(1, {"A/B/x.txt"});
    ASSERT_EQ(columns.activeFolder()->path(), tree.path("A/B"));
    // The caller owns the data and `info` only points to it, so it has to outlive both calls
    // below.
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({url("C/c.txt")}, 0));
    FileDrop::DragInfo info;
    info.data = data.get();
    info.mask = Qt::CopyAction | Qt::MoveAction;
    // No row is given, which means the background of the column and not an item in it.
    ASSERT_NE(column(0).validateDrop(info, std::nullopt), Qt::IgnoreAction);
    ASSERT_TRUE(column(0).acceptDrop(info, std::nullopt));
    ASSERT_EQ(pane.drops.size(), 1u);
    ASSERT_TRUE(pane.drops[0].second.has_value());
    EXPECT_EQ(pane.drops[0].second->path(), tree.path("A"));
}

TEST_F(ColumnBrowserTest, NamesThatAreNotUtf8AndOddItemsKeepTheirBytes)
{
    // Bytes 0xff and 0xfe never occur in UTF-8, so a path that went through text on its way would
    // not come back the same. The checks therefore compare the bytes of paths.
    const std::string odd = "odd\xff\xfe";
    tree.folder("A/" + odd);
    tree.file("A/" + odd + "/inner.txt", "i");
    // The FIFO and the link are made before B is opened, so its first listing already has them.
    tree.fifo("A/B/pipe");
    tree.symlink("A/B/toC", tree.path("C"));
    columns.apply(contentOf("A"), {}, false);
    column(0).select({URL::fileURL(tree.path("A/" + odd))}, false);
    ASSERT_EQ(columns.panes().size(), 2u);
    EXPECT_EQ(column(1).folder.path(), tree.path("A/" + odd));
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    ASSERT_EQ(column(1).entries().size(), 1u);
    EXPECT_EQ(column(1).entries().front().url().path(), tree.path("A/" + odd + "/inner.txt"));
    EXPECT_EQ(locations.back(), tree.path("A/" + odd));
    // Dragged out as the path's bytes.
    column(1).select({URL::fileURL(tree.path("A/" + odd + "/inner.txt"))}, false);
    // There and back: the column's drag items are packed as for a drag, then read out as a drop
    // target would do it.
    std::unique_ptr<QMimeData> data(FileDrop::mimeData(column(1).dragItems(), 0));
    EXPECT_EQ(FileDrop::urls(data.get()), std::vector<URL> {URL::fileURL(tree.path("A/" + odd + "/inner.txt"))});

    // A rename left as it was renames nothing, though the field shows the name escaped.
    tree.file("A/" + odd + "/\xff.txt", "f");
    ASSERT_TRUE(waitUntil([&] { return column(1).entries().size() == 2; }));
    // The same bytes as the file made above. A hex escape takes in every hex digit that follows,
    // so it matters that "." comes next.
    const URL undecodable = URL::fileURL(tree.path("A/" + odd + "/\xff.txt"));
    ASSERT_TRUE(columns.beginRename(undecodable));
    ASSERT_NE(columns.renameField(), nullptr);
    // The shown text is only an escaped form of the name, so leaving it alone must count as no
    // change instead of a rename to that form.
    columns.renameField()->finish();
    EXPECT_TRUE(pane.renames.empty());
    ASSERT_TRUE(columns.beginRename(undecodable));
    columns.renameField()->setText(QStringLiteral("plain.txt"));
    columns.renameField()->finish();
    ASSERT_EQ(pane.renames.size(), 1u);
    // The item is still named by its original bytes; only the new name comes from the field.
    EXPECT_EQ(pane.renames[0], (std::pair {undecodable, std::string("plain.txt")}));
    EXPECT_EQ(columns.renameField(), nullptr);

    selectIn(0, {"A/B"});
    ASSERT_TRUE(waitUntil([&] { return loaded(1); }));
    // The row is looked up by URL, and an empty result would mean that the listing left the FIFO
    // out.
    const std::optional<int> pipe = column(1).row(url("A/B/pipe"));
    ASSERT_TRUE(pipe.has_value());
    column(1).select({url("A/B/pipe")}, false);
    ASSERT_NE(columns.preview(), nullptr) << "a FIFO is previewed like a file, never read";
    // A link to a folder opens as a column that lists the folder it points to.
    column(1).select({url("A/B/toC")}, false);
    ASSERT_EQ(columns.panes().size(), 3u);
    // The read of C through the link must bring its single file, c.txt.
    ASSERT_TRUE(waitUntil([&] { return loaded(2) && column(2).entries().size() == 1; }));
    EXPECT_EQ(column(2).entries().front().name(), "c.txt");
}

} // namespace
} // namespace vf
