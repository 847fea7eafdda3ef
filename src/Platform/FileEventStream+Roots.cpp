// Roots added to and removed from a running FileEventStream, and folders whose exclusion
// changed while it runs.
#include "Platform/FileEventStream+Impl.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace vf {

namespace {

// Drops trailing slashes so that a root has one spelling to compare by: "/a/b//" becomes "/a/b".
// An empty path, or one of slashes alone, has no other character and becomes "/".
std::string trimmed(const std::string& path)
{
    const auto last = path.find_last_not_of('/');
    return last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
}

// The character after the top has to be a slash, so "/a/b/c" lies below "/a/b" but "/a/bc" does
// not. The top "/" ends in its slash already and gets a case of its own, which accepts any
// absolute path.
bool isAtOrBelow(std::string_view path, std::string_view top)
{
    if (path == top || top == "/")
        return path.starts_with('/');
    return path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/';
}

} // namespace

// Picks the deepest root that holds the path, then follows the remaining names through the
// children maps. With the roots "/a" and "/a/b", the path "/a/b/c" starts at "/a/b" and looks up
// "c".
FileEventStream::Impl::Watch FileEventStream::Impl::watchAtLocked(std::string_view path) const
{
    Watch at = -1;
    std::size_t rootLength = 0;
    for (const Watch wd : m_rootWds) {
        const auto node = m_nodes.find(wd);
        if (node == m_nodes.end())
            continue;
        const std::string& root = node->second.name;
        if (isAtOrBelow(path, root) && (at < 0 || root.size() > rootLength)) {
            at = wd;
            rootLength = root.size();
        }
    }
    if (at < 0 || path.size() == rootLength)
        return at;
    // Skips the root and the slash after it. The root "/" is itself that slash, so there one
    // character goes.
    std::string_view rest = path.substr(rootLength == 1 ? 1 : rootLength + 1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const auto node = m_nodes.find(at);
        if (node == m_nodes.end())
            return -1;
        const auto child = node->second.children.find(rest.substr(0, slash));
        if (child == node->second.children.end())
            return -1;
        at = child->second;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return at;
}

// Watches the root on the calling thread, so the result is known at once, and leaves the walk
// below it to the helper thread. False when no stream runs, the watch cannot be added, or the
// folder is a root already.
bool FileEventStream::Impl::addRoot(const std::string& path)
{
    if (m_fd < 0)
        return false;
    const std::string root = trimmed(path);
    const Watch wd = watchFolder(Pending{-1, root, root});
    if (wd < 0)
        return false;
    {
        std::lock_guard lock(m_treeMutex);
        m_roots.push_back(root);
    }
    std::lock_guard lock(m_helperMutex);
    m_requests.push_back(Request{true, root, wd});
    m_helperWake.notify_one();
    return true;
}

void FileEventStream::Impl::removeRoot(const std::string& path)
{
    const std::string root = trimmed(path);
    std::optional<Pending> again;
    {
        std::lock_guard lock(m_treeMutex);
        const auto listed = std::find(m_roots.begin(), m_roots.end(), root);
        if (listed == m_roots.end())
            return;
        m_roots.erase(listed);
        if (std::find(m_roots.begin(), m_roots.end(), root) != m_roots.end())
            return;   // given twice, still wanted once
        const auto own = std::find_if(m_rootWds.begin(), m_rootWds.end(), [&](Watch wd) {
            const auto node = m_nodes.find(wd);
            return node != m_nodes.end() && node->second.name == root;
        });
        // The watches below go with the root's own. A root nested inside it is not among its
        // children and stays.
        if (own != m_rootWds.end())
            dropSubtree(*own, true);
        // Watches were given back: a later folder may fit again.
        m_exhausted = false;
        // Inside another root's tree, it is watched again as part of that tree.
        again = unwatchedChildLocked(root);
    }
    if (again) {
        // The tree lock is released by now: helperLoop takes it while holding this mutex, so
        // nesting the two the other way round could deadlock.
        std::lock_guard lock(m_helperMutex);
        m_newFolders.push_back(std::move(*again));
        m_helperWake.notify_one();
    }
}

// Drops the folder's watch and those below it, which makes room in the budget. A root is left
// alone here, since removeRoot also has to update the list of roots.
void FileEventStream::Impl::unwatchFolder(std::string_view path)
{
    std::lock_guard lock(m_treeMutex);
    const Watch wd = watchAtLocked(path);
    if (wd < 0 || m_rootWds.contains(wd))
        return;
    dropSubtree(wd, true);
    m_exhausted = false;
}

void FileEventStream::Impl::watchAgain(std::string_view path)
{
    std::lock_guard lock(m_helperMutex);
    m_requests.push_back(Request{false, std::string(path), -1});
    m_helperWake.notify_one();
}

void FileEventStream::Impl::runRequest(const Request& request)
{
    if (request.isRoot) {
        WalkRules rules;
        {
            std::lock_guard lock(m_treeMutex);
            const auto node = m_nodes.find(request.wd);
            if (node == m_nodes.end() || !m_rootWds.contains(request.wd) || node->second.name != request.path)
                return;   // removed meanwhile
            rules = walkRulesLocked();
        }
        // The root got its watch in addRoot, so the walk begins with its subfolders.
        std::vector<Pending> below;
        listSubfolders(Pending{-1, request.path, request.path}, request.wd, rules, below);
        watchTrees(std::move(below), true);
        // Posted after the walk, so the receiver scans the tree once its watches are in place.
        post(request.path, Flag::mustScanSubDirs);
        wake();
        return;
    }
    std::optional<Pending> folder;
    {
        std::lock_guard lock(m_treeMutex);
        folder = unwatchedChildLocked(request.path);
        if (folder)
            folder->order = (m_isNoise && m_isNoise(folder->path, folder->name)) ? 2 : folder->name.front() == '.' ? 1 : 0;
    }
    // Nothing was added when the folder is still excluded or the budget is used up; then no scan
    // is asked for.
    if (!folder || watchTrees({*folder}) == 0)
        return;
    post(request.path, Flag::itemIsDir | Flag::mustScanSubDirs);
    wake();
}

// --- The public face -------------------------------------------------------------------------

void FileEventStream::setExcludedWhen(std::function<bool(std::string_view path)> isExcluded)
{
    // watchFolder calls this with the tree lock held, so it must not call back into methods that
    // take that lock. Roots are not put to it.
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_isExcludedWhen = std::move(isExcluded);
}

void FileEventStream::setThreadNames(std::string reader, std::string walker)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_readerName = std::move(reader);
    m_impl->m_walkerName = std::move(walker);
}

// Zero or less means no limit beyond watchBudget(). Like the thread names, it is taken up by the
// next start.
void FileEventStream::setWatchLimit(std::int64_t limit)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_watchLimit = std::max<std::int64_t>(0, limit);
}

void FileEventStream::setHoldsWholeLatency(bool holds)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_holdsWholeLatency = holds;
}

bool FileEventStream::addRoot(const std::string& path)
{
    return m_impl->addRoot(path);
}

void FileEventStream::removeRoot(const std::string& path)
{
    m_impl->removeRoot(path);
}

void FileEventStream::unwatchFolder(std::string_view path)
{
    m_impl->unwatchFolder(path);
}

void FileEventStream::watchFolderAgain(std::string_view path)
{
    m_impl->watchAgain(path);
}

// Builds the path of each watched folder under the tree lock, so the cost grows with the tree. The
// folder must be given without a trailing slash, unless it is "/".
std::size_t FileEventStream::watchCount(std::string_view below) const
{
    std::lock_guard lock(m_impl->m_treeMutex);
    std::size_t count = 0;
    for (const auto& [wd, node] : m_impl->m_nodes)
        if (isAtOrBelow(m_impl->pathOf(wd), below))
            ++count;
    return count;
}

} // namespace vf
