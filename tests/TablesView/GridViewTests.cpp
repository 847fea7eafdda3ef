/*
 * Drives a shown GridView with mouse events and direct calls, then reads back its display order,
 * selection, note text and the application clipboard. The fixture gives each test a fresh grid,
 * and two free functions build the pages it shows. Sorting, copying and searching may end after
 * the call that starts them, so a test starts one, waits with sorted(), copyEnded() or a polled
 * condition, and then compares. A sort leaves the data rows where they are: the grid's order maps
 * display rows to data rows, and shown() reads through it.
 */
#include "Desktop/Clipboard.h"
#include "Platform/CpuPool.h"
#include "Platform/NotificationCenter.h"
#include "Tables/GridSearch.h"
#include "TablesView/GridModel.h"
#include "TablesView/GridTableView.h"
#include "TablesView/GridView.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The resting text of the bar. Tests compare with it to see that a find count or a failure message
// has gone again.
const QString scopeNote = QStringLiteral("Sorting applies to this page.");

// Each cell becomes a text value, numbers included, and the one numeric flag goes to all columns.
// Nothing ties the length of a row to the number of titles, so the caller keeps them equal.
GridData page(const std::vector<QString>& titles, const std::vector<std::vector<QString>>& cells, bool numeric = false)
{
    GridData data;
    for (const QString& title : titles)
        data.columns.push_back(GridColumn {title, numeric, 80});
    for (const auto& row : cells) {
        GridData::Row values;
        for (const QString& text : row)
            values.push_back(GridValue::text(text));
        data.rows.push_back(std::move(values));
    }
    return data;
}

// Numbers in the first column, a label in the second: sorting by the first moves the labels.
GridData numbers(const QString& secondTitle = QStringLiteral("label"))
{
    GridData data = page({QStringLiteral("n"), secondTitle},
                         {{"10", "ten"}, {"2", "two"}, {"-5", "minus five"}, {"0.5", "half"}});
    // Marks the first column alone as numeric. Ascending, the tests expect -5, 0.5, 2, 10, which
    // are data rows 2, 3, 1, 0; compared as texts, "10" would come before "2".
    data.columns[0].isNumeric = true;
    return data;
}

// Owns the grid and the objects it needs. The helpers send input where a user would, wait for
// background work, or read what is displayed.
class GridViewTest : public test::EnglishLocaleTest {
protected:
    void SetUp() override
    {
        test::EnglishLocaleTest::SetUp();
        // The clipboard is shared by the whole application, so text left by an earlier test could
        // upset the checks that nothing was written.
        QGuiApplication::clipboard()->clear();
        grid = std::make_unique<GridView>(clipboard);
        // Small enough that the scrolling test overflows it both ways: 200 rows do not fit into a
        // height of 240, nor five columns of 200 into a width of 480.
        grid->resize(480, 240);
        // GridView has a show() of its own that takes a page; the qualified name picks the
        // widget's one.
        grid->QWidget::show();
    }
    void TearDown() override
    {
        // The grid goes first, so it can start no new work while the next lines wait for the pool
        // to empty and for queued results to be delivered.
        grid.reset();
        // Late pool work of a dropped sort or copy ends before the next test starts.
        test::waitUntil([] { return pooledWorkInFlight() == 0; });
        test::drainQueued(2);
        test::EnglishLocaleTest::TearDown();
    }

    GridTableView& table() { return *grid->tableView(); }

    // The texts of a column from the top of the display order down.
    std::vector<QString> shown(int column) const
    {
        // order() holds data row indexes from the top down: with {2, 3, 1, 0} the first text is
        // that of data row 2. While a finished sort is held back, this still gives the old order.
        std::vector<QString> texts;
        for (const int row : grid->order())
            texts.push_back(grid->data().cellText(row, column));
        return texts;
    }

