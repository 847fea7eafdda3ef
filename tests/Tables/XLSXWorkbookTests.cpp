/*
 * Opens real .xlsx packages through XLSXWorkbook and checks their sheets, pages, shared strings,
 * styles and refusals. Most packages start as a HandMade set of member texts, which the fixture
 * writes to a folder and packs with zip. Each open goes through a CountingWorker, which forwards
 * to the real archive worker and records what was asked of it. The recorded counts show which
 * members were read, how often, and which were refused before any read. Faults in the workbook
 * part, its relationships, shared strings or styles surface when opening; faults in a sheet
 * surface when its page is requested.
 */
#include "Tables/XLSXWorkbook.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Previews/PreviewError.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/TempTree.h"

#include <QAtomicInt>
#include <QMutex>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vf {
namespace {

// Registered during static initialisation, so the environment is set up before the first test
// runs. googletest takes ownership of the pointer, which is why nothing here deletes it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

constexpr char limits[] = "This workbook exceeds the preview limits.";
// Relationship types are one of these prefixes plus "/" and a short name such as worksheet. A
// package uses the same prefix for the r: namespace of its workbook part.
const std::string transitional = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The sandboxed worker, with every listing and member read counted.
struct CountingWorker {
    // Both callbacks capture this, so the object must stay in place and outlive any workbook that
    // uses its archive. The fixture holds it as a member, and the mutex keeps it from being
    // copied.
    CountingWorker()
    {
        archive.list = [this](const FileReadSource& source, const CancelToken& token) {
            lists.ref();
            return XLSXWorkbook::Archive::worker().list(source, token);
        };
        archive.read = [this](const FileReadSource& source, const QStringList& member, const CancelToken& token) {
            {
                // The lock covers only the bookkeeping and is released before the slow read. The
                // member is noted first, so a read that then fails still counts.
                const QMutexLocker lock(&mutex);
                members.append(member.join(u'/'));
            }
            return XLSXWorkbook::Archive::worker().read(source, member, token);
        };
    }
    // Counts requests for one member by its path joined with slashes, such as "xl/styles.xml". The
    // total covers all workbooks opened in the same test.
    int reads(const QString& member) const
    {
        const QMutexLocker lock(&mutex);
        return int(members.count(member));
    }
    XLSXWorkbook::Archive archive;
    QAtomicInt lists;
    // Mutable so that the const method reads can take the lock.
    mutable QMutex mutex;
    QStringList members;
};

// Text is inserted without escaping, so callers pass XML-ready values. The extra attributes go
// straight after the closing quote of Target and must begin with a space.
std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         const std::string& extra = {}, const std::string& ns = transitional)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + ns + "/" + type + "\" Target=\"" + target + "\"" + extra + "/>";
}

std::string relationships(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        + entries + "</Relationships>";
}

// The sheet finds its part through r:id alone here; sheetId is 1 for every entry. The name is not
// escaped, which lets a test pass a character reference.
std::string sheetEntry(const std::string& name, const std::string& id)
{
    return "<sheet name=\"" + name + "\" sheetId=\"1\" r:id=\"" + id + "\"/>";
}

// The one cell, A1, appears at column 1 of a page, because column 0 holds the row number.
std::string cellSheet(const std::string& text)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
           "<c r=\"A1\" t=\"inlineStr\"><is><t>"
        + text + "</t></is></c></row></sheetData></worksheet>";
}

// A hand-made package: member path → content; the defaults make a one-sheet workbook.
struct HandMade {
    // Targets are relative to the folder of the part that owns the relationships:
    // "worksheets/sheet1.xml" in the workbook's list means "xl/worksheets/sheet1.xml".
    std::map<std::string, std::string> members{
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/_rels/workbook.xml.rels", relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml"))},
        {"xl/worksheets/sheet1.xml", cellSheet("one")},
    };
    // These three fields feed the generated workbook part and have no effect once a test supplies
    // its own "xl/workbook.xml".
    std::string sheets = sheetEntry("First", "rId1");
    std::string properties;
    std::string relationshipNamespace = transitional;

    // Replaces the whole list, so a test that adds shared strings or styles must repeat the
    // worksheet entry as well.
    void workbookRelationships(const std::string& entries) { members["xl/_rels/workbook.xml.rels"] = relationships(entries); }
};

