#pragma once

#include <optional>

namespace vf {

// Keyboard moves through items laid out row by row: the icon grid, the gallery's strip (one item
// to a column) and the preview grid all move through this one rule.
namespace GridMoves {

enum class Direction { left, right, up, down, first, last };

// The move of an arrow key, Home or End; none for any other key.
std::optional<Direction> direction(int key);
// Whether the move is one of the arrows' (Home and End are not).
bool isStep(Direction direction);

// The item a move from `current` lands on among `count` items, `columns` to a row; none when there
// are no items. With no current item the backward moves land on the last item and the others on
// the first. Up from the first row and down from the last stay; down into the empty part of a
// short last row lands on the last item.
std::optional<int> target(Direction direction, int columns, int count, std::optional<int> current);

} // namespace GridMoves
} // namespace vf
