/*
 * Checks what GridData does with a page of cells: telling numeric columns, ordering rows, copying
 * a selection as text and measuring column widths. Sorting returns row indexes and leaves the page
 * as it is; copying takes such an order, so the text follows what is displayed.
 * detectNumericColumns sets the flag that decides how a column sorts, and measureColumns sets the
 * widths; both change the page in place. Rows may be shorter than the columns, and many cases turn
 * on how a missing cell is treated.
 */
#include "Tables/GridData.h"

#include "TestSupport/EnglishLocale.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace vf {
namespace {

using Cell = std::optional<GridValue>;   // absent: the row ends before this column

GridValue t(const char* text) { return GridValue::text(QString::fromUtf8(text)); }

// One column of cells; an absent cell makes that row shorter than the columns.
GridData column(const std::vector<Cell>& cells, bool numeric = false)
{
    GridData page;
    page.columns = {GridColumn {"Value", numeric}};
    for (const Cell& cell : cells)
        page.rows.push_back(cell ? GridData::Row {*cell} : GridData::Row {});
    return page;
}

class GridDataTest : public test::EnglishLocaleTest {};

TEST_F(GridDataTest, NumericColumnsAreThoseOfNineTenthsNumbers)
{
    const GridValue blob = GridValue::blob(3);
    const GridValue null = GridValue::null();
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        int sample;
        bool numeric;
    };
    // The share is taken over the cells that count, and nine tenths is enough: 9 of 10 passes, 8
    // of 10 does not. In the third case only "1" and "2,5" count, so it is 2 of 2. With nothing to
    // count, the column is not numeric.
    const std::vector<Case> cases = {
        {"nine numbers, one word", {t("1"), t("2"), t("3"), t("4"), t("5"), t("6"), t("7"), t("8"), t("9"), t("x")}, 200, true},
        {"eight numbers, two words", {t("1"), t("2"), t("3"), t("4"), t("5"), t("6"), t("7"), t("8"), t("y"), t("x")}, 200, false},
        {"empty, null, blob and missing cells count neither way", {t("1"), t(""), null, blob, std::nullopt, t("2,5")}, 200, true},
        {"a text of spaces counts against", {t("1"), t("2"), t(" ")}, 200, false},
        {"only empty texts", {t(""), t(""), null}, 200, false},
        {"no rows", {}, 200, false},
        {"words past the sample", {t("1"), t("2"), t("x"), t("y")}, 2, true},
        {"a sample of none", {t("1")}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The column starts with the opposite flag, so a detection that left it alone would fail
        // every case.
        GridData page = column(c.cells, !c.numeric);
        page.detectNumericColumns(c.sample);
        EXPECT_EQ(page.columns[0].isNumeric, c.numeric);
    }
}

TEST_F(GridDataTest, ColumnsDetectIndependently)
{
    // Column b has "x", a missing cell and "4": one number out of two counted cells, while column
    // a has three out of three.
    GridData page({{"a"}, {"b"}}, {{t("1"), t("x")}, {t("2")}, {t("3"), t("4")}});
    page.detectNumericColumns(GridData::kNumericSample);
    EXPECT_TRUE(page.columns[0].isNumeric);
    EXPECT_FALSE(page.columns[1].isNumeric);
}

TEST_F(GridDataTest, NumericColumnSortsNullsNumbersTextsBlobs)
{
    const GridData page = column({t("10"), GridValue::null(), t("abc"), GridValue::blob(20), t("2"), t(""), t("-5"),
                                  GridValue::blob(5), t("0.5"), std::nullopt, GridValue::null()},
                                 true);
    // The nulls 1 and 10 come first, then -5, 0.5, 2 and 10, then the texts, then the blobs by
    // size. The missing cell of row 9 sorts as an empty text beside row 5, not as a null.
    EXPECT_EQ(page.orderedRows(0, true), (std::vector<int> {1, 10, 6, 8, 4, 0, 5, 9, 2, 7, 3}));
    // Equal keys keep page order both ways: descending is not the ascending order reversed.
    EXPECT_EQ(page.orderedRows(0, false), (std::vector<int> {3, 7, 2, 5, 9, 0, 4, 8, 6, 1, 10}));
}

TEST_F(GridDataTest, TextColumnsSortAsTheFileBrowserDoes)
{
    const GridData page = column({t("file10"), t("file2"), t("Apple"), t("banana"), t("apple")});
    // Case is ignored and a run of digits compares as a number, so file2 comes before file10.
    // "Apple" and "apple" are equal keys, which is why row 2 stays ahead of row 4 in both
    // directions.
    EXPECT_EQ(page.orderedRows(0, true), (std::vector<int> {2, 4, 3, 1, 0}));
    EXPECT_EQ(page.orderedRows(0, false), (std::vector<int> {0, 1, 3, 2, 4}));
}

TEST_F(GridDataTest, OnlyNumericColumnsCompareByNumber)
{
    // As numbers 200 < 1e3; as texts the digit run 1 comes before 200.
    EXPECT_EQ(column({t("1e3"), t("200")}, true).orderedRows(0, true), (std::vector<int> {1, 0}));
    EXPECT_EQ(column({t("1e3"), t("200")}, false).orderedRows(0, true), (std::vector<int> {0, 1}));
}

TEST_F(GridDataTest, SortingOutsideThePageKeepsPageOrder)
{
    const GridData page = column({t("b"), t("a"), t("c")});
    // The page has one column, so 1 is already past the end. The values b, a, c would sort as 1,
    // 0, 2, which shows that no sorting took place.
    for (const int index : {-1, 1, 7}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(page.orderedRows(index, true), (std::vector<int> {0, 1, 2}));
    }
}

TEST_F(GridDataTest, CancelledWorkThrowsCancellation)
{
    // The token is cancelled before either call, so even a page of two rows has to look at it
    // rather than finish first.
    const GridData page = column({t("b"), t("a")});
    CancelSource source;
    source.cancel();
    EXPECT_THROW(page.orderedRows(0, true, source.token()), Cancelled);
    EXPECT_THROW(page.copiedText({0, 1}, {0}, {0, 1}, source.token()), Cancelled);
}

QString copied(const GridData& page, const std::set<int>& rows, const std::set<int>& columns,
               const std::vector<int>& order)
{
    return page.copiedText(rows, columns, order);
}

TEST_F(GridDataTest, CopiesTabSeparatedLines)
{
    const GridData page({{"1"}, {"2"}, {"3"}}, {{t("a"), t("b"), t("x")}, {t("c"), t("d")}, {t("e"), t("f")}});
    // The line feed stands between rows, not after the last one.
    EXPECT_EQ(copied(page, {0, 1}, {0, 1}, {0, 1, 2}), "a\tb\nc\td");
    // Rows come in display order; a short row copies its missing cell as empty.
    EXPECT_EQ(copied(page, {0, 1}, {1, 2}, {1, 0, 2}), "d\t\nb\tx");
    // Positions and columns beyond the page are left out.
    EXPECT_EQ(copied(page, {-1, 2, 3, 9}, {-2, 0, 3}, {0, 1, 2}), "e");
    EXPECT_EQ(copied(page, {}, {0}, {0, 1, 2}), "");
}

TEST_F(GridDataTest, CellsAreWrittenAsTheirDisplayTextQuotedWhenNeeded)
{
    // A quote, a line feed, a carriage return or a tab in a cell calls for quotes, since each
    // would otherwise be taken for the layout of the copied text. Spaces at the ends do not.
    const std::vector<std::pair<GridValue, QString>> cases = {
        {t("a\"b"), "\"a\"\"b\""},
        {t("x\ny"), "\"x\ny\""},
        {t("x\ry"), "\"x\ry\""},
        {t("\tx"), "\"\tx\""},
        {t("  spaced  "), "  spaced  "},
        {t("café"), "café"},
        {GridValue::null(), "NULL"},
        {GridValue::blob(10), QString::fromUtf8("BLOB · 10 bytes")},
    };
    for (const auto& [cell, expected] : cases) {
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(copied(column({cell}), {0}, {0}, {0}), expected);
        // The quotes belong to the copy alone: the display text of a text cell is the text
        // unchanged, while nulls and blobs read the same in both places.
        EXPECT_EQ(GridData::displayText(cell), cell.kind() == GridValue::Case::text ? cell.textValue() : expected);
    }
}

// Copies the first row and tells whether it fitted. Just the copy error counts as "too large"; an
// exception of another type leaves the function and fails the test.
bool fitsCopy(const GridData& page, const std::set<int>& columns)
{
    try {
        const QString text = page.copiedText({0}, columns, {0});
        EXPECT_LE(text.toUtf8().size(), GridData::kCopyLimit);
        return true;
    } catch (const GridCopyError& error) {
        EXPECT_EQ(error, GridCopyError(GridCopyError::Case::tooLarge));
        EXPECT_EQ(error.message(), "Selection is too large to copy.");
        return false;
    }
}

TEST_F(GridDataTest, CopyStopsAtEightMebibytesOfUtf8)
{
    // The limit is in bytes of UTF-8, not in characters: é takes two, so half the limit of them
    // fills it.
    constexpr qsizetype limit = GridData::kCopyLimit;
    const auto text = [](qsizetype length, char16_t c = u'x') { return GridValue::text(QString(length, c)); };
    // Makes a text of the given length that ends in a quote. Copied, it gains two outer quotes and
    // one doubled quote, three bytes in all, so limit - 3 is the longest that fits.
    const auto quoted = [](qsizetype length) { return GridValue::text(QString(length - 1, u'x') + u'"'); };
    struct Case {
        const char* name;
        GridData::Row row;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", {text(limit)}, true},
        {"one byte over", {text(limit + 1)}, false},
        {"two-byte characters at the limit", {text(limit / 2, u'é')}, true},
        {"two-byte characters one over", {text(limit / 2, u'é'), text(1)}, false},
        {"the tab between two halves is the byte over", {text(limit / 2), text(limit / 2)}, false},
        {"a quoted cell at the limit", {quoted(limit - 3)}, true},
        {"a quoted cell one over", {quoted(limit - 2)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridData page;
        for (std::size_t i = 0; i < c.row.size(); ++i)
            page.columns.push_back({QString::number(i)});
        page.rows = {c.row};
        std::set<int> all;
        for (std::size_t i = 0; i < c.row.size(); ++i)
            all.insert(int(i));
        EXPECT_EQ(fitsCopy(page, all), c.fits);
    }
}

TEST_F(GridDataTest, LineFeedsBetweenRowsCountTowardTheLimit)
{
    constexpr qsizetype limit = GridData::kCopyLimit;
    // Two halves and the line feed between them make limit + 1. The fitting page has one character
    // less, so its copy is exactly the limit.
    const GridData page = column({GridValue::text(QString(limit / 2, u'x')), GridValue::text(QString(limit / 2, u'y'))});
    EXPECT_THROW(page.copiedText({0, 1}, {0}, {0, 1}), GridCopyError);
    const GridData fitting = column({GridValue::text(QString(limit / 2 - 1, u'x')), GridValue::text(QString(limit / 2, u'y'))});
    EXPECT_EQ(fitting.copiedText({0, 1}, {0}, {0, 1}).toUtf8().size(), limit);
}

// The page is taken by value because measuring writes into its columns; the caller's page stays
// unmeasured and can be used again.
double widthOf(GridData page, int column)
{
    page.measureColumns();
    return page.columns[std::size_t(column)].width;
}

TEST_F(GridDataTest, ColumnWidthsFollowTheirTextsWithinBounds)
{
    const GridColumn title {"Quantity in stock"};
    const GridData headersOnly({title, title}, {});
    const double first = widthOf(headersOnly, 0);
    // Both columns have the same title and no cells, so any difference in width comes from the
    // position alone.
    const double later = widthOf(headersOnly, 1);
    // The first column's wider margin.
    EXPECT_EQ(first - later, 6);
    EXPECT_GT(later, GridData::kMinimumWidth);

    EXPECT_EQ(widthOf(GridData({{"x"}, {"y"}}, {}), 1), GridData::kMinimumWidth);
    EXPECT_EQ(widthOf(GridData({{"x"}}, {{GridValue::text(QString(5'000, u'w'))}}), 0), GridData::kMaximumWidth);
    EXPECT_EQ(widthOf(GridData({{QString(5'000, u'w')}}, {}), 0), GridData::kMaximumWidth);

    // A cell wider than the title widens its column, within the first hundred rows only.
    const GridValue wide = GridValue::text("a somewhat wider cell text");
    // In early the wide row is the hundredth (index 99) and still counts. In late that row is
    // narrow again and the wide one is the 101st, so the width stays that of the title.
    std::vector<GridData::Row> early(100, GridData::Row {GridValue::text("1"), GridValue::text("1")});
    early.back() = {wide, wide};
    std::vector<GridData::Row> late = early;
    late.back() = {GridValue::text("1"), GridValue::text("1")};
    late.push_back({wide, wide});
    const GridData widened({title, title}, early);
    EXPECT_GT(widthOf(widened, 1), later);
    EXPECT_EQ(widthOf(widened, 0) - widthOf(widened, 1), 6);
    EXPECT_EQ(widthOf(GridData({title, title}, late), 1), later);
    // A row with no cell in a column leaves that column to its title.
    EXPECT_EQ(widthOf(GridData({title, title}, {{wide}}), 1), later);
}

TEST_F(GridDataTest, MeasuresTheSameOffTheMainThread)
{
    // The readers measure inside their background loading.
    GridData page({{"Quantity in stock"}, {"Name"}}, {{GridValue::text("12,345.67"), GridValue::text("a longer name")}});
    // The copy is made before anything is measured, so equal widths cannot simply have been
    // carried over from the first page.
    GridData elsewhere = page;
    page.measureColumns();
    // Joining before the comparison makes sure the thread has finished writing the widths that are
    // read next.
    std::thread([&elsewhere] { elsewhere.measureColumns(); }).join();
    for (std::size_t c = 0; c < page.columns.size(); ++c)
        EXPECT_EQ(elsewhere.columns[c].width, page.columns[c].width);
}

} // namespace
} // namespace vf
