/*
 * Tests the reader that turns the content XML of an OpenDocument spreadsheet into sheet names and
 * pages of up to 200 rows. Small builder functions nest cell markup in rows, rows in tables and
 * tables in a document; they insert text without escaping, so a test can plant elements or bad
 * attributes in it. The result is either a page, whose first column "#" holds sheet row numbers,
 * or an exception that failure() turns into a short string. That string separates a document with
 * unacceptable structure ("unsupported") from one that is merely too large.
 */
#include "Previews/PreviewError.h"
#include "Tables/ODSSheet.h"

#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <functional>

namespace vf {
namespace {

// A content member with the given tables in its spreadsheet body.
QByteArray content(const QString& tables)
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                           R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
                           R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
                           R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
                           R"(<office:body><office:spreadsheet>)")
            + tables + QStringLiteral("</office:spreadsheet></office:body></office:document-content>"))
        .toUtf8();
}

// Both arguments go into one arg() call, which replaces the markers in a single pass. Chained
// calls would also replace a "%1" that happened to be inside the text inserted first.
QString table(const QString& name, const QString& rows)
{
    return QStringLiteral(R"(<table:table table:name="%1">%2</table:table>)").arg(name, rows);
}

QString row(const QString& cells, const QString& attributes = {})
{
    return QStringLiteral("<table:table-row %1>%2</table:table-row>").arg(attributes, cells);
}

QString cell(const QString& text, const QString& attributes = {})
{
    return QStringLiteral(R"(<table:table-cell office:value-type="string" %1><text:p>%2</text:p></table:table-cell>)")
        .arg(attributes, text);
}

QString emptyCells(int count)
{
    return QStringLiteral(R"(<table:table-cell table:number-columns-repeated="%1"/>)").arg(count);
}

QStringList titles(const WorkbookPage& page)
{
    QStringList result;
    for (const GridColumn& column : page.data.columns)
        result.append(column.title);
    return result;
}

// The "#" column of every row.
QStringList numbers(const WorkbookPage& page)
{
    QStringList result;
    for (std::size_t i = 0; i < page.data.rows.size(); ++i)
        result.append(page.data.cellText(int(i), 0));
    return result;
}

// "unsupported", the message of a PreviewError, "none", or "other" with what else was thrown.
std::string failure(const std::function<void()>& work)
{
    // The handlers are tried in order, so a PreviewError is judged by its kind here before the
    // wider ones can take it.
    try {
        work();
    } catch (const PreviewError& error) {
        return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : error.text().toStdString();
    } catch (const Error& error) {
        return "other: " + error.message().toStdString();
    } catch (...) {
        return "other";
    }
    return "none";
}

const std::string limits = "This workbook exceeds the preview limits.";

TEST(ODSSheet, EmptyRowsAreSkippedAndTheRestKeepTheirSheetNumbers)
{
    // The 300 empty rows yield no page rows but still count, so the ten filled rows carry the
    // numbers 301 to 310.
    QString rows = row(emptyCells(3), QStringLiteral(R"(table:number-rows-repeated="300")"));
    for (int i = 1; i <= 10; ++i)
        rows += row(cell(QString::number(i)));
    const WorkbookPage page = ODSSheet::read(content(table("S", rows)), 0, 0);
    EXPECT_EQ(numbers(page), QStringList({"301", "302", "303", "304", "305", "306", "307", "308", "309", "310"}));
    EXPECT_EQ(titles(page), QStringList({"#", "A"}));
    EXPECT_EQ(page.data.cellText(9, 1), "10");
    EXPECT_TRUE(page.data.columns[0].isNumeric);
    EXPECT_FALSE(page.hasMore);
}

TEST(ODSSheet, AValueBeyondTheKeptColumnsLeavesItsRowOut)
{
    // "far" is at column index 300, past the 256 kept columns. Its row is left out although it is
    // not empty, yet it still takes number 2 and adds no column.
    const QString rows = row(cell("shown")) + row(emptyCells(300) + cell("far")) + row(cell("after"));
    const WorkbookPage page = ODSSheet::read(content(table("S", rows)), 0, 0);
    EXPECT_EQ(numbers(page), QStringList({"1", "3"}));
    EXPECT_EQ(titles(page), QStringList({"#", "A"}));
}

