/*
 * Checks how one worksheet's XML becomes a page of the grid: which rows and columns appear, how a
 * cell's type and style decide its text, and what makes the sheet be refused. Builders assemble
 * the XML from rows and cells without checking them, so the same helpers produce valid and broken
 * input. Every read gets the same two shared strings and two styles, which fixes the indexes that
 * are valid. The results are flattened to text by shown() for whole pages and cell() for a single
 * value, with a refusal reported as a word or message.
 */
#include "Tables/XLSXSheet.h"

#include "Previews/PreviewError.h"
#include "Tables/XLSXStyles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

QByteArray worksheet(const QByteArray& rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + rows + "</sheetData></worksheet>";
}

// The number is written as given, and nothing ties it to the cell references, so a test can make
// the two disagree.
QByteArray row(int number, const QByteArray& cells)
{
    return "<row r=\"" + QByteArray::number(number) + "\">" + cells + "</row>";
}

// An inline string carries its own text and needs no shared string. The text is inserted as it is,
// so it must already be valid XML.
QByteArray value(const QByteArray& reference, const QByteArray& text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Rows 1 to `count`, one value each in column A.
QByteArray numbered(int count)
{
    QByteArray rows;
    // The cells have no type or style, so the stored digits are what is shown.
    for (int i = 1; i <= count; ++i)
        rows += row(i, "<c r=\"A" + QByteArray::number(i) + "\"><v>" + QByteArray::number(i) + "</v></c>");
    return worksheet(rows);
}

// Indexes 0 and 1 are valid for cells of type s; index 2 is the first one out of range.
const QStringList strings{QStringLiteral("zero"), QStringLiteral("one")};

// Style 0 a number, style 1 a date.
const XLSXStyles& styles()
{
    // Built on the first call and then shared by all tests. Number format 14 is a built-in date
    // format, which makes 45000 under style 1 read 2023-03-15.
    static const XLSXStyles styles(QByteArray("<styleSheet><cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"),
                                   false);
    return styles;
}

// Each shown row as its cells joined by "|", the column titles first.
std::vector<std::string> shown(const WorkbookPage& page)
{
    std::vector<std::string> lines;
    QStringList titles;
    for (const GridColumn& column : page.data.columns)
        titles.append(column.title);
    // Added even when the page has no rows, so the first line is always there; for a page without
    // sheet columns it is just "#".
    lines.push_back(titles.join(u'|').toStdString());
    for (std::size_t r = 0; r < page.data.rows.size(); ++r) {
        QStringList cells;
        for (std::size_t c = 0; c < page.data.columns.size(); ++c)
            cells.append(page.data.cellText(int(r), int(c)));
        lines.push_back(cells.join(u'|').toStdString());
    }
    return lines;
}

// The one cell of row 1 as shown, or what reading the sheet threw.
std::string cell(const QByteArray& cellXML, int offset = 0)
{
    try {
        const WorkbookPage page = XLSXSheet::read(worksheet(row(1, cellXML)), strings, styles(), offset);
        if (page.data.rows.empty())
            return "(no row)";
        // The last column is the one holding the cell. Index 0 is the row number, so a lone A1 is
        // read from column 1.
        return page.data.cellText(0, int(page.data.columns.size()) - 1).toStdString();
    } catch (const PreviewError& error) {
        // Refusals become a word, while other errors keep the text the user would see, so limits
        // can be told apart.
        return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : error.text().toStdString();
    }
}

TEST(XLSXSheetTests, OnlyNonemptyRowsAndTheFirst256ColumnsAreShown)
{
    // IW is the 257th column, one past the last shown. Row 5 therefore keeps only its B, and row 6
    // drops out as if it were empty, like row 3 without cells and row 4 with blank ones.
    const QByteArray sheet = worksheet(row(1, value("A1", "a")) + row(2, value("D2", "d"))
                                       + row(3, "") + row(4, "<c r=\"A4\"/><c r=\"B4\"><v></v></c>")
                                       + row(5, value("B5", "b") + value("IW5", "beyond"))
                                       + row(6, value("IW6", "only beyond")));
    const WorkbookPage page = XLSXSheet::read(sheet, strings, styles(), 0);
    // The first column holds the sheet's own row numbers, so they jump from 2 to 5. Columns run up
    // to D, the furthest one used, and shorter rows are filled with empty cells.
    EXPECT_EQ(shown(page), (std::vector<std::string>{"#|A|B|C|D", "1|a|||", "2||||d", "5||b||"}));
    EXPECT_FALSE(page.hasMore);
    EXPECT_TRUE(page.data.columns.front().isNumeric);

    const WorkbookPage wide = XLSXSheet::read(worksheet(row(1, value("IV1", "last"))), strings, styles(), 0);
    // 256 sheet columns and the row number in front.
    ASSERT_EQ(wide.data.columns.size(), 257u);
    EXPECT_EQ(wide.data.columns.back().title, QStringLiteral("IV"));
    EXPECT_EQ(wide.data.cellText(0, 256), QStringLiteral("last"));
}

TEST(XLSXSheetTests, PagesHold200NonemptyRowsAndSayWhetherMoreFollow)
{
    // A full page with nothing after it is the last one; it takes a 201st row to report more.
    EXPECT_FALSE(XLSXSheet::read(numbered(200), strings, styles(), 0).hasMore);
    const WorkbookPage first = XLSXSheet::read(numbered(201), strings, styles(), 0);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(first.data.rows.size(), 200u);
    const WorkbookPage second = XLSXSheet::read(numbered(201), strings, styles(), 200);
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(shown(second), (std::vector<std::string>{"#|A", "201|201"}));

    // Empty rows after a full page are no more rows.
    QByteArray trailing = numbered(200);
    trailing.replace("</sheetData>", row(300, "<c r=\"A300\"/>") + row(301, "") + "</sheetData>");
    EXPECT_FALSE(XLSXSheet::read(trailing, strings, styles(), 0).hasMore);

    // An offset just past the last row gives an empty page, not an error.
    EXPECT_EQ(XLSXSheet::read(numbered(3), strings, styles(), 3).data.rows.size(), 0u);
}

TEST(XLSXSheetTests, CellsShowTheirStoredValues)
{
    // Several rules show up in pairs. Booleans accept only 0 and 1. A formula is shown only for an
    // untyped cell without a stored value; with type str it leaves the cell blank. A style is
    // looked up only when there is a value, so s="2" is refused with 45000 and ignored when blank,
    // and an empty s counts as no style. Phonetic text in rPh is left out of a string. A value may
    // be 262,144 characters long, which is 256 KiB, and no longer.
    const std::pair<QByteArray, std::string> cases[] = {
        {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "TRUE"},
        {"<c r=\"A1\" t=\"b\"><v>0</v></c>", "FALSE"},
        {"<c r=\"A1\" t=\"b\"><v>true</v></c>", "unsupported"},
        {"<c r=\"A1\" t=\"b\"/>", "unsupported"},
        {"<c r=\"A1\"><f>SUM(A1:A3)</f></c>", "=SUM(A1:A3)"},
        {"<c r=\"A1\"><f>SUM(A1:A3)</f><v>6</v></c>", "6"},
        {"<c r=\"A1\" t=\"str\"><f>A2</f></c>", "(no row)"},
        {"<c r=\"A1\" t=\"str\"><f>A2&amp;\"b\"</f><v>ab</v></c>", "ab"},
        {"<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", "#DIV/0!"},
        {"<c r=\"A1\" t=\"d\"><v>2023-03-15T00:00:00</v></c>", "2023-03-15T00:00:00"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>x</t></r><r><t>y</t></r><rPh><t>no</t></rPh></is></c>", "xy"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  </t></is></c>", "  "},
        {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "one"},
        {"<c r=\"A1\" t=\"s\"><v>2</v></c>", "unsupported"},
        {"<c r=\"A1\" t=\"s\"><v>-1</v></c>", "unsupported"},
        // Writers leave styled blank cells typed as shared strings without an index.
        {"<c r=\"A1\" t=\"s\"></c>", "(no row)"},
        {"<c r=\"A1\" s=\"1\" t=\"s\"><v></v></c>", "(no row)"},
        {"<c r=\"A1\" t=\"s\"><v> </v></c>", "unsupported"},
        {"<c r=\"A1\" t=\"x\"><v>1</v></c>", "unsupported"},
        {"<c r=\"A1\" s=\"1\"><v>45000</v></c>", "2023-03-15"},
        {"<c r=\"A1\" s=\"2\"><v>45000</v></c>", "unsupported"},
        {"<c r=\"A1\" s=\"2\"></c>", "(no row)"},
        {"<c r=\"A1\" s=\"-1\"><v>1</v></c>", "unsupported"},
        {"<c r=\"A1\" s=\"x\"><v>1</v></c>", "unsupported"},
        {"<c r=\"A1\" s=\"\"><v>45000</v></c>", "45000"},
        {"<c r=\"A1\" s=\"\" t=\"s\"><v>0</v></c>", "zero"},
        {"<c r=\"A1\"><v>" + QByteArray(262'144, '7') + "</v></c>", std::string(262'144, '7')},
        {"<c r=\"A1\"><v>" + QByteArray(262'145, '7') + "</v></c>", "This workbook exceeds the preview limits."},
    };
    // The message is cut to 100 characters because two of the cases are over 256 KiB long.
    for (const auto& [xml, expected] : cases)
        EXPECT_EQ(cell(xml), expected) << xml.left(100).toStdString();
}

TEST(XLSXSheetTests, CellsOfRowsBeforeThePageAreCheckedToo)
{
    // A style the workbook lacks fails the page even when its row is passed over.
    EXPECT_EQ(cell("<c r=\"A1\" s=\"7\"><v>1</v></c>", 1), "unsupported");
    // The same missing style on a blank cell is no error, since a blank cell's style is not looked
    // up.
    EXPECT_EQ(cell("<c r=\"A1\" s=\"7\"/>", 1), "(no row)");
    EXPECT_EQ(cell("<c r=\"A1\" t=\"b\"><v>2</v></c>", 1), "unsupported");
}

TEST(XLSXSheetTests, ReferencesAndRowNumbersMustNameTheirPlace)
{
    // Only the title line is compared, so each expected value shows how far the columns reach.
    // Within a row, columns must strictly increase: a second B1, or A1 after B1, is refused. That
    // also holds after XFD1, which is the last legal column though it lies past those shown. Row
    // numbers must increase too, up to 1,048,576, and a reference must name the row it is in,
    // where leading zeros as in A007 do no harm. Rows without a number are counted from 1.
    const std::pair<QByteArray, std::string> cases[] = {
        {row(7, value("AA7", "x")), "#|A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P|Q|R|S|T|U|V|W|X|Y|Z|AA"},
        {row(1, value("XFD1", "x") + value("B1", "no")), "unsupported"},
        {row(1, value("XFD1", "x")), "#"},
        {row(7, value("A007", "x")), "#|A"},
        {row(7, value("a7", "x")), "unsupported"},
        {row(7, value("$A$7", "x")), "unsupported"},
        {row(7, value("A8", "x")), "unsupported"},
        {row(7, value("7", "x")), "unsupported"},
        {row(1, value("XFE1", "x")), "unsupported"},
        {row(1, value("", "x")), "unsupported"},
        {row(1, value("B1", "x") + value("B1", "y")), "unsupported"},
        {row(1, value("B1", "x") + value("A1", "y")), "unsupported"},
        // Without references cells follow one another from column A.
        {row(1, "<c t=\"inlineStr\"><is><t>x</t></is></c><c/><c r=\"D1\"/><c t=\"inlineStr\"><is><t>e</t></is></c>"),
         "#|A|B|C|D|E"},
        {row(2, value("A2", "x")) + row(2, value("A2", "y")), "unsupported"},
        {row(3, value("A3", "x")) + row(2, value("A2", "y")), "unsupported"},
        {row(1'048'576, value("A1048576", "x")), "#|A"},
        {row(1'048'577, value("A1048577", "x")), "unsupported"},
        {"<row r=\"+3\">" + value("A3", "x") + "</row>", "#|A"},
        {"<row r=\"three\"/>", "unsupported"},
        {"<row>" + value("A1", "x") + "</row><row>" + value("A2", "x") + "</row>", "#|A"},
    };
    for (const auto& [rows, expected] : cases) {
        std::string outcome;
        try {
            outcome = shown(XLSXSheet::read(worksheet(rows), strings, styles(), 0)).front();
        } catch (const PreviewError& error) {
            // A limit error would show as "message", which no case expects.
            outcome = error.kind() == PreviewError::Kind::unsupported ? "unsupported" : "message";
        }
        EXPECT_EQ(outcome, expected) << rows.left(120).toStdString();
    }
}

TEST(XLSXSheetTests, MisplacedElementsAndLimitsRefuseTheSheet)
{
    const auto outcome = [](const QByteArray& data, int offset = 0) -> std::string {
        try {
            XLSXSheet::read(data, strings, styles(), offset);
            return "read";
        } catch (const PreviewError& error) {
            return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : error.text().toStdString();
        }
    };
    // Each level has to stand in its proper parent: a worksheet at the root, rows in sheetData and
    // cells in a row.
    EXPECT_EQ(outcome("<chartsheet/>"), "unsupported");
    EXPECT_EQ(outcome("<worksheet><row r=\"1\"/></worksheet>"), "unsupported");
    EXPECT_EQ(outcome("<worksheet><sheetData><c r=\"A1\"/></sheetData></worksheet>"), "unsupported");
    // Strict worksheets read alike: names are matched by local name.
    EXPECT_EQ(outcome("<x:worksheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><x:sheetData>"
                      "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>"),
              "read");
    // The offset may run from 0 to 1,048,576, the number of rows a sheet can have, with both ends
    // included.
    EXPECT_EQ(outcome(numbered(1), -1), "unsupported");
    EXPECT_EQ(outcome(numbered(1), 1'048'577), "unsupported");
    EXPECT_EQ(outcome(numbered(1), 1'048'576), "read");

    // Nine cells of 256 KiB are past the 2 MiB a page may hold.
    QByteArray big;
    // Each cell is exactly as long as a single value may be, so none is refused by itself; 9 × 256
    // KiB = 2.25 MiB is what exceeds the page.
    for (int i = 0; i < 9; ++i)
        big += "<c t=\"inlineStr\"><is><t>" + QByteArray(262'144, 'x') + "</t></is></c>";
    EXPECT_EQ(outcome(worksheet(row(1, big))), "This workbook exceeds the preview limits.");
    // Passed-over rows hold nothing, so they cost nothing.
    EXPECT_EQ(outcome(worksheet(row(1, big) + row(2, value("A2", "x"))), 1), "read");
}

TEST(XLSXSheetTests, ColumnNamesCountInLetters)
{
    // The letters have no zero, so each extra letter starts a new range: 26 names of one letter
    // end at index 25, and 26 × 26 = 676 names of two letters end at 701. IV is 9 × 26 + 22 = 256,
    // which is index 255.
    const std::pair<int, const char*> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {255, "IV"}, {701, "ZZ"},
                                                 {702, "AAA"}, {16'383, "XFD"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(XLSXSheet::columnName(index), QString::fromLatin1(name)) << index;
}

} // namespace
} // namespace vf
