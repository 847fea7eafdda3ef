/*
 * Picks what to select once rows have gone to the Trash, and tells whether the selection may still
 * be moved. Paths are first turned into row indexes, and the index arithmetic then works on those
 * alone. An index returned counts in the listing that still holds the trashed rows.
 */
#include "Browser/TrashedSelection.h"

#include <algorithm>

namespace vf::TrashedSelection {

std::optional<std::size_t> nextRow(std::vector<std::size_t> trashedRows, std::size_t rowCount)
{
    // Rows past the end would mislead the walk from the back, which expects the largest trashed
    // row below `rowCount`.
    std::erase_if(trashedRows, [rowCount](std::size_t row) { return row >= rowCount; });
    if (trashedRows.empty())
        return std::nullopt;
    std::ranges::sort(trashedRows);
    // With a duplicate the walk below would stop early: {2, 2, 3} would give 3, itself trashed.
    trashedRows.erase(std::unique(trashedRows.begin(), trashedRows.end()), trashedRows.end());
    // Every row before the first trashed one stays, so the row that takes its place is the first
    // one after it that stays.
    std::size_t row = trashedRows.front();
    // Steps over the first unbroken run: {1, 2, 4} of 6 rows gives 3.
    for (auto it = trashedRows.begin(); it != trashedRows.end() && *it == row; ++it)
        ++row;
    if (row < rowCount)
        return row;
    // The trashed rows ran to the end: the last row that stays.
    auto it = trashedRows.rbegin();
    // With {3, 4} of 5 rows, 4 and 3 are skipped and 2 is returned.
    for (std::size_t last = rowCount; last > 0; --last) {
        if (it != trashedRows.rend() && *it == last - 1) {
            ++it;
            continue;
        }
        return last - 1;
    }
    return std::nullopt;
}

std::optional<URL> next(const std::set<std::string>& trashed, const std::vector<URL>& rows)
{
    std::vector<std::size_t> trashedRows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (trashed.contains(rows[i].path()))
            trashedRows.push_back(i);
    }
    const std::optional<std::size_t> row = nextRow(std::move(trashedRows), rows.size());
    return row ? std::optional<URL>(rows[*row]) : std::nullopt;
}

bool stillTrashed(const std::vector<URL>& selected, const std::set<std::string>& trashed, bool trashedStillListed)
{
    if (!selected.empty())
        return std::all_of(selected.begin(), selected.end(), [&](const URL& url) { return trashed.contains(url.path()); });
    return !trashedStillListed;
}

bool stillTrashed(const std::vector<URL>& selected, const std::set<std::string>& trashed,
                  const std::vector<URL>& listed)
{
    return stillTrashed(selected, trashed,
                        std::any_of(listed.begin(), listed.end(), [&](const URL& url) { return trashed.contains(url.path()); }));
}

} // namespace vf::TrashedSelection
