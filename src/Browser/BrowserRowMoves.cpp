/*
 * Plans a reorder by replaying it on a working copy: positions are settled from the top, and each
 * wrong one is filled by pulling its row up from below. For A B C to C B A the moves are {2, 0},
 * giving C A B, then {2, 1}.
 */
#include "Browser/BrowserRowMoves.h"

#include <algorithm>
#include <unordered_set>

namespace vf::BrowserRowMoves {

std::optional<std::vector<Move>> plan(const FileNodes& from, const FileNodes& to)
{
    if (from.size() != to.size())
        return std::nullopt;
    std::unordered_set<const FileNode*> oldSet;
    for (const auto& node : from)
        oldSet.insert(node.get());
    // A repeated node shrinks the set, so equal sizes prove that each node occurs once.
    if (oldSet.size() != from.size())
        return std::nullopt;
    std::unordered_set<const FileNode*> newSet;
    for (const auto& node : to) {
        if (!oldSet.contains(node.get()))
            return std::nullopt;
        newSet.insert(node.get());
    }
    if (newSet.size() != to.size())
        return std::nullopt;

    std::vector<const FileNode*> working;
    working.reserve(from.size());
    for (const auto& node : from)
        working.push_back(node.get());
    std::vector<Move> moves;
    for (std::size_t j = 0; j < to.size(); ++j) {
        if (working[j] == to[j].get())
            continue;
        // Checked only when another move is needed, so exactly 64 still pass. Sending the first of
        // 66 rows to the end takes 65 moves and gives none.
        if (moves.size() == kMaxMoves)
            return std::nullopt;
        // Rows before j are already settled and row j is wrong, so the wanted node lies further
        // down; the set checks above guarantee it is found.
        auto found = std::find(working.begin() + std::ptrdiff_t(j) + 1, working.end(), to[j].get());
        const std::size_t k = std::size_t(found - working.begin());
        moves.push_back(Move {int(k), int(j)});
        const FileNode* node = working[k];
        working.erase(working.begin() + std::ptrdiff_t(k));
        working.insert(working.begin() + std::ptrdiff_t(j), node);
    }
    return moves;
}

} // namespace vf::BrowserRowMoves