    // The header takes its mouse events on its viewport, and the section position is in viewport
    // coordinates, so scrolling is allowed for. A section that starts at 80 and is 80 wide is
    // clicked at x = 120, away from the edges where a press would begin a resize.
    void clickHeader(int column)
    {
        QHeaderView* header = grid->tableView()->horizontalHeader();
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }

    // The row is a display row, so after a sort the same point hits another data row. The cell
    // must be scrolled into view, or the point lies outside the viewport.
    QPoint cellCentre(int row, int column)
    {
        return table().visualRect(table().model()->index(row, column)).center();
    }

    // An idle grid satisfies this too. It shows that no sort is running, not that one took place,
    // which is why the tests compare the order afterwards.
    bool sorted() { return test::waitUntil([this] { return !grid->isSorting(); }); }
    // Copy results come back through the pool and the event loop; a dropped one leaves no trace.
    bool copyEnded()
    {
        // The order matters: once the pool is empty the results are waiting in the queue, draining
        // delivers them, and only then does isCopying() tell whether the copy is over.
        return test::waitUntil([] { return pooledWorkInFlight() == 0; }) && test::drainQueued(2) && !grid->isCopying();
    }
    QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    // Declared in order of need: the clipboard is built with the notifications and the grid with
    // the clipboard, so destruction in reverse takes the grid down first.
    NotificationCenter notifications;
    Clipboard clipboard {QGuiApplication::clipboard(), notifications};
    std::unique_ptr<GridView> grid;
};

// No page has been given to the grid yet, so these are its defaults: page index 0 reads "Page 1",
// and with no next page known both buttons are off.
TEST_F(GridViewTest, ANewGridShowsPageOneWithBothButtonsDisabledAndTheSortingNote)
{
    EXPECT_EQ(grid->pageLabel()->text(), QStringLiteral("Page 1"));
    EXPECT_FALSE(grid->previousButton()->isEnabled());
    EXPECT_FALSE(grid->nextButton()->isEnabled());
    EXPECT_EQ(grid->scope()->text(), scopeNote);
    EXPECT_EQ(grid->scope()->toolTip(), scopeNote);
    EXPECT_EQ(grid->previousButton()->accessibleName(), QStringLiteral("Previous Page"));
    EXPECT_EQ(grid->nextButton()->toolTip(), QStringLiteral("Next Page"));
    EXPECT_EQ(grid->searchScope(), PreviewSearchScope::page);
}

TEST_F(GridViewTest, ThePageButtonsFollowThePageAndOnlyAskTheOwner)
{
    struct Case {
        int page;
        bool hasNext;
        QString label;
        bool previous;
        bool next;
    };
    // Pages count from zero and labels from one. Index 3 without a next page reads "Page 4" with
    // only the previous button enabled; index 0 without one disables both.
    const Case cases[] = {
        {0, true, "Page 1", false, true},
        {3, false, "Page 4", true, false},
        {1, true, "Page 2", true, true},
        {0, false, "Page 1", false, false},
    };
    std::vector<int> asked;
    grid->onPage = [&](int page) { asked.push_back(page); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        grid->setPage(c.page, c.hasNext);
        EXPECT_EQ(grid->pageLabel()->text(), c.label);
        EXPECT_EQ(grid->previousButton()->isEnabled(), c.previous);
        EXPECT_EQ(grid->nextButton()->isEnabled(), c.next);
    }
    // From index 3 the clicks ask for 4 and then 2. The second is not 3, because the grid stays on
    // its page until the owner calls setPage().
    grid->setPage(3, true);
    QTest::mouseClick(grid->nextButton(), Qt::LeftButton);
    QTest::mouseClick(grid->previousButton(), Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<int> {4, 2}));
    EXPECT_EQ(grid->page(), 3);
}

