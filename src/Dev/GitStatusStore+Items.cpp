/*
 * Answers what a file view asks about one item, using only what the store already holds. Each
 * question first places the item: its parent folder leads to a repository, the repository's root
 * to a snapshot, and the rest of the path is looked up in that snapshot. An unknown folder starts
 * a discovery and gives no answer for now; the view has to ask again once the store posts a
 * change.
 */
#include "Dev/GitStatusStore.h"

#include "Support/PathSpelling.h"

namespace vf {

// Cells ask for every visible item while scrolling: a few lookups by text, never the disk.

std::optional<GitStatusStore::Placed> GitStatusStore::locateItem(const URL& item)
{
    if (!item.isFileURL())
        return std::nullopt;
    // The path is tried as it stands first, since that is the cheap and common case. Only
    // spellings that may name the same place in another way pay for a second lookup.
    const std::string path = item.path();
    if (auto placed = locateItem(std::string_view(path)))
        return placed;
    if (path.starts_with("/private/") || path.find("/./") != std::string::npos
        || path.find("/../") != std::string::npos || path.find("//") != std::string::npos) {
        const std::string spelled = PathSpelling::shortSpelling(item);
        // An unchanged spelling would only repeat the lookup that has just failed.
        if (spelled != path)
            return locateItem(std::string_view(spelled));
    }
    return std::nullopt;
}

std::optional<GitStatusStore::Placed> GitStatusStore::locateItem(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // An item directly below the root folder, such as "/a", has its slash at 0; its folder is "/",
    // not the empty text.
    const std::string folder(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    const auto known = m_repositoriesByFolder.find(folder);
    if (known == m_repositoriesByFolder.end()) {
        find(folder, false);
        return std::nullopt;
    }
    if (!known->second.repository)
        return std::nullopt;
    const std::string& root = known->second.repository->rootPath;
    const auto stored = m_snapshots.find(root);
    if (stored == m_snapshots.end())
        return std::nullopt;
    if (path == root)
        return std::nullopt;   // the work tree's own folder shows nothing
    // For the root "/w/repo" the prefix is 8, so "/w/repo/src/a.c" gives "src/a.c", while
    // "/w/repo2" is refused because a '2' stands where the slash must be. The root "/" already
    // ends in its slash and counts as 1.
    const std::size_t prefix = root == "/" ? 1 : root.size() + 1;
    if (path.size() <= prefix || !path.starts_with(root) || path[prefix - 1] != '/')
        return std::nullopt;
    // The snapshot is pointed to, not copied: use it at once, before a finished run overwrites it.
    return Placed {&stored->second, std::string(path.substr(prefix))};
}

std::optional<GitFileState> GitStatusStore::state(const URL& item, bool isDirectory)
{
    const auto placed = locateItem(item);
    if (!placed)
        return std::nullopt;
    return placed->snapshot->state(placed->relativePath, isDirectory);
}

const GitPathStatus* GitStatusStore::pathStatus(const URL& item)
{
    const auto placed = locateItem(item);
    return placed ? placed->snapshot->status(placed->relativePath) : nullptr;
}

bool GitStatusStore::isIgnored(const URL& item)
{
    // Listed itself, or below an ignored folder.
    const auto placed = locateItem(item);
    return placed && placed->snapshot->isIgnored(placed->relativePath);
}

std::optional<GitBadge> GitStatusStore::badge(const URL& item, bool isDirectory)
{
    const auto placed = locateItem(item);
    if (!placed)
        return std::nullopt;
    // None for clean and ignored items.
    return GitBadge::make(*placed->snapshot, placed->relativePath, isDirectory);
}

} // namespace vf
