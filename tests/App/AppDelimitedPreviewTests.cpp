#include "TablesView/DelimitedPreviewView.h"

#include "PreviewsView/PreviewFooter.h"
#include "TablesView/GridTableView.h"
#include "TablesView/GridView.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/ShellMade.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QClipboard>
#include <QHeaderView>

namespace vf {
namespace {

class AppDelimitedPreview : public AppWebPreview {
protected:
    // Where a user clicks: the middle of the cell, the header section, through the window.
    static void clickCell(GridTableView* table, int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QWidget* viewport = table->viewport();
        QWidget* window = table->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, viewport->mapTo(window, cell.center()));
    }
    static void clickHeader(GridTableView* table, int column)
    {
        QHeaderView* header = table->horizontalHeader();
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QWidget* window = table->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, header->viewport()->mapTo(window, middle));
    }
    static QStringList column(const GridView& grid, int index)
    {
        QStringList out;
        for (const int row : grid.order())
            out << grid.data().rows.at(std::size_t(row)).at(std::size_t(index)).textValue();
        return out;
    }
};

// Space on a CSV shows its rows in a grid; a click on a header sorts the page by that column,
// and the column selected from its first cell to its last is what Ctrl+C copies.
TEST_F(AppDelimitedPreview, SpaceShowsTheGridAHeaderClickSortsAndCtrlCCopiesTheSelectedColumn)
{
    QApplication::clipboard()->clear();
    tree.folder("tables");
    test::shellIn(tree.path("tables"), "printf 'name,size\\nb,10\\nd,2\\na,-5\\ne,0.5\\nc,7\\n' > sizes.csv");
    BrowserViewController& pane = open(tree.path("tables"), 1);
    pane.select({URL::fileURL(tree.path("tables/sizes.csv"))}, true);
    pressSpace();

    DelimitedPreviewView* view = shown<DelimitedPreviewView>(
        [](DelimitedPreviewView& candidate) { return !candidate.isLoading() && !candidate.grid()->data().rows.empty(); });
    ASSERT_NE(view, nullptr);
    GridView* grid = view->grid();
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("5 rows × 2 columns"));
    EXPECT_EQ(column(*grid, 0), (QStringList{"b", "d", "a", "e", "c"}));
    GridTableView* table = grid->tableView();
    EXPECT_EQ(table->horizontalHeader()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("size"));

    clickHeader(table, 1);
    ASSERT_TRUE(test::waitUntil([&] { return column(*grid, 1) == QStringList{"-5", "0.5", "2", "7", "10"}; }))
        << column(*grid, 1).join(' ').toStdString();

    clickCell(table, 0, 0);
    clickCell(table, 4, 0, Qt::ShiftModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([] { return QApplication::clipboard()->text() == QStringLiteral("a\ne\nd\nc\nb"); }))
        << QApplication::clipboard()->text().toStdString();
    // The sorted page with its selected column, for a reviewer.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/delimited-sorted-column.png"));
}

// In the preview panel the grid keeps the arrows and Escape: Down moves the selected cell, the
// first Escape clears the selection and leaves the panel open, the next one closes the panel.
TEST_F(AppDelimitedPreview, ArrowsAndEscapeInThePanelGoToTheGridFirst)
{
    tree.folder("tables");
    test::shellIn(tree.path("tables"), "printf 'a,b\\n1,2\\n3,4\\n5,6\\n' > small.csv");
    BrowserViewController& pane = open(tree.path("tables"), 1);
    pane.select({URL::fileURL(tree.path("tables/small.csv"))}, true);
    pressSpace();
    DelimitedPreviewView* view = shown<DelimitedPreviewView>(
        [](DelimitedPreviewView& candidate) { return !candidate.isLoading() && !candidate.grid()->data().rows.empty(); });
    ASSERT_NE(view, nullptr);
    GridTableView* table = view->grid()->tableView();

    clickCell(table, 0, 1);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == table; }));
    press(Qt::Key_Down);
    EXPECT_EQ(table->selectedRows(), (GridTableView::IndexSet{1}));
    EXPECT_EQ(table->selectedColumns(), (GridTableView::IndexSet{1}));
    press(Qt::Key_Escape);
    EXPECT_TRUE(table->selectedRows().empty());
    EXPECT_FALSE(table->caret().has_value());
    EXPECT_TRUE(previewPanel()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !previewPanel()->isVisible(); }));
}

} // namespace
} // namespace vf