TEST_F(GridViewTest, TheBarHoldsTheNoteOnTheLeftAndPageOneBetweenTheChevronsOnTheRight)
{
    GridData data = page({"name", "size", "kind"}, {{"alpha", "10", "file"}, {"beta", "2", "folder"}});
    data.columns[1].isNumeric = true;
    grid->show(data);
    table().select(0, 0, false);
    table().select(1, 1, true);
    // Positions and the picture are taken after the window is exposed, when the layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    const QImage picture = grid->grab().toImage();
    EXPECT_TRUE(picture.save(test::screenshotFolder() + QStringLiteral("/grid-view-bar.png")));

    // The compared widgets may have different parents, so their rectangles are mapped into the
    // grid's coordinates first.
    const auto inGrid = [&](QWidget* widget) { return QRect(widget->mapTo(grid.get(), QPoint()), widget->size()); };
    const QRect scope = inGrid(grid->scope());
    const QRect previous = inGrid(grid->previousButton());
    const QRect label = inGrid(grid->pageLabel());
    const QRect next = inGrid(grid->nextButton());
    EXPECT_EQ(scope.left(), 10);
    // QRect::right() is the last pixel inside, one less than left plus width. In a grid 480 wide,
    // a margin of 10 puts it at 469; the gaps below subtract one for the same reason.
    EXPECT_EQ(next.right(), grid->width() - 1 - 10);
    EXPECT_EQ(label.left() - previous.right() - 1, 8);
    EXPECT_EQ(next.left() - label.right() - 1, 8);
    EXPECT_LT(scope.right(), previous.left());
    // Measures from the table's viewport, so a horizontal scroll bar would add to the result. The
    // three narrow columns fit and none appears.
    EXPECT_EQ(grid->height() - inGrid(table().viewport()).bottom() - 1, GridView::barHeight);
    // The shown text equals the full note, so the label has not been shortened to make room for
    // the buttons.
    EXPECT_EQ(grid->scope()->shownText(), scopeNote);
    EXPECT_FALSE(grid->previousButton()->isEnabled());
    EXPECT_FALSE(grid->nextButton()->isEnabled());
}

TEST_F(GridViewTest, ANewPageTakesItsMeasuredWidthsAndStartsAtTheTopLeft)
{
    std::vector<std::vector<QString>> cells(200, std::vector<QString> {"a", "b", "c", "d", "e", "f"});
    GridData wide = page({"1", "2", "3", "4", "5", "6"}, cells);
    for (GridColumn& column : wide.columns)
        column.width = 200;
    // Narrower than the grid allows, so this column is expected at minimumColumnWidth while its
    // neighbours keep their 200.
    wide.columns[1].width = 20;
    grid->show(wide);
    QHeaderView* header = table().horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_EQ(header->sectionSize(1), GridView::minimumColumnWidth);
    // Without a range to scroll, the zero checked at the end would prove nothing.
    ASSERT_GT(table().verticalScrollBar()->maximum(), 0);
    table().verticalScrollBar()->setValue(table().verticalScrollBar()->maximum());
    table().horizontalScrollBar()->setValue(table().horizontalScrollBar()->maximum());
    // The very same page again: the scroll positions go back to the start even though the content
    // has not changed.
    grid->show(wide);
    EXPECT_EQ(table().verticalScrollBar()->value(), 0);
    EXPECT_EQ(table().horizontalScrollBar()->value(), 0);
}

TEST_F(GridViewTest, APageWithoutColumnsSelectsAndCopiesNothing)
{
    GridData empty;
    // Two rows without cells or columns. The calls below name a column that does not exist, and
    // must leave the selection empty and start no copy.
    empty.rows = {{}, {}};
    grid->show(empty);
    table().selectAll();
    table().select(0, 0, false);
    table().copy();
    EXPECT_TRUE(table().selectedRows().empty());
    EXPECT_FALSE(grid->isCopying());
    EXPECT_EQ(table().model()->columnCount(), 0);
}

