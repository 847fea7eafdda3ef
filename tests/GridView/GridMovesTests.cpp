/*
 * Checks how a key press turns into the next current item of a grid, using plain numbers instead
 * of a view. A key is first mapped to a direction, and the direction is then applied to the column
 * count, item count and current item. The table covers wrapping, short last rows, missing or
 * outdated current items and empty grids.
 */
#include "GridView/GridMoves.h"

#include <gtest/gtest.h>

#include <optional>

namespace vf {
namespace {

// Two different refusals come out as the same empty result: a key that has no direction, and a
// direction that finds no item to go to. Only the first returns before the target is asked for.
std::optional<int> next(int key, int columns, int count, std::optional<int> current)
{
    const std::optional<GridMoves::Direction> direction = GridMoves::direction(key);
    if (!direction)
        return std::nullopt;
    return GridMoves::target(*direction, columns, count, current);
}

TEST(GridMoves, KeysMoveThroughRowsOfItems)
{
    struct Case {
        const char* name;
        int key;
        int columns;
        int count;
        std::optional<int> current;
        std::optional<int> next;
    };
    // Stands both for no current item going in and for no move coming out.
    const std::optional<int> none;
    // Seven items three to a row: 0 1 2 / 3 4 5 / 6.
    const Case cases[] = {
        {"right steps", Qt::Key_Right, 3, 7, 1, 2},
        {"right wraps into the next row", Qt::Key_Right, 3, 7, 2, 3},
        {"right on the last item stays", Qt::Key_Right, 3, 7, 6, 6},
        {"left steps back over a row's start", Qt::Key_Left, 3, 7, 3, 2},
        {"left on the first item stays", Qt::Key_Left, 3, 7, 0, 0},
        {"down goes a row down", Qt::Key_Down, 3, 7, 1, 4},
        {"down above the short last row's gap lands on the last item", Qt::Key_Down, 3, 7, 5, 6},
        {"down into the short last row", Qt::Key_Down, 3, 7, 3, 6},
        {"down from the last row stays", Qt::Key_Down, 3, 7, 6, 6},
        {"down from a full last row stays", Qt::Key_Down, 3, 6, 4, 4},
        {"up goes a row up", Qt::Key_Up, 3, 7, 6, 3},
        {"up from the first row stays", Qt::Key_Up, 3, 7, 2, 2},
        {"home goes to the first item", Qt::Key_Home, 3, 7, 5, 0},
        {"end goes to the last item", Qt::Key_End, 3, 7, 1, 6},
        {"right with nothing current starts at the first item", Qt::Key_Right, 3, 7, none, 0},
        {"down with nothing current starts at the first item", Qt::Key_Down, 3, 7, none, 0},
        {"left with nothing current starts at the last item", Qt::Key_Left, 3, 7, none, 6},
        {"up with nothing current starts at the last item", Qt::Key_Up, 3, 7, none, 6},
        {"home with nothing current", Qt::Key_Home, 3, 7, none, 0},
        {"end with nothing current", Qt::Key_End, 3, 7, none, 6},
        {"a current past the end counts as the last item", Qt::Key_Left, 3, 7, 9, 5},
        {"one to a row: up steps back", Qt::Key_Up, 1, 5, 2, 1},
        {"one to a row: down steps on", Qt::Key_Down, 1, 5, 2, 3},
        {"one to a row: down on the last item stays", Qt::Key_Down, 1, 5, 4, 4},
        {"one to a row: up on the first item stays", Qt::Key_Up, 1, 5, 0, 0},
        {"no columns counts as one", Qt::Key_Down, 0, 5, 1, 2},
        {"one row: down stays", Qt::Key_Down, 8, 5, 2, 2},
        {"one row: up stays", Qt::Key_Up, 8, 5, 2, 2},
        {"a single item", Qt::Key_Right, 3, 1, 0, 0},
        {"no items: no move", Qt::Key_Right, 3, 0, none, none},
        {"no items: no move even with a stale current", Qt::Key_End, 3, 0, 2, none},
        {"another key is no move", Qt::Key_PageDown, 3, 7, 1, none},
    };
    // Down from 5 with three columns would reach 8, past the last index 6, so it lands on 6. From
    // 4 of six items the row below does not exist at all, so the item stays. A current of 9 among
    // seven items is first taken as 6, and left then gives 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next(c.key, c.columns, c.count, c.current), c.next);
    }
}

TEST(GridMoves, OnlyTheArrowsAreSteps)
{
    using Direction = GridMoves::Direction;
    // The four arrows move relative to the current item, while first and last go to an end
    // wherever the current item is; the table above has Home going from 5 to 0.
    EXPECT_TRUE(GridMoves::isStep(Direction::left));
    EXPECT_TRUE(GridMoves::isStep(Direction::right));
    EXPECT_TRUE(GridMoves::isStep(Direction::up));
    EXPECT_TRUE(GridMoves::isStep(Direction::down));
    EXPECT_FALSE(GridMoves::isStep(Direction::first));
    EXPECT_FALSE(GridMoves::isStep(Direction::last));
}

} // namespace
} // namespace vf
