/*
 * Checks the arithmetic of the grid's geometry without any widget: how many columns fit a width,
 * how wide cells get, where items lie and which item a point or rectangle meets. The layouts come
 * from one helper that sets metrics, width and item count in that order, since frames and hit
 * tests depend on those three. The metrics are also tested alone for their limits.
 */
#include "GridView/GridLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

GridLayout laidOut(double width, double iconSize, int count)
{
    GridLayout layout;
    layout.metrics = GridMetrics(iconSize);
    layout.setWidth(width);
    layout.prepare(count);
    return layout;
}

// Each width loses 14 points on either side before cells are fitted. At 800 and icon size 64 that
// leaves 772, room for 6 cells of at least 114; each widens to the whole number 128, and half of
// the 4 points over moves the first cell from 14 to 16.
TEST(GridLayout, ColumnsCellsAndOffsets)
{
    struct Case {
        double width;
        double iconSize;
        int columns;
        double cellWidth;
        double firstX;
    };
    const Case cases[] = {
        {800, 64, 6, 128, 16},   // 772 usable: 6 × 128, 4 left over, centred
        {800, 128, 4, 193, 14},  // nothing left over
        {800, 32, 7, 110, 15},   // 2 left over
        {100, 64, 1, 114, 14},   // narrower than one cell: no negative offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.iconSize);
        const GridLayout layout = laidOut(c.width, c.iconSize, 10);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.cellWidth, c.cellWidth);
        EXPECT_EQ(layout.frame(0).x(), c.firstX);
        EXPECT_EQ(layout.frame(0).y(), 10);
    }
}

TEST(GridLayout, EmptyGridsAndHitTests)
{
    const GridLayout empty = laidOut(800, 64, 0);
    // With no rows only the top inset of 10 and the bottom one of 18 remain.
    EXPECT_EQ(empty.contentSize().height(), 28);
    EXPECT_EQ(empty.indexes(QRectF(0, 0, 800, 1000)), (std::pair {0, 0}));
    EXPECT_EQ(empty.index(QPointF(20, 20)), std::nullopt);

    // 7 items in 3 columns: three rows, the last with one item.
    const GridLayout layout = laidOut(3 * 114 + 28, 64, 7);
    ASSERT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.rows(), 3);
    const double h = layout.metrics.cellHeight();
    EXPECT_EQ(layout.contentSize().height(), 10 + 3 * h + 2 * 2 + 18);
    EXPECT_EQ(layout.index(layout.frame(6).center()), 6);
    const QRectF last = layout.frame(6);
    EXPECT_EQ(layout.index(last.center() + QPointF(layout.cellWidth, 0)), std::nullopt) << "empty cell 8";
    EXPECT_EQ(layout.index(last.center() + QPointF(2 * layout.cellWidth, 0)), std::nullopt) << "empty cell 9";
    // The 2-point gap between rows and the side insets hit nothing.
    EXPECT_EQ(layout.index(QPointF(layout.frame(0).center().x(), layout.frame(0).bottom() + 1)), std::nullopt);
    EXPECT_EQ(layout.index(QPointF(5, layout.frame(0).center().y())), std::nullopt);
    // Zero divided by zero gives NaN coordinates, which must end as no item rather than as a
    // number turned into an index.
    EXPECT_EQ(layout.index(QPointF(0, 0) / 0.0), std::nullopt);
    // A point on the edge two cells share belongs to the right one only.
    EXPECT_EQ(layout.index(QPointF(layout.frame(1).left(), layout.frame(1).center().y())), 1);
    EXPECT_EQ(layout.index(QPointF(layout.frame(0).right(), layout.frame(0).center().y())), 1);

    // The pair is half open and covers whole rows. This rectangle ends at x 10, left of the first
    // cell at 14, and still yields the row's items.
    EXPECT_EQ(layout.indexes(QRectF(0, last.top() + 1, 10, 5)), (std::pair {6, 7})) << "only the last row";
    EXPECT_EQ(layout.indexes(QRectF(0, 0, 10, 5)), (std::pair {0, 0})) << "above the top inset";
    EXPECT_EQ(layout.indexes(QRectF(0, 0, 10, 20)), (std::pair {0, 3})) << "into row 0";
}

TEST(GridLayout, ResizingAndIconSizes)
{
    GridLayout layout = laidOut(800, 64, 10);
    // Half a point of width change is tolerated, the limit itself included.
    EXPECT_FALSE(layout.shouldInvalidate(800.5));
    EXPECT_TRUE(layout.shouldInvalidate(800.6));

    struct Size {
        double asked;
        double iconSize;
        double pad;
    };
    // Sizes outside 32 to 256 go to the nearer limit, but NaN and infinity fall back to 64, so
    // infinity does not end at 256.
    const Size sizes[] = {{20, 32, 3},   {300, 256, 10}, {std::numeric_limits<double>::quiet_NaN(), 64, 4},
                          {96, 96, 7},   {128, 128, 9},  {143, 143, 10},
                          {std::numeric_limits<double>::infinity(), 64, 4}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.asked);
        const GridMetrics metrics(s.asked);
        EXPECT_EQ(metrics.iconSize, s.iconSize);
        EXPECT_EQ(metrics.iconPad, s.pad);
    }
    EXPECT_EQ(GridMetrics(64).minimumCellWidth(), 114);
    EXPECT_EQ(GridMetrics(40).minimumCellWidth(), 110);
}

} // namespace
} // namespace vf