TEST_F(GridViewTest, AHeaderClickSortsThePageAndASecondClickTurnsItAround)
{
    // Checks the model's signals and indexes during the sorts below; in Fatal mode a broken model
    // contract ends the run at once.
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid->show(numbers());
    clickHeader(0);
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shown(0), (std::vector<QString> {"-5", "0.5", "2", "10"}));
    EXPECT_EQ(shown(1), (std::vector<QString> {"minus five", "half", "two", "ten"}));
    // The same header again reverses the direction: data rows 0, 1, 3, 2 from the top.
    clickHeader(0);
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shown(0), (std::vector<QString> {"10", "2", "0.5", "-5"}));
    // The table shows the grid's order.
    EXPECT_EQ(grid->model()->order(), grid->order());
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("ten"));
}

TEST_F(GridViewTest, ANextPageWithTheSameTitlesIsSortedTheSameWayAndOtherTitlesUnsorted)
{
    grid->show(numbers());
    // The second click does not wait for the first sort. The later direction, descending, has to
    // win whichever sort ends first.
    clickHeader(0);
    clickHeader(0);
    ASSERT_TRUE(sorted());
    GridData next = page({"n", "label"}, {{"1", "one"}, {"30", "thirty"}, {"7", "seven"}}, false);
    next.columns[0].isNumeric = true;
    grid->show(next);
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shown(0), (std::vector<QString> {"30", "7", "1"}));
    ASSERT_EQ(table().sortDescriptors().size(), 1u);
    EXPECT_FALSE(table().sortDescriptors().front().ascending);

    // Only the second title differs; the sorted column is still called "n". That is enough to drop
    // the sort, so the rows stay as they arrived.
    grid->show(numbers(QStringLiteral("other")));
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shown(0), (std::vector<QString> {"10", "2", "-5", "0.5"}));
    EXPECT_TRUE(table().sortDescriptors().empty());
    // A header can show no sort in two ways, with the indicator hidden or with no section set.
    // Either one passes.
    EXPECT_FALSE(table().horizontalHeader()->isSortIndicatorShown() && table().horizontalHeader()->sortIndicatorSection() >= 0);
}

TEST_F(GridViewTest, ASortAskedWhileAPageLoadsSortsOnlyTheArrivingPage)
{
    grid->show(numbers());
    grid->beginPageLoad();
    EXPECT_FALSE(table().isEnabled());
    // The header of a disabled table takes no clicks here: the sort arrives as the header would set it.
    table().setSortDescriptors({GridTableView::sortDescriptorPrototype(0)});
    // The choice is remembered, but no sort is spent on rows about to be replaced. It takes effect
    // with the next show(), whose titles match.
    EXPECT_FALSE(grid->isSorting());
    EXPECT_EQ(shown(0), (std::vector<QString> {"10", "2", "-5", "0.5"}));
    grid->show(numbers());
    ASSERT_TRUE(sorted());
    EXPECT_EQ(shown(0), (std::vector<QString> {"-5", "0.5", "2", "10"}));
}

