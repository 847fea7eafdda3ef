#pragma once

#include <string_view>

namespace vf::CopyPaths {

// Whether a local path lies at or below another: equal, or beginning with it and "/" ("/"
// covers every absolute path). A sibling whose name merely begins the same way is not below.
inline bool isAtOrBelow(std::string_view path, std::string_view base)
{
    if (base == "/")
        return path.starts_with('/');
    return path == base || (path.starts_with(base) && path.size() > base.size() && path[base.size()] == '/');
}

} // namespace vf::CopyPaths
