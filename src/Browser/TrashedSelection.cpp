#include "Browser/TrashedSelection.h"

#include <algorithm>

namespace vf::TrashedSelection {

std::optional<URL> next(const std::set<std::string>& trashed, const std::vector<URL>& rows)
{
    if (rows.empty())
        return std::nullopt;
    const auto isTrashed = [&](const URL& row) { return trashed.contains(row.path()); };
    const auto first = std::find_if(rows.begin(), rows.end(), isTrashed);
    if (first == rows.end())
        return std::nullopt;
    std::vector<URL> remaining;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(remaining), [&](const URL& row) { return !isTrashed(row); });
    if (remaining.empty())
        return std::nullopt;
    const auto index = std::size_t(first - rows.begin());
    return index < remaining.size() ? remaining[index] : remaining.back();
}

bool stillTrashed(const std::vector<URL>& selected, const std::set<std::string>& trashed,
                  const std::vector<URL>& listed)
{
    if (!selected.empty())
        return std::all_of(selected.begin(), selected.end(), [&](const URL& url) { return trashed.contains(url.path()); });
    return std::none_of(listed.begin(), listed.end(), [&](const URL& url) { return trashed.contains(url.path()); });
}

} // namespace vf::TrashedSelection
