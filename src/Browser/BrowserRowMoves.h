#pragma once

#include "Browser/FileNode.h"

#include <optional>
#include <vector>

// Turns the old and the new order of the same rows into a short list of single-row moves, so a
// list view can animate a reorder instead of reloading.
namespace vf::BrowserRowMoves {

// More moves than this are not animated.
inline constexpr std::size_t kMaxMoves = 64;

struct Move {
    int from = 0;   // take the row out here (always after `to`)...
    int to = 0;     // ...and insert it here, in the order left by the moves before
    friend bool operator==(const Move&, const Move&) = default;
};

// The moves in order, empty for equal orders; none when the arrays do not hold the same nodes
// once each, or when more than 64 moves are needed.
std::optional<std::vector<Move>> plan(const FileNodes& from, const FileNodes& to);

} // namespace vf::BrowserRowMoves
