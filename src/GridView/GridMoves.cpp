/*
 * Turns keys into moves and moves into item numbers by plain arithmetic on the index, keeping no
 * state. The result lies within the items whenever there are any.
 */
#include "GridView/GridMoves.h"

#include <Qt>

#include <algorithm>

namespace vf::GridMoves {

std::optional<Direction> direction(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return Direction::left;
    case Qt::Key_Right:
        return Direction::right;
    case Qt::Key_Up:
        return Direction::up;
    case Qt::Key_Down:
        return Direction::down;
    case Qt::Key_Home:
        return Direction::first;
    case Qt::Key_End:
        return Direction::last;
    default:
        return std::nullopt;
    }
}

bool isStep(Direction direction)
{
    return direction != Direction::first && direction != Direction::last;
}

std::optional<int> target(Direction direction, int columns, int count, std::optional<int> current)
{
    if (count <= 0)
        return std::nullopt;
    const int last = count - 1;
    if (!current)
        return direction == Direction::left || direction == Direction::up || direction == Direction::last ? last : 0;
    // At least one column, so the divisions below never divide by zero.
    const int perRow = std::max(1, columns);
    // A current item past the end counts as the last one.
    const int c = std::clamp(*current, 0, last);
    switch (direction) {
    case Direction::left:
        return std::max(c - 1, 0);
    case Direction::right:
        return std::min(c + 1, last);
    case Direction::up:
        return c - perRow < 0 ? c : c - perRow;
    // With 3 columns and 8 items, down from 5 gives 7, as 8 is past the end and a further row
    // exists; from 6 it stays.
    case Direction::down:
        // Below the last full row the column may be empty: the last item is the one below.
        return c + perRow <= last ? c + perRow : (c / perRow < last / perRow ? last : c);
    case Direction::first:
        return 0;
    case Direction::last:
        return last;
    }
    return c;
}

} // namespace vf::GridMoves
