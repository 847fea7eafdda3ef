#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vf {

// Row insertions that turn one list of items into another, so a view can insert rows in place
// instead of reloading.
class FileInsertions {
public:
    static constexpr std::size_t limit = 8192;

    // The indexes in `to` of the inserted items, ascending; none when the change is not
    // insertions only (an item removed or moved) or either list exceeds the limit.
    static std::optional<std::vector<int>> plan(const std::vector<std::string>& from, const std::vector<std::string>& to);
};

} // namespace vf