TEST_F(GridViewTest, ASortEndingDuringADragWaitsForTheReleaseAndKeepsTheSameCellsSelected)
{
    grid->show(numbers());
    // Row 1 holds 2 / "two".
    QTest::mousePress(table().viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    QTest::mouseMove(table().viewport(), cellCentre(1, 1));
    ASSERT_TRUE(table().isSelecting());
    table().setSortDescriptors({GridTableView::sortDescriptorPrototype(0)});
    // The calculation is over here, yet the result waits in pendingOrder(). Moving rows under a
    // pressed mouse button would change which cells the drag covers.
    ASSERT_TRUE(sorted());
    ASSERT_TRUE(grid->pendingOrder().has_value());
    EXPECT_EQ(shown(0), (std::vector<QString> {"10", "2", "-5", "0.5"}));
    QTest::mouseRelease(table().viewport(), Qt::LeftButton, {}, cellCentre(1, 1));
    EXPECT_FALSE(grid->pendingOrder().has_value());
    EXPECT_EQ(shown(0), (std::vector<QString> {"-5", "0.5", "2", "10"}));
    // The new order is data rows 2, 3, 1, 0, so the data row 1 that was dragged over now sits at
    // display row 2. The selection follows the cells, not the position.
    EXPECT_EQ(table().selectedRows(), (std::set<int> {2}));
    EXPECT_EQ(table().selectedColumns(), (std::set<int> {0, 1}));
}

TEST_F(GridViewTest, APageShownDuringADragDropsTheHeldOrder)
{
    grid->show(numbers());
    QTest::mousePress(table().viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    table().setSortDescriptors({GridTableView::sortDescriptorPrototype(0)});
    ASSERT_TRUE(sorted());
    ASSERT_TRUE(grid->pendingOrder().has_value());
    GridData other = page({"a"}, {{"z"}, {"y"}});
    // The held order was made for four rows and would point past the end of these two. The titles
    // differ as well, so the rows stay "z", "y" instead of being sorted to "y", "z".
    grid->show(other);
    EXPECT_FALSE(grid->pendingOrder().has_value());
    QTest::mouseRelease(table().viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    EXPECT_EQ(shown(0), (std::vector<QString> {"z", "y"}));
}

TEST_F(GridViewTest, CopyPutsTheSelectedCellsOnTheClipboardAsTabSeparatedText)
{
    grid->show(page({"x", "y", "z"}, {{"a", "b", "-"}, {"c", "d", "-"}, {"-", "-", "-"}}));
    table().select(0, 0, false);
    // Extends the selection from the first cell to a block of two by two. The "-" cells lie
    // outside it, so one of them in the copied text would betray a wrong range.
    table().select(1, 1, true);
    table().copy();
    ASSERT_TRUE(test::waitUntil([&] { return clipboardText() == QStringLiteral("a\tb\nc\td"); }));
    EXPECT_TRUE(copyEnded());
}

TEST_F(GridViewTest, CopyWithNothingSelectedOrWhileLoadingDoesNothing)
{
    grid->show(page({"x"}, {{"a"}}));
    table().copy();
    EXPECT_FALSE(grid->isCopying());
    table().select(0, 0, false);
    grid->beginPageLoad();
    table().copy();
    EXPECT_FALSE(grid->isCopying());
    // Waits before looking at the clipboard, so that a copy wrongly started would have had time to
    // write.
    EXPECT_TRUE(copyEnded());
    EXPECT_TRUE(clipboardText().isEmpty());
}

TEST_F(GridViewTest, ACopyOvertakenByAnotherWriterOrANewPageWritesNothing)
{
    grid->show(page({"x"}, {{"a"}}));
    table().select(0, 0, false);
    table().copy();
    // No event loop turn lies between copy() and this line, so the copy cannot have delivered its
    // text yet. It must then notice the newer owner and leave "theirs" alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
    ASSERT_TRUE(copyEnded());
    EXPECT_EQ(clipboardText(), QStringLiteral("theirs"));

    table().select(0, 0, false);
    table().copy();
    // The same race with a new page: the copied cell belongs to a page no longer shown, so its
    // text is dropped.
    grid->show(page({"x"}, {{"b"}}));
    ASSERT_TRUE(copyEnded());
    EXPECT_EQ(clipboardText(), QStringLiteral("theirs"));
}

TEST_F(GridViewTest, ASelectionTooLargeToCopySaysSoAndLeavesTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // One character over the limit, in a single cell, so the length of the text alone causes the
    // refusal.
    grid->show(page({"x"}, {{QString(GridData::kCopyLimit + 1, QLatin1Char('a'))}}));
    table().select(0, 0, false);
    table().copy();
    ASSERT_TRUE(test::waitUntil([&] { return grid->scope()->text() == QStringLiteral("Selection is too large to copy."); }));
    // Only the visible text changes for a refused copy; a failed page load, tested below, replaces
    // the tooltip as well.
    EXPECT_EQ(grid->scope()->toolTip(), scopeNote);
    EXPECT_TRUE(copyEnded());
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
}

TEST_F(GridViewTest, AFailedPageLoadKeepsThePageAndShowsTheMessage)
{
    grid->show(numbers());
    // Index 1 with a next page has both buttons enabled, so the checks can see them go off during
    // the load and come back after the failure.
    grid->setPage(1, true);
    grid->beginPageLoad();
    EXPECT_TRUE(grid->isLoadingPage());
    EXPECT_FALSE(grid->previousButton()->isEnabled());
    EXPECT_FALSE(grid->nextButton()->isEnabled());
    const QString message = QStringLiteral("This file couldn’t be read.");
    grid->failPageLoad(message);
    EXPECT_FALSE(grid->isLoadingPage());
    EXPECT_TRUE(table().isEnabled());
    EXPECT_TRUE(grid->previousButton()->isEnabled());
    EXPECT_TRUE(grid->nextButton()->isEnabled());
    EXPECT_EQ(grid->scope()->text(), message);
    EXPECT_EQ(grid->scope()->toolTip(), message);
    EXPECT_EQ(shown(1), (std::vector<QString> {"ten", "two", "minus five", "half"}));
    grid->show(numbers());
    EXPECT_EQ(grid->scope()->text(), scopeNote);
}

TEST_F(GridViewTest, FindSelectsAMatchIgnoringAccentsAndFollowsTheSortedOrder)
{
    // Two of the three names match, and both are in the first column, hence "Cell 1 of 2" at row
    // 0.
    grid->show(page({"name", "n"}, {{"Résumé", "3"}, {"plain", "1"}, {"resume.txt", "2"}}));
    grid->find(QStringLiteral("resume"));
    ASSERT_TRUE(test::waitUntil([&] { return grid->scope()->text() == QStringLiteral("Cell 1 of 2"); }));
    EXPECT_EQ(table().selectedRows(), (std::set<int> {0}));
    EXPECT_EQ(table().selectedColumns(), (std::set<int> {0}));

    // Sorted by the name descending, "resume.txt" is the first match from the top.
    table().setSortDescriptors({GridSortDescriptor {QStringLiteral("0"), false}});
    ASSERT_TRUE(sorted());
    // The search is repeated after the sort, so the end of the sort is not enough to wait for.
    // current() counts from zero: 0 is the cell the note calls 1.
    ASSERT_TRUE(test::waitUntil([&] { return grid->search() && !grid->search()->isSearching() && grid->search()->current() == 0; }));
    // The selection holds display rows; order() leads from there to the data row whose text is
    // compared.
    EXPECT_EQ(grid->data().cellText(grid->order()[static_cast<std::size_t>(*table().selectedRows().begin())], 0),
              QStringLiteral("resume.txt"));
    grid->findNext(false);
    EXPECT_EQ(grid->scope()->text(), QStringLiteral("Cell 2 of 2"));

    grid->find(QString());
    EXPECT_EQ(grid->scope()->text(), scopeNote);
}

TEST_F(GridViewTest, AStoppedGridFindsNothingMore)
{
    grid->show(page({"name"}, {{"alpha"}, {"beta"}}));
    grid->find(QStringLiteral("beta"));
    // Stops before the event loop can deliver a result. The later find() must not even replace the
    // query, and the draining below gives late matches their chance to appear.
    grid->stop();
    grid->find(QStringLiteral("alpha"));
    ASSERT_NE(grid->search(), nullptr);
    EXPECT_EQ(grid->search()->query(), QStringLiteral("beta"));
    EXPECT_FALSE(grid->search()->isSearching());
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_TRUE(table().selectedRows().empty());
    EXPECT_EQ(grid->scope()->text(), scopeNote);
}

} // namespace
} // namespace vf