TEST(ODSSheet, ARepeatedRowFillsThePageAndTheNextPageStartsWithItsNextCopy)
{
    // The sheet has rows 1 to 100 with texts of their own, 101 to 600 as copies of one element and
    // 601 to 1600 empty.
    QString rows;
    for (int i = 1; i <= 100; ++i)
        rows += row(cell(QStringLiteral("r%1").arg(i)));
    rows += row(cell("copy"), QStringLiteral(R"(table:number-rows-repeated="500")"));
    rows += row(emptyCells(2), QStringLiteral(R"(table:number-rows-repeated="1000")"));
    const QByteArray data = content(table("S", rows));

    // The first page needs only 100 of the 500 copies. The next one therefore has to resume in the
    // middle of a repeated element: skipping 200 rows starts it at row 201.
    const WorkbookPage first = ODSSheet::read(data, 0, 0);
    ASSERT_EQ(first.data.rows.size(), 200u);
    EXPECT_EQ(first.data.cellText(99, 0), "100");
    EXPECT_EQ(first.data.cellText(99, 1), "r100");
    EXPECT_EQ(first.data.cellText(100, 0), "101");
    EXPECT_EQ(first.data.cellText(199, 0), "200");
    EXPECT_EQ(first.data.cellText(199, 1), "copy");
    EXPECT_TRUE(first.hasMore);

    const WorkbookPage second = ODSSheet::read(data, 0, 200);
    ASSERT_EQ(second.data.rows.size(), 200u);
    EXPECT_EQ(second.data.cellText(0, 0), "201");
    EXPECT_EQ(second.data.cellText(0, 1), "copy");
    EXPECT_TRUE(second.hasMore);

    // The last 200 copies fill a page that only empty rows follow.
    const WorkbookPage last = ODSSheet::read(data, 0, 400);
    ASSERT_EQ(last.data.rows.size(), 200u);
    EXPECT_EQ(last.data.cellText(199, 0), "600");
    EXPECT_FALSE(last.hasMore);

    const WorkbookPage beyond = ODSSheet::read(data, 0, 600);
    EXPECT_TRUE(beyond.data.rows.empty());
    EXPECT_EQ(titles(beyond), QStringList({"#"}));
    EXPECT_FALSE(beyond.hasMore);
}

