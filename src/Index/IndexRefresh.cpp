/*
 * Turns file system events into re-read requests and combines requests for the same folder.
 * request picks the folder with splitPath and chooses between single names, a listing and a
 * subtree; merge then folds a later request into an earlier one, moving from names to listing to
 * subtree and not back. isExcluded stands apart: it tests a path against a set and touches no
 * request.
 */
#include "Index/IndexRefresh.h"

#include <algorithm>

namespace vf {

IndexRefresh IndexRefresh::files(std::set<std::string> names)
{
    if (names.size() > fileReadLimit)
        return directory(false);
    return IndexRefresh(Files{std::move(names)});
}

IndexRefresh IndexRefresh::directory(bool deep)
{
    return IndexRefresh(Directory{deep});
}

bool IndexRefresh::isDeep() const noexcept
{
    const auto* folder = std::get_if<Directory>(&m_value);
    return folder && folder->deep;
}

const std::set<std::string>* IndexRefresh::names() const noexcept
{
    const auto* files = std::get_if<Files>(&m_value);
    return files ? &files->names : nullptr;
}

void IndexRefresh::merge(const IndexRefresh& other)
{
    // A folder request already takes in single names, so names from the other side are dropped;
    // all that can change here is deep, from false to true.
    if (auto* folder = std::get_if<Directory>(&m_value)) {
        if (const auto* otherFolder = std::get_if<Directory>(&other.m_value))
            folder->deep = folder->deep || otherFolder->deep;
        return;
    }
    if (other.isDirectory()) {
        m_value = other.m_value;
        return;
    }
    auto& mine = std::get<Files>(m_value).names;
    for (const std::string& name : std::get<Files>(other.m_value).names) {
        mine.insert(name);
        // The size is tested after the insert, so duplicates cost nothing: 64 names plus a new one
        // make 65 and become a shallow listing.
        if (mine.size() > fileReadLimit) {
            m_value = Directory{false};
            return;
        }
    }
}

std::pair<std::string, IndexRefresh> IndexRefresh::request(const FSEventsStream::Event& event, std::string_view path,
                                                           const std::vector<std::string>& roots)
{
    using Flag = FSEventsStream::Flag;
    const bool fileOrLink = event.flags & (Flag::itemIsFile | Flag::itemIsSymlink);
    if (event.mustScanSubdirectories()) {
        // A file or link has no subtree to scan, so the deep read goes to its parent.
        if (fileOrLink)
            return {splitPath(path).first, directory(true)};
        return {std::string(path), directory(true)};
    }
    if (fileOrLink) {
        auto [parent, name] = splitPath(path);
        return {std::move(parent), files({std::move(name)})};
    }
    const bool isRoot = std::find(roots.begin(), roots.end(), path) != roots.end();
    // A changed folder is an entry of its parent, so "/a/b" lists "/a". A root is listed itself;
    // the match is by exact text, so the path must be spelled as in roots.
    if ((event.flags & Flag::itemIsDir) && !isRoot)
        return {splitPath(path).first, directory(false)};
    return {std::string(path), directory(false)};
}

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
    // Skips a run of slashes: in "/a//b" the last slash is at 3 and the parent ends at 1, giving
    // "/a".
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
    // The loop below cuts before each slash, so its prefix for the leading one is empty and would
    // not match an excluded "/".
    if (path.size() > 1 && path.front() == '/' && excluded.contains("/"))
        return true;
    // Each proper ancestor is a prefix ending just before a "/".
    for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
        if (excluded.contains(std::string(path.substr(0, at))))
            return true;
    return false;
}

} // namespace vf