class XLSXWorkbooks : public ::testing::Test {
protected:
    // Writes the members below a folder named after the package, zips them and returns the package
    // path. The argument is a copy, so the generated workbook part never reaches the caller's
    // HandMade, which can be changed and packed again.
    std::string zipped(const std::string& name, HandMade made)
    {
        if (!made.members.contains("xl/workbook.xml"))
            made.members["xl/workbook.xml"]
                = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
                + made.relationshipNamespace + "\">" + made.properties + "<sheets>" + made.sheets + "</sheets></workbook>";
        const std::string folder = tree.folder(name + ".d");
        for (const auto& [path, content] : made.members)
            tree.file(name + ".d/" + path, content);
        const std::string package = tree.path(name + ".xlsx");
        // zip runs inside the folder so that member paths start at the package root, without the
        // folder name. The check is EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(test::shell("cd '" + folder + "' && zip -q -X -r '" + package + "' ."));
        return package;
    }

    std::unique_ptr<XLSXWorkbook> open(const std::string& path)
    {
        return XLSXWorkbook::open(std::make_shared<FileReadSource>(URL::fileURL(path)), {}, worker.archive);
    }

    // "opened", "unsupported", or the message's text.
    std::string outcome(const std::string& path)
    {
        try {
            // The workbook is dropped at once, so only faults found while opening count. A fault
            // confined to a sheet still gives "opened".
            open(path);
            return "opened";
        } catch (const PreviewError& error) {
            return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : error.text().toStdString();
        }
    }

    // googletest builds a new fixture for each test, so every test starts with its own folder and
    // with counts at zero.
    test::TempTree tree;
    CountingWorker worker;
};

// Reads one row of a page across all its columns, row number first. The row is a position in the
// page, not the sheet's own number, and cells missing from a row come out as empty strings.
QStringList cells(const WorkbookPage& page, int row)
{
    QStringList texts;
    for (int c = 0; c < int(page.data.columns.size()); ++c)
        texts.append(page.data.cellText(row, c));
    return texts;
}

TEST_F(XLSXWorkbooks, LibreOfficeWorkbookShowsItsStoredValues)
{
    const std::unique_ptr<XLSXWorkbook> book = open(VF_WORKBOOK_FIXTURES "/book.xlsx");
    EXPECT_EQ(book->sheetNames(), QStringList({"Data", "Second"}));
    const WorkbookPage data = book->page(0, 0);
    ASSERT_EQ(data.data.rows.size(), 4u);
    EXPECT_EQ(cells(data, 0), QStringList({"1", "Text", "Number", "Percent", "Date", "Time", "Flag", "Formula"}));
    // The percentage shows as stored: number formats other than dates and times are not applied.
    EXPECT_EQ(cells(data, 1), QStringList({"2", "a  b   c", "1234.5", "0.5", "2023-03-15", "18:00:00", "TRUE", "1235.5"}));
    // Only the leading cells are compared, since shorter rows are padded to the width of the
    // header row. The empty text after "merged" belongs to the covered cell of the merged range.
    EXPECT_EQ(cells(data, 2).mid(0, 5), QStringList({"3", "line one\nline two", "merged", "", "Résumé"}));
    // The fourth row shown is number 7: rows absent from the sheet are skipped, not shown as blank
    // lines.
    EXPECT_EQ(cells(data, 3).mid(0, 2), QStringList({"7", "after gap"}));
    EXPECT_FALSE(data.hasMore);

    const WorkbookPage second = book->page(1, 0);
    EXPECT_EQ(cells(second, 0), QStringList({"1", "Second sheet", "08:00:00"}));
    EXPECT_EQ(cells(second, 1), QStringList({"2", "#DIV/0!", "-1"}));
}

TEST_F(XLSXWorkbooks, LibxlsxwriterWorkbookShowsInlineStringsFormulasAndNoColumnBeyondIV)
{
#ifndef VF_MAKE_XLSX
    GTEST_SKIP() << "libxlsxwriter (libxlsxwriter-dev) is not installed: no program writes the file";
#else
    const std::string path = tree.path("lxw.xlsx");
    // The helper program writes the workbook at the given path; without VF_MAKE_XLSX at build time
    // the test is skipped instead.
    ASSERT_TRUE(test::shell(std::string("'") + VF_MAKE_XLSX + "' cells '" + path + "'"));
    const std::unique_ptr<XLSXWorkbook> book = open(path);
    EXPECT_EQ(book->sheetNames(), QStringList({"Cells"}));
    EXPECT_TRUE(book->strings().isEmpty());
    const WorkbookPage page = book->page(0, 0);
    // "[h]:mm:ss" is a duration, shown as its number.
    EXPECT_EQ(cells(page, 0), QStringList({"1", "text", "TRUE", "6", "ab", "2023-03-15", "1.5"}));
    // The row number plus six values. Row 3 holds a single value and is padded to the same width.
    EXPECT_EQ(page.data.columns.size(), 7u);
    EXPECT_EQ(cells(page, 2), QStringList({"3", "5", "", "", "", "", ""}));
#endif
}

