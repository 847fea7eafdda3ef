#pragma once

#include <QString>

#include <optional>
#include <vector>

// Ranks how well a typed query matches a name (command palette, path field, name filters).
namespace vf::Fuzzy {

struct Match {
    int score = 0;
    // Positions of the matched characters (grapheme clusters) of the candidate, ascending.
    std::vector<int> indices;

    friend bool operator==(const Match&, const Match&) = default;
};

// The best-scoring subsequence match of the query's characters in the candidate, ignoring
// case; none when the query is empty, longer than the candidate or does not occur in order.
// Higher scores mean better matches: runs of consecutive characters, word starts, a match at
// the very start and a prefix match count for it; gaps and long candidates count against it.
std::optional<Match> match(const QString& query, const QString& candidate);

} // namespace vf::Fuzzy
