/*
 * Checks the column that holds a sheet's rows: its margins, which rows fill its width, and whether
 * it paints a background. Every test builds the same three rows through the helper and reads their
 * geometry or pixels without showing a window.
 */
#include "WindowSheets/SheetColumn.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

// A column of a title, a list that spans and a button that does not, laid out at 500 × 300.
struct Column {
    // Made without a parent; the view takes these over through its layout and deletes them with
    // itself.
    QLabel* title = new QLabel("Title");
    QLabel* list = new QLabel("list");
    QPushButton* button = new QPushButton("OK");
    std::unique_ptr<QWidget> view;

    explicit Column(bool themed, bool spanList = true)
    {
        auto* stack = new QVBoxLayout;
        stack->addWidget(title);
        stack->addWidget(list);
        stack->addWidget(button);
        view.reset(SheetColumn::container(stack, spanList ? QList<QWidget*> {list} : QList<QWidget*> {}, themed).view);
        view->resize(500, 300);
        // The view is never shown, so the layout has to be run by hand before any geometry is
        // read.
        view->layout()->activate();
    }
};

TEST(SheetColumnTest, RowsSitInsideTheMarginAndSpanningRowsFillTheColumn)
{
    Column column(false);
    EXPECT_EQ(column.view->layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    EXPECT_EQ(column.title->geometry().top(), 20);
    EXPECT_EQ(column.list->geometry().left(), 20);
    EXPECT_EQ(column.list->width(), 500 - 40) << "a spanning row is the column less both margins";
    // The others keep their own width at the leading edge.
    EXPECT_EQ(column.button->geometry().left(), 20);
    EXPECT_EQ(column.button->width(), column.button->sizeHint().width());
    EXPECT_EQ(column.title->width(), column.title->sizeHint().width());
    EXPECT_LE(column.button->geometry().bottom(), 300 - 20);
}

TEST(SheetColumnTest, WithoutSpanningRowsEveryRowKeepsItsSize)
{
    // The same list that filled 460 pixels as a spanning row now keeps its size hint.
    Column column(false, false);
    EXPECT_EQ(column.list->geometry().left(), 20);
    EXPECT_EQ(column.list->width(), column.list->sizeHint().width());
}

TEST(SheetColumnTest, OnlyAThemedColumnPaintsTheContentSurfaceAndFollowsPaletteChanges)
{
    Column plain(false);
    EXPECT_FALSE(plain.view->autoFillBackground()) << "an unthemed column draws nothing of its own";

    Column themed(true);
    EXPECT_TRUE(themed.view->autoFillBackground());
    // The palette belongs to the whole program, so it is put back before the check, whatever the
    // result.
    const QPalette before = QApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Base, QColor(12, 34, 56));
    QApplication::setPalette(changed);
    // Lets the palette change reach the column, which already exists, before it is drawn.
    QApplication::processEvents();
    const QImage image = themed.view->grab().toImage();
    QApplication::setPalette(before);
    // The point (5, 5) lies inside the 20-pixel margin, where no row can cover the background.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(12, 34, 56)) << "the margin shows the theme's content colour";
}

} // namespace
} // namespace vf
