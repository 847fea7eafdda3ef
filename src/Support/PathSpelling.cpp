/*
 * Converts paths between a short spelling and one carrying privatePrefix, by comparing text with a
 * list of roots. The overloads without a list pass systemRoots(), which is empty here, so they
 * leave the path as given, apart from the folding in the URL overload.
 */
#include "Support/PathSpelling.h"

namespace vf::PathSpelling {

namespace {

// Equal to the folder, or inside it ("/variable" is not under "/var").
bool isUnder(std::string_view path, std::string_view folder) noexcept
{
    // The size test comes first, so the index is read only when the path is longer than the
    // folder.
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

std::span<const std::string_view> systemRoots() noexcept
{
    return {};
}

std::string shortSpelling(std::string_view path)
{
    return shortSpelling(path, systemRoots());
}

std::string shortSpelling(std::string_view path, std::span<const std::string_view> roots)
{
    for (const std::string_view root : roots) {
        const std::string spelled = std::string(privatePrefix) + std::string(root);
        if (isUnder(path, spelled))
            return std::string(path.substr(privatePrefix.size()));
    }
    return std::string(path);
}

std::string shortSpelling(const URL& url)
{
    return shortSpelling(URL::lexicalPath(url.path()));
}

std::string system(std::string_view path)
{
    return system(path, systemRoots());
}

std::string system(std::string_view path, std::span<const std::string_view> roots)
{
    for (const std::string_view root : roots) {
        // With root "/var", a path already spelled "/private/var/log" is not under it, so the
        // prefix is not added twice.
        if (isUnder(path, root))
            return std::string(privatePrefix) + std::string(path);
    }
    return std::string(path);
}

} // namespace vf::PathSpelling
