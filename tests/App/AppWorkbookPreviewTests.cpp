#include "TablesView/WorkbookPreviewView.h"

#include "Desktop/Clipboard.h"
#include "PreviewsView/PreviewFooter.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WebPreviewFixture.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace vf {
namespace {

// A real window over a folder of workbooks LibreOffice made, its list focused.
class AppWorkbookPreview : public AppWebPreview {
protected:
    // The LibreOffice workbook `name` copied into the window's folder, and a copy of its XLSX twin
    // whose second sheet is not XML.
    void copyWorkbooks()
    {
        const std::string fixtures = VF_WORKBOOK_FIXTURES;
        ASSERT_TRUE(test::shell("cp '" + fixtures + "/book.ods' '" + fixtures + "/book.xlsx' '" + tree.path("books")
                                + "'"));
        ASSERT_TRUE(test::shell("cd '" + tree.path("books") + "' && cp book.xlsx broken.xlsx && mkdir -p xl/worksheets"
                                " && printf '<worksheet' > xl/worksheets/sheet2.xml && zip -q broken.xlsx "
                                "xl/worksheets/sheet2.xml && rm -r xl"));
    }

    WorkbookPreviewView* spaceOn(BrowserViewController& pane, const char* name)
    {
        pane.select({URL::fileURL(tree.path(std::string("books/") + name))}, true);
        pressSpace();
        return shown<WorkbookPreviewView>([](WorkbookPreviewView& view) { return view.workbook() != nullptr; });
    }

    // The sheet picked as a user does: the list opened, one down, Return.
    void pickSecondSheet(QComboBox* picker)
    {
        click(picker);
        ASSERT_TRUE(test::waitUntil([&] { return picker->view()->isVisible(); }));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
    }

    static QString cell(const WorkbookPreviewView& view, int row, int column)
    {
        return view.sourceView()->grid()->data().cellText(row, column);
    }
};

// Space on an ODS workbook shows the first page of its first sheet with the picker over it;
// choosing the second sheet in the picker loads that sheet's first page.
TEST_F(AppWorkbookPreview, SpaceOnAWorkbookShowsItsFirstSheetAndThePickerLoadsTheSecond)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    tree.folder("books");
    copyWorkbooks();
    BrowserViewController& pane = open(tree.path("books"), 3);
    WorkbookPreviewView* view = spaceOn(pane, "book.ods");
    ASSERT_NE(view, nullptr);
    QComboBox* picker = view->sourceView()->picker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Data"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Second"));
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("ODS"));
    const GridData& first = view->sourceView()->grid()->data();
    ASSERT_FALSE(first.rows.empty());
    EXPECT_EQ(first.cellText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(*view, 0, 1), QStringLiteral("Text"));
    EXPECT_EQ(cell(*view, 1, 1), QStringLiteral("a  b   c"));

    pickSecondSheet(picker);
    ASSERT_TRUE(test::waitUntil([&] { return view->shownSheet() == 1 && !view->sourceView()->grid()->isLoadingPage(); }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Second"));
    EXPECT_EQ(view->sourceView()->grid()->page(), 0);
    EXPECT_EQ(cell(*view, 0, 1), QStringLiteral("Second sheet"));
    view->window()->grab().save(test::screenshotFolder() + QStringLiteral("/workbook-preview.png"));
}

// A sheet whose member is not XML: its page fails, the first sheet's page stays with the error
// under it, and the picker shows the first sheet again.
TEST_F(AppWorkbookPreview, ACorruptSheetKeepsThePageShownWithItsError)
{
    if (!test::shell("command -v zip > /dev/null"))
        GTEST_SKIP() << "zip is not installed (scripts/setup installs it)";
    test::ArchiveRuntime runtime;
    tree.folder("books");
    copyWorkbooks();
    BrowserViewController& pane = open(tree.path("books"), 3);
    WorkbookPreviewView* view = spaceOn(pane, "broken.xlsx");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("XLSX"));
    ASSERT_EQ(cell(*view, 0, 1), QStringLiteral("Text"));

    GridView& grid = *view->sourceView()->grid();
    pickSecondSheet(view->sourceView()->picker());
    ASSERT_TRUE(test::waitUntil([&] { return grid.scope()->text() != QStringLiteral("Sorting applies to this page."); }));
    EXPECT_EQ(grid.scope()->text(), QStringLiteral("This file couldn’t be read."));
    EXPECT_EQ(grid.scope()->toolTip(), grid.scope()->text());
    EXPECT_FALSE(grid.isLoadingPage());
    EXPECT_EQ(view->sourceView()->picker()->currentIndex(), 0);
    EXPECT_EQ(cell(*view, 0, 1), QStringLiteral("Text"));
    EXPECT_TRUE(view->sourceView()->isVisible());
    view->window()->grab().save(test::screenshotFolder() + QStringLiteral("/workbook-preview-failed-page.png"));
}

