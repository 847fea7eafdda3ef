#include "Index/IndexRefresh.h"

namespace vf {

std::pair<std::string, std::string> IndexRefresh::splitPath(std::string_view path)
{
    if (path.empty())
        return {};
    const auto last = path.find_last_not_of('/');
    if (last == std::string_view::npos)
        return {"/", "/"};
    const std::string_view trimmed = path.substr(0, last + 1);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(), std::string(trimmed)};
    const std::string_view name = trimmed.substr(slash + 1);
    const auto parentEnd = trimmed.find_last_not_of('/', slash);
    if (parentEnd == std::string_view::npos)
        return {"/", std::string(name)};
    return {std::string(trimmed.substr(0, parentEnd + 1)), std::string(name)};
}

bool IndexRefresh::isExcluded(std::string_view path, const std::set<std::string>& excluded)
{
    if (excluded.empty())
        return false;
    if (excluded.contains(std::string(path)))
        return true;
    if (path.size() > 1 && path.front() == '/' && excluded.contains("/"))
        return true;
    // Each proper ancestor is a prefix ending just before a "/".
    for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
        if (excluded.contains(std::string(path.substr(0, at))))
            return true;
    return false;
}

} // namespace vf
