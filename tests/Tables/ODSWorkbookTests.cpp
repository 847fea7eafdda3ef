/*
 * Tests opening a whole .ods package and reading its sheet names and pages. Packages are either
 * made on the spot with shell tools, from members written to a temporary folder, or taken from a
 * fixture folder. Opening checks the package and loads its content, and page() then works from
 * what was loaded, so a workbook no longer needs its file. Failures are compared as strings, which
 * tell apart unsupported packages, workbooks without sheets and errors from the archive layer.
 */
#include "Previews/PreviewError.h"
#include "Tables/ODSWorkbook.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/TempTree.h"

#include "Platform/URL.h"

#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <functional>

namespace vf {
namespace {

// The initialiser runs before the tests start, so the environment is registered in time.
// GoogleTest takes ownership of it and deletes it; the pointer must not be deleted here.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

const std::string fixtures = VF_WORKBOOK_FIXTURES;

constexpr const char* spreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";

// Plain C strings: joining head and tail directly needs one of them turned into a std::string
// first, since two pointers cannot be added.
const char* const contentHead
    = R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
      R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
      R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)";
const char* const contentTail = "</office:spreadsheet></office:body></office:document-content>";

// "unsupported", the message of a PreviewError, "none", or "other" with what else was thrown.
std::string failure(const std::function<void()>& work)
{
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

// Packages made by zip in the test's folder from members written there.
class ODSPackages : public ::testing::Test {
protected:
    // `members` are written into a folder of their own, then zipped in order, uncompressed first.
    std::string package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members)
    {
        // Zip runs inside this folder, so member names are stored without it, and the archive is
        // written next to it. Names are put in single quotes for the shell and so must not contain
        // one themselves.
        const std::string folder = tree.folder(name + ".d");
        std::string files;
        for (const auto& [member, bytes] : members) {
            tree.file(name + ".d/" + member, bytes);
            files += " '" + member + "'";
        }
        EXPECT_TRUE(test::shell("cd '" + folder + "' && zip -q -X -0 ../" + name + files));
        return tree.path(name);
    }

    // A package made by a shell command line run in a folder of its own; `name` is the result.
    std::string made(const std::string& name, const std::string& script)
    {
        // Unlike package(), the result stays in the folder the script runs in, and the script
        // itself must write it under `name`.
        const std::string folder = tree.folder(name + ".d");
        EXPECT_TRUE(test::shell("cd '" + folder + "' && " + script));
        return folder + "/" + name;
    }

    std::string spreadsheet(const std::string& name, const std::string& tables)
    {
        return package(name, {{"mimetype", spreadsheetType}, {"content.xml", contentHead + tables + contentTail}});
    }

    static std::shared_ptr<ODSWorkbook> open(const std::string& path) { return ODSWorkbook::open(URL::fileURL(path)); }

    test::TempTree tree;
};

TEST_F(ODSPackages, LibreOfficesWorkbookShowsItsCellsAsItDisplaysThem)
{
    const auto workbook = open(fixtures + "/book.ods");
    ASSERT_EQ(workbook->sheetNames(), QStringList({"Data", "Second"}));

    const WorkbookPage data = workbook->page(0, 0);
    const QStringList titles = {"#", "A", "B", "C", "D", "E", "F", "G"};
    ASSERT_EQ(data.data.columns.size(), std::size_t(titles.size()));
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(data.data.columns[std::size_t(i)].title, titles[i]);
    // The first value is the sheet row number, so the jump from 3 to 7 shows that rows without
    // values are left out. The other values are the displayed texts, such as "50%" for the
    // percentage.
    const std::vector<QStringList> rows = {
        {"1", "Text", "Number", "Percent", "Date", "Time", "Flag", "Formula"},
        {"2", "a  b   c", "1234.5", "50%", "2023-03-15", "18:00:00", "TRUE", "1235.5"},
        // The comment on A3 is not its text; the spanned cell covers C3.
        {"3", "line one\nline two", "merged", "", "Résumé", "", "", ""},
        {"7", "after gap", "", "", "", "", "", ""},
    };
    ASSERT_EQ(data.data.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(data.data.cellText(int(r), c), rows[r][c]) << "row " << r << " column " << c;
    EXPECT_FALSE(data.hasMore);

    const WorkbookPage second = workbook->page(1, 0);
    ASSERT_EQ(second.data.rows.size(), 2u);
    EXPECT_EQ(second.data.cellText(0, 1), "Second sheet");
    EXPECT_EQ(second.data.cellText(0, 2), "08:00:00");
    EXPECT_EQ(second.data.cellText(1, 1), "#DIV/0!");
    EXPECT_EQ(second.data.cellText(1, 2), "-1");
}

TEST_F(ODSPackages, PackagesThatAreNotSpreadsheetsAreRefused)
{
    // A table without rows is enough for a workbook to open.
    const std::string sheet = "<table:table table:name=\"S\"/>";
    const std::string content = contentHead + sheet + contentTail;
    // The letter gets an .ods name, so only what is inside the package can give it away.
    const std::string letter = tree.path("letter.ods");
    ASSERT_TRUE(test::shell("cp '" + fixtures + "/letter.odt' '" + letter + "'"));
    // The mimetype member must match exactly: a trailing newline, a leading space or a suffix is
    // refused, and so is a folder of that name. content.xml must be at the top level, carry no
    // DOCTYPE and be at most 8,388,608 bytes, a size reached by adding spaces after the root
    // element, where XML allows them. For the duplicate, bsdtar renames two files to the same
    // path, since one folder cannot hold two files of one name.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {letter, "unsupported"},
        {package("lf.ods", {{"mimetype", spreadsheetType + std::string("\n")}, {"content.xml", content}}), "unsupported"},
        {package("spaced.ods", {{"mimetype", std::string(" ") + spreadsheetType}, {"content.xml", content}}), "unsupported"},
        {package("template.ods", {{"mimetype", spreadsheetType + std::string("-template")}, {"content.xml", content}}),
         "unsupported"},
        {package("nomime.ods", {{"content.xml", content}}), "unsupported"},
        {package("nocontent.ods", {{"mimetype", spreadsheetType}, {"styles.xml", content}}), "unsupported"},
        {package("nested.ods", {{"mimetype", spreadsheetType}, {"sub/content.xml", content}}), "unsupported"},
        {package("doctype.ods", {{"mimetype", spreadsheetType}, {"content.xml", "<!DOCTYPE x>" + content}}), "unsupported"},
        {package("huge.ods", {{"mimetype", spreadsheetType}, {"content.xml", content + std::string(9'000'000 - content.size(), ' ')}}),
         "unsupported"},
        {package("notables.ods", {{"mimetype", spreadsheetType}, {"content.xml", std::string(contentHead) + contentTail}}),
         "This workbook has no worksheets."},
        // Two members of one path: the worker refuses the listing before the workbook could.
        {made("dup.ods", "printf %s " + std::string(spreadsheetType) + " > mimetype && echo a > one && echo b > two"
                         " && bsdtar -cf dup.ods --format zip -s ',^one$,content.xml,' -s ',^two$,content.xml,' mimetype one two"),
         "other: This archive contains unsafe or ambiguous paths."},
        {made("folder.ods", "mkdir mimetype && echo x > content.xml && zip -q -r folder.ods mimetype content.xml"), "unsupported"},
        {package("fine.ods", {{"mimetype", spreadsheetType}, {"content.xml", content}}), "none"},
        // The largest content member is fine.
        {package("large.ods", {{"mimetype", spreadsheetType}, {"content.xml", content + std::string(8'388'608 - content.size(), ' ')}}),
         "none"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(failure([&] { open(test.path); }), test.expected) << test.path;
}

TEST_F(ODSPackages, PagesAreAskedForWithinTheSheetsAndPageNumbers)
{
    const auto workbook = open(spreadsheet("two.ods", "<table:table table:name=\"One\"/><table:table table:name=\"Two\"><table:table-row>"
                                                      "<table:table-cell><text:p>x</text:p></table:table-cell></table:table-row></table:table>"));
    ASSERT_EQ(workbook->sheetNames(), QStringList({"One", "Two"}));
    EXPECT_EQ(workbook->page(1, 0).data.cellText(0, 1), "x");
    EXPECT_TRUE(workbook->page(0, 0).data.rows.empty());
    // Pages have 200 rows. Page 5,242 starts at 5,242 × 200 = 1,048,400, within the 1,048,576 rows
    // of a sheet, and comes back empty; page 5,243 would start at 1,048,600 and is refused.
    EXPECT_TRUE(workbook->page(1, 5'242).data.rows.empty());
    const std::pair<int, int> refused[] = {{1, 5'243}, {1, -1}, {2, 0}, {-1, 0}};
    for (const auto& [sheet, page] : refused)
        EXPECT_EQ(failure([&] { workbook->page(sheet, page); }), "unsupported") << sheet << " " << page;
    // A token cancelled in advance stops both a page read and an opening with Cancelled, though
    // the same calls succeed without it.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(workbook->page(1, 0, cancelled.token()), Cancelled);
    EXPECT_THROW(ODSWorkbook::open(URL::fileURL(tree.path("two.ods")), cancelled.token()), Cancelled);
}

TEST_F(ODSPackages, PagesComeFromTheContentReadAtOpening)
{
    const std::string path = spreadsheet("kept.ods", "<table:table table:name=\"S\"><table:table-row>"
                                                     "<table:table-cell><text:p>before</text:p></table:table-cell>"
                                                     "</table:table-row></table:table>");
    const auto workbook = open(path);
    // With the file gone, the page can come only from what open() kept.
    ASSERT_TRUE(test::shell("rm '" + path + "'"));
    EXPECT_EQ(workbook->page(0, 0).data.cellText(0, 1), "before");
}

} // namespace
} // namespace vf