// Workbooks other writers save: LibreOffice's workbook rewritten with blank styles, with blank
// shared-string cells, and as a macro-enabled workbook. Space shows each in the workbook view.
TEST_F(AppWorkbookPreview, SpaceOpensBlankStylesBlankStringCellsAndMacroWorkbooks)
{
    if (!test::shell("command -v python3 > /dev/null"))
        GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    test::ArchiveRuntime runtime;
    tree.folder("books");
    copyWorkbooks();
    // Rewrites one member of book.xlsx into `out` with a Python replacement of its text.
    const auto rewrite = [&](const std::string& out, const std::string& member, const std::string& change) {
        return test::shell("cd '" + tree.path("books") + "' && python3 - <<'EOF'\n"
                           "import re, zipfile\n"
                           "with zipfile.ZipFile('book.xlsx') as source, zipfile.ZipFile('" + out + "', 'w', "
                           "zipfile.ZIP_DEFLATED) as target:\n"
                           "    for item in source.infolist():\n"
                           "        text = source.read(item)\n"
                           "        if item.filename == '" + member + "':\n"
                           "            text = " + change + "\n"
                           "        target.writestr(item, text)\n"
                           "EOF");
    };
    ASSERT_TRUE(rewrite("blank-styles.xlsx", "xl/worksheets/sheet1.xml", "text.replace(b' s=\"0\"', b' s=\"\"')"));
    // A styled blank cell typed as a shared string at the end of every row of the first sheet.
    ASSERT_TRUE(rewrite("blank-strings.xlsx", "xl/worksheets/sheet1.xml",
                        "re.sub(rb'<row r=\"(\\d+)\"(.*?)</row>', lambda m: b'<row r=\"' + m.group(1) + b'\"' "
                        "+ m.group(2) + b'<c r=\"Z' + m.group(1) + b'\" s=\"0\" t=\"s\"/></row>', text, flags=re.S)"));
    ASSERT_TRUE(rewrite("macros.xlsm", "[Content_Types].xml",
                        "text.replace(b'spreadsheetml.sheet.main+xml', b'ms-excel.sheet.macroEnabled.main+xml')"));

    BrowserViewController& pane = open(tree.path("books"), 6);
    for (const char* name : {"blank-styles.xlsx", "blank-strings.xlsx", "macros.xlsm"}) {
        SCOPED_TRACE(name);
        WorkbookPreviewView* view = spaceOn(pane, name);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->sourceView()->isVisible());
        EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("XLSX"));
        EXPECT_EQ(cell(*view, 0, 1), QStringLiteral("Text"));
        EXPECT_EQ(cell(*view, 1, 1), QStringLiteral("a  b   c"));
        // Blank cells widen nothing: "#" and the seven columns A to G.
        EXPECT_EQ(view->sourceView()->grid()->data().columns.size(), 8u);
        pressSpace();   // closes the preview for the next file
        ASSERT_TRUE(test::waitUntil([&] { return !previewPanel() || !previewPanel()->isVisible(); }));
    }
}

} // namespace
} // namespace vf
