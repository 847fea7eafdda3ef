#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vf {

// The index's rules for absolute paths ("/" separated bytes).
struct IndexRefresh {
    // (parent, last component): "/a//b/" → ("/a", "b"), "/a" → ("/", "a"), "/" → ("/", "/"),
    // "a" → ("", "a").
    static std::pair<std::string, std::string> splitPath(std::string_view path);
    // Whether the path is a member of the set or lies below one (compared as bytes at a "/").
    static bool isExcluded(std::string_view path, const std::set<std::string>& excluded);
};

} // namespace vf