TEST(ODSSheet, ARepeatedCellFillsTheKeptColumnsAndAdvancesByItsWholeCount)
{
    // After 10 empty cells and 1,000 copies the next cell is at column 1010, so it may repeat up
    // to the last column index, 16,383, and no further.
    const auto sheet = [](int lastRepeats) {
        const QString cells = emptyCells(10) + cell("x", R"(table:number-columns-repeated="1000")")
            + cell("y", QStringLiteral(R"(table:number-columns-repeated="%1")").arg(lastRepeats));
        return content(table("S", row(cells)));
    };
    const WorkbookPage page = ODSSheet::read(sheet(16'384 - 1010), 0, 0);
    // Index 0 is "#", so the 256 kept columns are indexes 1 to 256: A is 1, AA is 27 and IV is
    // 256. The ten empty cells take 1 to 10, and "x" fills 11 to 256. "y" is beyond the kept
    // range, but its repeat count is still checked.
    ASSERT_EQ(page.data.columns.size(), 257u);
    EXPECT_EQ(page.data.columns[256].title, "IV");
    EXPECT_EQ(page.data.columns[27].title, "AA");
    EXPECT_EQ(page.data.cellText(0, 10), "");
    EXPECT_EQ(page.data.cellText(0, 11), "x");
    EXPECT_EQ(page.data.cellText(0, 256), "x");
    EXPECT_EQ(failure([&] { ODSSheet::read(sheet(16'384 - 1010 + 1), 0, 0); }), "unsupported");
}

TEST(ODSSheet, ACellShowsItsParagraphsElseItsStoredValue)
{
    // The cases show an order of preference: paragraphs, then the stored value for the cell's
    // type, then the formula without its "of:" prefix. A formula lacking that prefix shows
    // nothing. Text in an annotation or a nested table is not the cell's own, and a covered cell
    // stays blank even with a value.
    const struct {
        const char* cell;
        const char* shown;
    } cases[] = {
        {R"(<table:table-cell office:value-type="float" office:value="0.5"><text:p>50 %</text:p></table:table-cell>)", "50 %"},
        {R"(<table:table-cell office:value-type="float" office:value="0.5"/>)", "0.5"},
        {R"(<table:table-cell office:value-type="percentage" office:value="0.25"/>)", "0.25"},
        {R"(<table:table-cell office:value-type="currency" office:value="3.10"/>)", "3.10"},
        {R"(<table:table-cell office:value-type="date" office:date-value="2023-03-15T18:00:00"/>)", "2023-03-15T18:00:00"},
        {R"(<table:table-cell office:value-type="time" office:time-value="PT18H00M00S"/>)", "PT18H00M00S"},
        {R"(<table:table-cell office:value-type="string" office:string-value="kept"/>)", "kept"},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)", "TRUE"},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="1"/>)", "TRUE"},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="0"/>)", "FALSE"},
        {R"(<table:table-cell table:formula="of:=A1+1"/>)", "=A1+1"},
        {R"(<table:table-cell office:value-type="void" table:formula="of:=1/0"/>)", "=1/0"},
        {R"(<table:table-cell office:value-type="float" table:formula="of:=A1"/>)", "=A1"},
        {R"(<table:table-cell table:formula="A1"/>)", ""},
        {R"(<table:table-cell><text:p>one</text:p><text:p>two</text:p></table:table-cell>)", "one\ntwo"},
        {R"(<table:table-cell><text:p>a<text:s text:c="3"/>b</text:p></table:table-cell>)", "a   b"},
        {R"(<table:table-cell><text:p>a<text:s/>b<text:tab/>c<text:line-break/>d</text:p></table:table-cell>)", "a b\tc\nd"},
        {R"(<table:table-cell><text:p><text:span>in</text:span> span</text:p></table:table-cell>)", "in span"},
        {R"(<table:table-cell><text:p>   </text:p></table:table-cell>)", "   "},
        {R"(<table:table-cell><office:annotation><text:p>note<text:s/></text:p></office:annotation><text:p>shown</text:p></table:table-cell>)", "shown"},
        {R"(<table:table-cell><table:table table:name="inner"><table:table-row><table:table-cell><text:p>nested</text:p></table:table-cell></table:table-row></table:table></table:table-cell>)", ""},
        {R"(<table:covered-table-cell office:value-type="float" office:value="3"/>)", ""},
    };
    for (const auto& test : cases) {
        // The "k" cell keeps the row from being empty, and so left out, when the tested cell shows
        // nothing. It takes column 1, which puts the tested cell at 2.
        const QByteArray data = content(table("S", row(cell("k") + QString::fromUtf8(test.cell))));
        WorkbookPage page;
        ASSERT_EQ(failure([&] { page = ODSSheet::read(data, 0, 0); }), "none") << test.cell;
        ASSERT_EQ(page.data.rows.size(), 1u) << test.cell;
        EXPECT_EQ(page.data.cellText(0, 2), QString::fromUtf8(test.shown)) << test.cell;
        // The nested table's row is not a row of the sheet, nor its name a sheet's.
        EXPECT_EQ(ODSSheet::names(data), QStringList({"S"})) << test.cell;
    }
}

TEST(ODSSheet, StructureItCannotTrustRefusesTheDocument)
{
    // A valid row, so that the cases using it can fail only by the table's name.
    const QString fine = row(cell("k"));
    // Repeat counts must be plain digits from 1 up to the sheet's size, 1,048,576 rows or 16,384
    // columns; "-2", a leading space or an empty value does not fall back to 1. A stored boolean
    // "TRUE" is refused, and so is a boolean without a value even when it has a formula, whereas a
    // float falls back to its formula.
    const QByteArray cases[] = {
        content(table("S", row(cell("k"), R"(table:number-rows-repeated="0")"))),
        content(table("S", row(cell("k"), R"(table:number-rows-repeated="x")"))),
        content(table("S", row(cell("k"), R"(table:number-rows-repeated="-2")"))),
        content(table("S", row(cell("k"), R"(table:number-rows-repeated="")"))),
        content(table("S", row(cell("k"), R"(table:number-rows-repeated=" 2")"))),
        content(table("S", row(cell("k"), R"(table:number-rows-repeated="1048577")"))),
        content(table("S", row(emptyCells(16'385)))),
        content(table("S", row(cell("a<text:s text:c=\"0\"/>")))),
        content(table("S", row(R"(<table:table-cell office:value-type="boolean" office:boolean-value="TRUE"/>)"))),
        content(table("S", row(R"(<table:table-cell office:value-type="boolean" table:formula="of:=1=1"/>)"))),
        content(table("S", row(R"(<table:table-cell office:value-type="complex" office:value="1"/>)"))),
        content(table("", fine)),
        content(table(QString(1025, u'n'), fine)),
        content(R"(<table:table>)" + fine + "</table:table>"),
        QByteArrayLiteral(R"(<?xml version="1.0"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"/>)"),
    };
    for (const QByteArray& data : cases)
        EXPECT_EQ(failure([&] { ODSSheet::read(data, 0, 0); }), "unsupported") << data.left(400).toStdString();
    // Names are checked by the names pass; a page read stops at the end of its sheet.
    EXPECT_EQ(failure([&] { ODSSheet::names(content(table("S", fine) + table("S", fine))); }), "unsupported");
    // Reaching sheet 1 means passing both names, so here the page read meets the duplicate as
    // well.
    EXPECT_EQ(failure([&] { ODSSheet::read(content(table("S", fine) + table("S", fine)), 1, 0); }), "unsupported");
    // Rows up to the last sheet row are fine; so is the longest name.
    EXPECT_EQ(failure([&] {
                  // The row count is at its limit and accepted, although a page takes only the
                  // first 200 of those copies.
                  ODSSheet::read(content(table(QString(1024, u'n'), row(cell("k"), R"(table:number-rows-repeated="1048576")"))), 0, 0);
              }),
              "none");
}

TEST(ODSSheet, SizesPastTheirLimitsStopTheRead)
{
    // A single element expands to `count` spaces, so the large texts cost almost no markup and the
    // limits reached are those on the expanded text.
    const auto spaces = [](int count) { return QStringLiteral(R"(<text:s text:c="%1"/>)").arg(count); };
    const auto wide = [](const QString& text) { return cell(text, R"(table:number-columns-repeated="256")"); };
    // One cell may hold 262,144 characters; text that grows past this hits the size limit, while a
    // single space run longer than it is refused as bad structure. The values of a page may total
    // 256 × 8,192 = 2,097,152 bytes. Two rows of 256 × 4,096 bytes reach exactly that, and a third
    // copy goes over, so repeated rows are counted for each copy.
    const struct {
        QString rows;
        std::string expected;
    } cases[] = {
        {row(cell(spaces(262'144))), "none"},
        {row(cell(spaces(262'144) + "x")), limits},
        {row(cell(spaces(262'145))), "unsupported"},
        // A row's values count once per kept column: 256 × 8,192 bytes is the most.
        {row(wide(spaces(8'192))), "none"},
        {row(wide(spaces(8'192) + "x")), limits},
        {row(wide(spaces(8'192))) + row(cell("x")), limits},
        {row(wide(spaces(4'096)), R"(table:number-rows-repeated="2")"), "none"},
        {row(wide(spaces(4'096)), R"(table:number-rows-repeated="3")"), limits},
    };
    for (const auto& test : cases)
        EXPECT_EQ(failure([&] { ODSSheet::read(content(table("S", test.rows)), 0, 0); }), test.expected)
            << test.rows.left(300).toStdString();
}

TEST(ODSSheet, NamesComeFromEverySheetAndPagesFromTheChosenOne)
{
    // An XML parser turns a literal line break in an attribute into a space, hence "Two Lines".
    const QByteArray data = content(table("First", row(cell("one"))) + table("Two\nLines", row(cell("two")) + row(cell("three"))));
    EXPECT_EQ(ODSSheet::names(data), QStringList({"First", "Two Lines"}));
    const WorkbookPage second = ODSSheet::read(data, 1, 0);
    EXPECT_EQ(numbers(second), QStringList({"1", "2"}));
    EXPECT_EQ(second.data.cellText(1, 1), "three");
    EXPECT_EQ(ODSSheet::read(data, 1, 1).data.cellText(0, 1), "three");
    // A sheet index outside the document is refused. The first row may lie far past the data, up
    // to 1,048,576, and one more is refused. A body without tables gives an empty name list
    // instead of an error, so a caller must check for that itself.
    EXPECT_EQ(failure([&] { ODSSheet::read(data, 2, 0); }), "unsupported");
    EXPECT_EQ(failure([&] { ODSSheet::read(data, -1, 0); }), "unsupported");
    EXPECT_EQ(failure([&] { ODSSheet::read(data, 0, 1'048'577); }), "unsupported");
    EXPECT_EQ(failure([&] { ODSSheet::read(data, 0, 1'048'576); }), "none");
    EXPECT_TRUE(ODSSheet::names(content({})).isEmpty());
}

} // namespace
} // namespace vf
