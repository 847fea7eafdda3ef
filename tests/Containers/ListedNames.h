#pragma once

#include "Containers/ListedEntry.h"
#include "Platform/LosslessText.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vf::test {

// The names of a listing as their bytes, in the listing's order.
inline std::vector<std::string> namesOf(const std::vector<ListedEntry>& entries)
{
    std::vector<std::string> names;
    for (const ListedEntry& entry : entries)
        names.push_back(bytesOfLossless(entry.name));
    return names;
}

// The entry of that name; a missing one throws, so the test fails there rather than reading past the end.
inline const ListedEntry& named(const std::vector<ListedEntry>& entries, const std::string& name)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const ListedEntry& e) { return bytesOfLossless(e.name) == name; });
    if (found == entries.end())
        throw std::runtime_error("not listed: " + name);
    return *found;
}

} // namespace vf::test
