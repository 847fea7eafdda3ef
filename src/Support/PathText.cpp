/*
 * Splits and joins paths purely as text. Both splitting functions first drop trailing slashes
 * through one helper, so they agree on which name is last.
 */
#include "Support/PathText.h"

namespace vf {

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) noexcept
{
    // Stopping at one byte keeps "//" from shrinking to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

std::string parentOf(std::string_view path)
{
    const std::string_view p = withoutTrailingSlashes(path);
    if (p == "/")
        return std::string(p);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // The second trimming handles doubled slashes: "/a//b" is cut to "/a/" and then to "/a".
    return std::string(withoutTrailingSlashes(p.substr(0, slash == 0 ? 1 : slash)));
}

std::string lastComponent(std::string_view path)
{
    const std::string_view p = withoutTrailingSlashes(path);
    if (p == "/")
        return std::string(p);
    const std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string joined(std::string_view folder, std::string_view name)
{
    // One allocation: walks join a name to every folder they pass.
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    // An empty folder gets no slash, which would turn a relative name into an absolute path.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

} // namespace vf