TEST_F(XLSXWorkbooks, RelationshipsMustNameOneWorkbookAndInternalTargets)
{
    // Applies one change to a fresh default workbook. The first case changes nothing and must
    // open, which shows that the refusals below come from the change itself.
    const auto with = [](auto change) {
        HandMade made;
        change(made);
        return made;
    };
    const std::pair<HandMade, std::string> cases[] = {
        {with([](HandMade&) {}), "opened"},
        {with([](HandMade& m) {
             // Two officeDocument entries are refused even though both lead to the same part.
             m.members["_rels/.rels"] = relationships(relationship("rId1", "officeDocument", "xl/workbook.xml")
                                                      + relationship("rId2", "officeDocument", "xl/workbook.xml"));
         }),
         "unsupported"},
        {with([](HandMade& m) { m.members["_rels/.rels"] = relationships(""); }), "unsupported"},
        {with([](HandMade& m) {
             m.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml", " TargetMode=\"External\""));
         }),
         "unsupported"},
        {with([](HandMade& m) { m.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml#A1")); }),
         "unsupported"},
        {with([](HandMade& m) {
             // The mode is matched with its capital letter, so "internal" is refused. The next
             // case points at a sheet the package lacks and still opens, because sheets are read
             // only when a page is asked for.
             m.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml", " TargetMode=\"internal\""));
         }),
         "unsupported"},
        {with([](HandMade& m) { m.workbookRelationships(relationship("rId1", "worksheet", "worksheets/nowhere.xml")); }),
         "opened"},
        // A member the package lacks is no workbook of ours.
        {with([](HandMade& m) { m.members.erase("xl/_rels/workbook.xml.rels"); }), "unsupported"},
        {with([](HandMade& m) { m.members["_rels/.rels"] = "<Relationships><Relationship/></Relationships>"; }),
         "unsupported"},
        {with([](HandMade& m) { m.members["xl/workbook.xml"] = "<book/>"; }), "unsupported"},
        {with([](HandMade& m) { m.members["xl/workbook.xml"] = "<workbook/>"; }), "unsupported"},
        {with([](HandMade& m) { m.sheets += sheetEntry("First", "rId2"); }), "unsupported"},
        {with([](HandMade& m) { m.sheets += sheetEntry("Again", "rId1"); }), "unsupported"},
        {with([](HandMade& m) { m.sheets = sheetEntry("", "rId1"); }), "unsupported"},
        {with([](HandMade& m) { m.sheets = sheetEntry("First", "rId9"); }), "unsupported"},
        {with([](HandMade& m) { m.sheets = "<sheet name=\"First\" id=\"rId1\"/>"; }), "unsupported"},
        {with([](HandMade& m) {
             // A chart sheet is a valid entry but no worksheet. A workbook left with none gets its
             // own message instead of "unsupported".
             m.workbookRelationships(relationship("rId1", "chartsheet", "chartsheets/sheet1.xml"));
         }),
         "This workbook has no worksheets."},
        {with([](HandMade& m) {
             m.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                                     + relationship("rId2", "sharedStrings", "a.xml")
                                     + relationship("rId3", "sharedStrings", "b.xml"));
         }),
         "unsupported"},
    };
    // The index names the package and identifies the failing case in the output.
    int index = 0;
    for (const auto& [made, expected] : cases) {
        const std::string path = zipped("case" + std::to_string(index), made);
        EXPECT_EQ(outcome(path), expected) << "case " << index;
        ++index;
    }
}

TEST_F(XLSXWorkbooks, TargetsResolveFromTheRootTheFolderOrItsParent)
{
    // The workbook part lies in xl, so a leading slash starts at the package root, a plain path
    // starts in xl, and ".." steps from xl up to the root. Single dots are dropped.
    for (const std::string target : {"/xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", "../xl/worksheets/sheet1.xml",
                                     "./worksheets/./sheet1.xml"}) {
        HandMade made;
        made.workbookRelationships(relationship("rId1", "worksheet", target));
        const std::unique_ptr<XLSXWorkbook> book = open(zipped("t" + std::to_string(target.size()), made));
        ASSERT_EQ(book->sheets().size(), 1u) << target;
        // Whatever the spelling, the stored path is the list of parts counted from the package
        // root.
        EXPECT_EQ(book->sheets().front().path, QStringList({"xl", "worksheets", "sheet1.xml"})) << target;
        EXPECT_EQ(book->page(0, 0).data.cellText(0, 1), QStringLiteral("one")) << target;
    }
}

