/*
 * Walks both lists once with a cursor into the old one, which advances on each match, so every
 * unmatched new item counts as inserted.
 */
#include "Views/FileInsertions.h"

namespace vf {

std::optional<std::vector<int>> FileInsertions::plan(const std::vector<std::string>& from, const std::vector<std::string>& to)
{
    if (from.size() > limit || to.size() > limit || to.size() < from.size())
        return std::nullopt;
    std::vector<int> inserted;
    std::size_t old = 0;
    for (std::size_t i = 0; i < to.size(); ++i) {
        if (old < from.size() && from[old] == to[i])
            ++old;
        else
            inserted.push_back(static_cast<int>(i));
    }
    // Unmatched old items rule out pure insertion: from a, b to b, a, c the cursor stops at b.
    if (old != from.size())
        return std::nullopt;
    return inserted;
}

} // namespace vf
