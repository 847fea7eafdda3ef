/*
 * Works purely on path text to map between paths inside a container or server and URLs in its
 * local copy. normalized is the base of the rest: url appends its components to the top, and
 * copyLinkTarget compares two of its results to write a relative link. containerPath goes the
 * other way, from a copy URL to the path inside.
 */
#include "Containers/ContainerCopies.h"

namespace vf::ContainerCopies {

bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    return name.size() <= 255;
}

bool isContainerName(std::string_view name)
{
    return isSafeName(name) && !name.starts_with('.') && name.size() <= 128;
}

std::vector<std::string> normalized(std::string_view path, const std::vector<std::string>& base)
{
    // With base {x, y}, "../a//./b" drops y and gives {x, a, b}; an empty path gives the base
    // itself.
    std::vector<std::string> parts = path.starts_with('/') ? std::vector<std::string>() : base;
    std::size_t start = 0;
    // The bound includes path.size(), so a trailing slash yields one last empty piece, which is
    // dropped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.emplace_back(piece);
        }
        start = end + 1;
    }
    return parts;
}

URL url(std::string_view containerPath, const URL& top)
{
    URL result = top;
    for (const std::string& part : normalized(containerPath))
        result = result.appendingPathComponent(part, false);
    return result;
}

std::optional<std::string> containerPath(const URL& url, const URL& top)
{
    if (!url.isFileURL() || !top.isFileURL())
        return std::nullopt;
    const std::string path = url.lexicallyStandardized().path();
    const std::string base = top.lexicallyStandardized().path();
    if (path == base)
        return std::string("/");
    // The closing slash keeps a sibling out: "/c/web2" is not below "/c/web". A base of "/"
    // already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (!path.starts_with(prefix))
        return std::nullopt;
    return "/" + path.substr(prefix.size());
}

std::optional<std::string> copyLinkTarget(std::string_view target, std::string_view linkPath)
{
    if (target.empty() || target.find('\0') != std::string_view::npos || target.size() > 4096)
        return std::nullopt;
    // The last component is the link's own name; what remains is the folder its target is relative
    // to.
    std::vector<std::string> folder = normalized(linkPath);
    if (!folder.empty())
        folder.pop_back();
    const std::vector<std::string> resolved = normalized(target, folder);
    std::size_t common = 0;
    while (common < folder.size() && common < resolved.size() && folder[common] == resolved[common])
        ++common;
    std::string result;
    const auto add = [&result](std::string_view part) {
        if (!result.empty())
            result += '/';
        result += part;
    };
    // One ".." for each folder level not shared, so never more than the link's depth. A link at
    // "/usr/lib/a/link" to "/usr/share/x" shares "usr" and becomes "../../share/x".
    for (std::size_t i = common; i < folder.size(); ++i)
        add("..");
    for (std::size_t i = common; i < resolved.size(); ++i)
        add(resolved[i]);
    // Nothing is left when the target is the link's own folder, and a link can't have an empty
    // target.
    return result.empty() ? std::string(".") : result;
}

} // namespace vf::ContainerCopies