TEST_F(XLSXWorkbooks, StrictPackagesChartSheetsAndOddNamesOpen)
{
    HandMade made;
    made.relationshipNamespace = strict;
    made.members["_rels/.rels"] = relationships(relationship("rId1", "officeDocument", "xl/workbook.xml", {}, strict));
    // The strict prefix has to appear in each relationship type as well as in the workbook's r:
    // namespace, so all of them are replaced together.
    made.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml", {}, strict)
                               + relationship("rId2", "chartsheet", "chartsheets/sheet1.xml", {}, strict)
                               + relationship("rId3", "worksheet", "worksheets/sheet2.xml", {}, strict));
    made.members["xl/worksheets/sheet2.xml"] = cellSheet("two");
    made.sheets = sheetEntry("First", "rId1") + sheetEntry("Chart", "rId2") + sheetEntry("Two&#10;words", "rId3");
    const std::unique_ptr<XLSXWorkbook> book = open(zipped("strict", made));
    // The chart sheet is left out and takes no index: the third entry becomes page index 1. The
    // line break in its name is shown as a space.
    EXPECT_EQ(book->sheetNames(), QStringList({"First", "Two words"}));
    EXPECT_EQ(book->page(1, 0).data.cellText(0, 1), QStringLiteral("two"));
}

TEST_F(XLSXWorkbooks, OnlyTheFirstWorkbookPropertiesChooseThe1904System)
{
    // Only "true" and "1" switch the system on, and the match respects case. In the last case the
    // first element has no date1904, so the second one's "true" is ignored.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"<workbookPr date1904=\"true\"/>", true},
        {"<workbookPr date1904=\"1\"/>", true},
        {"<workbookPr date1904=\"TRUE\"/>", false},
        {"<workbookPr date1904=\"false\"/>", false},
        {"<workbookPr date1904=\"0\"/>", false},
        {"<workbookPr/><workbookPr date1904=\"true\"/>", false},
    };
    int index = 0;
    for (const auto& [properties, date1904] : cases) {
        HandMade made;
        made.properties = properties;
        EXPECT_EQ(open(zipped("p" + std::to_string(index++), made))->styles().date1904(), date1904) << properties;
    }
}

// What the worker refuses reaches the preview as the worker's own error, never as a workbook fault.
TEST_F(XLSXWorkbooks, ArchiveRefusalsPassThroughUnchanged)
{
    // Called for the folder it leaves behind, base.d, whose members are repacked below.
    zipped("base", HandMade{});
    const std::string folder = tree.path("base.d");
    // A folder cannot hold two files of one path, so bsdtar renames a copy while packing. The
    // result has two entries named "xl/worksheets/sheet1.xml".
    ASSERT_TRUE(test::shell("cd '" + folder + "' && cp xl/worksheets/sheet1.xml two.xml && bsdtar -cf ../twice.xlsx"
                            " --format zip -s ',^two.xml$,xl/worksheets/sheet1.xml,' _rels xl two.xml"));
    const std::pair<std::string, ArchiveReadError::Code> cases[] = {
        {tree.path("twice.xlsx"), ArchiveReadError::Code::unsafe},
        {tree.file("text.xlsx", "not a package at all\n"), ArchiveReadError::Code::unreadable},
    };
    for (const auto& [path, code] : cases) {
        // Only ArchiveReadError is caught: an error of another type leaves the loop and fails the
        // test.
        try {
            open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const ArchiveReadError& error) {
            EXPECT_EQ(error.code, code) << path;
        }
    }
}

// Builds count items with the texts s0, s1 and so on, one string per item.
std::string sharedStrings(int count)
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += "<si><t>s" + std::to_string(i) + "</t></si>";
    return "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + items + "</sst>";
}

TEST_F(XLSXWorkbooks, SharedStringsJoinTheirRunsWithinTheirLimits)
{
    HandMade made;
    made.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                               + relationship("rId2", "sharedStrings", "sharedStrings.xml"));
    // Each si is one string. The runs "a", " b " and "c" join to "a b c" with their spaces kept,
    // and the phonetic text in rPh is left out.
    made.members["xl/sharedStrings.xml"]
        = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>plain</t></si>"
          "<si><r><t>a</t></r><r><t xml:space=\"preserve\"> b </t></r><r><t>c</t></r><rPh><t>reading</t></rPh></si></sst>";
    EXPECT_EQ(open(zipped("runs", made))->strings(), QStringList({"plain", "a b c"}));

    // 50,000 strings are the most that open; one more gives the limits message. A wrong root
    // element is reported as unsupported instead.
    made.members["xl/sharedStrings.xml"] = sharedStrings(50'000);
    EXPECT_EQ(open(zipped("full", made))->strings().size(), 50'000);
    made.members["xl/sharedStrings.xml"] = sharedStrings(50'001);
    EXPECT_EQ(outcome(zipped("over", made)), limits);
    made.members["xl/sharedStrings.xml"] = "<strings/>";
    EXPECT_EQ(outcome(zipped("root", made)), "unsupported");
}

// A 300,000-attribute tag in a package made by zip, in the workbook part and in a sheet: the
// preview says the workbook is past its limits, and no parse of the tag keeps a core busy.
TEST_F(XLSXWorkbooks, AStartTagOfTooManyAttributesShowsTheLimitsMessage)
{
    // The attribute names are all different, since a repeated name would make the XML malformed
    // and could fail for that reason instead.
    std::string many;
    for (int i = 0; i < 300'000; ++i)
        many += " a" + std::to_string(i) + "=\"1\"";
    HandMade inWorkbook;
    inWorkbook.sheets = "<sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"" + many + "/>";
    EXPECT_EQ(outcome(zipped("workbook", inWorkbook)), limits);

    HandMade inSheet;
    std::string sheet = cellSheet("one");
    // The text <row r="1" is 10 characters long, so the attributes land inside the start tag, just
    // before its closing bracket.
    sheet.insert(sheet.find("<row r=\"1\"") + 10, many);
    inSheet.members["xl/worksheets/sheet1.xml"] = sheet;
    // The workbook part is sound here, so opening succeeds and the error comes from page.
    const std::unique_ptr<XLSXWorkbook> book = open(zipped("sheet", inSheet));
    try {
        book->page(0, 0);
        ADD_FAILURE() << "the sheet was read";
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.text().toStdString(), limits);
    }
}

// Blank styles and blank shared-string cells, as other writers leave them, are empty cells: the
// sheet still opens with its other values.
TEST_F(XLSXWorkbooks, BlankStylesAndBlankSharedStringCellsOpen)
{
    const std::string sheetStart = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                   "<sheetData><row r=\"1\">";
    // Each expected list begins with the row number. An empty s attribute leaves the value shown
    // as a number, and a shared-string cell with a missing or empty v shows as empty instead of
    // being looked up.
    const std::pair<std::string, QStringList> cases[] = {
        {"<c r=\"A1\" s=\"\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"\"><v>2.5</v></c>", {"1", "kept", "2.5"}},
        {"<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\" t=\"s\"/><c r=\"C1\" t=\"s\"><v></v></c>"
         "<c r=\"D1\" t=\"s\"><v>2</v></c>",
         {"1", "kept", "", "", "after"}},
        // The empty shared string is a value like any other.
        {"<c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>", {"1", "", "after"}},
    };
    int index = 0;
    for (const auto& [cellsXML, expected] : cases) {
        SCOPED_TRACE(cellsXML);
        HandMade made;
        made.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                                   + relationship("rId2", "sharedStrings", "sharedStrings.xml")
                                   + relationship("rId3", "styles", "styles.xml"));
        made.members["xl/sharedStrings.xml"] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                               "<si><t>kept</t></si><si><t/></si><si><t>after</t></si></sst>";
        // Neither style names a format, so s="1" is a valid index and no value turns into a date.
        made.members["xl/styles.xml"] = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                        "<cellXfs count=\"2\"><xf/><xf/></cellXfs></styleSheet>";
        made.members["xl/worksheets/sheet1.xml"] = sheetStart + cellsXML + "</row></sheetData></worksheet>";
        const std::unique_ptr<XLSXWorkbook> book = open(zipped("blank" + std::to_string(index++), made));
        const WorkbookPage page = book->page(0, 0);
        // ASSERT stops here if the row is missing, because cells would then read past the end of
        // the page.
        ASSERT_EQ(page.data.rows.size(), 1u);
        EXPECT_EQ(cells(page, 0), expected);
    }
}

TEST_F(XLSXWorkbooks, MembersListedLargerThanTheirLimitsAreNeverRead)
{
    HandMade made;
    // Spaces after the root element keep the XML well-formed and pack very small, so it is the
    // unpacked size that breaks the limit.
    made.members["xl/worksheets/sheet1.xml"] = cellSheet("one") + std::string(9'000'000, ' ');
    const std::string path = zipped("large", made);
    const std::unique_ptr<XLSXWorkbook> book = open(path);
    try {
        book->page(0, 0);
        ADD_FAILURE() << "a 9,000,000-byte sheet was read";
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.text().toStdString(), limits);
    }
    // Zero reads show that the listed size was enough to refuse the member. The workbook itself
    // had opened, as sheet sizes matter only when a page is requested.
    EXPECT_EQ(worker.reads("xl/worksheets/sheet1.xml"), 0);

    HandMade strings;
    strings.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                                  + relationship("rId2", "sharedStrings", "sharedStrings.xml"));
    strings.members["xl/sharedStrings.xml"] = sharedStrings(1) + std::string(9'000'000, ' ');
    // Shared strings and styles are needed to open the workbook, so their size stops it from
    // opening at all.
    EXPECT_EQ(outcome(zipped("strings", strings)), limits);
    EXPECT_EQ(worker.reads("xl/sharedStrings.xml"), 0);

    HandMade styles;
    styles.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                                 + relationship("rId2", "styles", "styles.xml"));
    styles.members["xl/styles.xml"] = "<styleSheet/>" + std::string(600'000, ' ');
    EXPECT_EQ(outcome(zipped("styles", styles)), limits);
    EXPECT_EQ(worker.reads("xl/styles.xml"), 0);
}

// Each row holds its own number in column A, so a page's contents tell which rows it covers.
std::string numberedSheet(int rows)
{
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r)
            + "</v></c></row>";
    return xml + "</sheetData></worksheet>";
}

TEST_F(XLSXWorkbooks, PagesOfOneSheetReadItsMemberOnce)
{
    HandMade made;
    made.workbookRelationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                               + relationship("rId2", "worksheet", "worksheets/sheet2.xml"));
    // With 200 rows to a page, 401 rows make three pages: 1 to 200, 201 to 400, and row 401 alone.
    made.members["xl/worksheets/sheet1.xml"] = numberedSheet(401);
    made.members["xl/worksheets/sheet2.xml"] = cellSheet("two");
    made.sheets = sheetEntry("One", "rId1") + sheetEntry("Two", "rId2");
    const std::unique_ptr<XLSXWorkbook> book = open(zipped("pages", made));

    EXPECT_TRUE(book->page(0, 0).hasMore);
    const WorkbookPage second = book->page(0, 1);
    ASSERT_EQ(second.data.rows.size(), 200u);
    EXPECT_EQ(second.data.cellText(0, 0), QStringLiteral("201"));
    EXPECT_EQ(second.data.cellText(199, 0), QStringLiteral("400"));
    EXPECT_TRUE(second.hasMore);
    // The second page came from the sheet already held, without another read.
    EXPECT_EQ(worker.reads("xl/worksheets/sheet1.xml"), 1);

    // Only the latest sheet is kept: showing the second one displaces the first, so going back
    // costs another read. The package listing is still taken just once.
    book->page(1, 0);
    book->page(0, 2);
    EXPECT_EQ(worker.reads("xl/worksheets/sheet1.xml"), 2);
    EXPECT_EQ(worker.reads("xl/worksheets/sheet2.xml"), 1);
    EXPECT_EQ(worker.lists.loadRelaxed(), 1);

    // Valid sheets here are 0 and 1. Page 5,243 would begin after 5,243 × 200 = 1,048,600 rows,
    // beyond the 1,048,576 rows a worksheet can have.
    for (const auto& [sheet, page] : {std::pair{0, -1}, {0, 5'243}, {2, 0}, {-1, 0}}) {
        try {
            book->page(sheet, page);
            ADD_FAILURE() << sheet << " " << page;
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), PreviewError::Kind::unsupported) << sheet << " " << page;
        }
    }
    // Page 5,242 begins after 1,048,400 rows and is still within the format's range. It lies far
    // past the stored rows, yet it is answered without an error and reports nothing further.
    EXPECT_FALSE(book->page(0, 5'242).hasMore);
}

} // namespace
} // namespace vf
