// Watching folders one by one as the caller's catch-up reads them (FileEventStream's
// watchBeforeReading), and ending that mode.
#include "Platform/FileEventStream+Impl.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcFileEvents)

namespace vf {

namespace {

// What a catch-up thread last saw recorded at each depth: the folder's path, watch and epoch. A
// thread goes down the folders it read itself, so a folder's parent is nearly always the one it
// recorded last a level up, and the parent's path need not be checked name by name under the
// tree lock, where every reading thread waits its turn.
struct Seen {
    std::uint64_t epoch = 0;
    std::int64_t wd = -1;
    std::string path;
};
thread_local std::vector<Seen> t_seen;
std::atomic<std::uint64_t> g_alongEpochs{0};

// The slashes of a path, eight bytes at a time: byte by byte it cost about a thousand
// instructions a folder.
std::size_t depthOf(std::string_view path)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 8 <= path.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, path.data() + at, 8);
        word ^= ones * '/';
        // A byte's top bit set exactly where the byte is zero, with no carry between bytes.
        const std::uint64_t zero = ~(((word & low7) + low7) | word | low7);
        // One per such byte, summed into the top byte (no popcount instruction is assumed).
        count += static_cast<std::size_t>(((zero >> 7) * ones) >> 56);
    }
    return count + static_cast<std::size_t>(std::count(path.begin() + static_cast<std::ptrdiff_t>(at), path.end(), '/'));
}

const Seen* seenAt(std::string_view path, std::size_t depth)
{
    if (depth >= t_seen.size() || t_seen[depth].epoch == 0 || t_seen[depth].path != path)
        return nullptr;
    return &t_seen[depth];
}

void remember(std::string_view path, std::size_t depth, std::int64_t wd, std::uint64_t epoch)
{
    if (t_seen.size() <= depth)
        t_seen.resize(depth + 1);
    Seen& seen = t_seen[depth];
    seen.epoch = epoch;
    seen.wd = wd;
    seen.path.assign(path);
}

} // namespace

void FileEventStream::Impl::forgetAlongPathsLocked()
{
    m_alongPaths.clear();
    m_alongEpoch = ++g_alongEpochs;
}

std::optional<FileEventStream::Impl::Pending> FileEventStream::Impl::unwatchedChildLocked(std::string_view path) const
{
    // Roots may nest: the innermost one holds the folder.
    const Node* at = nullptr;
    Watch atWd = -1;
    std::size_t rootLength = 0;
    for (const Watch wd : m_rootWds) {
        const auto node = m_nodes.find(wd);
        if (node == m_nodes.end())
            continue;
        const std::string& root = node->second.name;
        const bool below = root == "/" ? path.size() > 1 && path.front() == '/'
                                       : path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
        if (below && (!at || root.size() > rootLength)) {
            at = &node->second;
            atWd = wd;
            rootLength = root.size();
        }
    }
    if (!at)
        return std::nullopt;
    std::string_view rest = path.substr(rootLength == 1 ? 1 : rootLength + 1);
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        const auto child = at->children.find(rest.substr(0, slash));
        if (child == at->children.end())
            return std::nullopt;
        const auto node = m_nodes.find(child->second);
        if (node == m_nodes.end())
            return std::nullopt;
        at = &node->second;
        atWd = child->second;
        rest.remove_prefix(slash + 1);
    }
    if (rest.empty() || at->children.contains(rest))
        return std::nullopt;
    return Pending{atWd, std::string(rest), std::string(path)};
}

void FileEventStream::Impl::watchAlong(std::string_view path, int folder)
{
    if (!m_alongReads.load(std::memory_order_acquire))
        return;
    // The rules were copied when this mode began: no lock is needed to honour them.
    if (m_alongMountPoints.contains(path) || isBelowOrAt(path, m_alongExcluded))
        return;
    if (m_exhausted.load() || m_watches.load() >= m_budget) {
        std::optional<Pending> folder;
        {
            std::lock_guard lock(m_treeMutex);
            folder = alongChildLocked(path);
        }
        if (folder)
            watchFolder(*folder);   // remembered for the sweep
        return;
    }
    // The catch-up's threads add their watches side by side, each thread to an instance of its
    // own where there are enough, and take the tree lock once each, after the kernel's work.
    // Events the new watch reports before it is recorded are dropped: they happened before the
    // caller's read, which sees them.
    static std::atomic<std::size_t> threads = 0;
    thread_local const std::size_t slot = threads++;
    const std::size_t instance = slot % (m_alongFds.size() + 1);
    const std::string own(path);
    // Through the open folder from a working directory of the thread's own: resolving the whole
    // path again was about half of what the kernel spent on each watch. By path where the
    // thread cannot have a directory of its own.
    thread_local const bool ownDirectory = folder >= 0 && ::unshare(CLONE_FS) == 0;
    const bool throughFolder = folder >= 0 && ownDirectory && ::fchdir(folder) == 0;
    const int descriptor = ::inotify_add_watch(descriptorFor(instance), throughFolder ? "." : own.c_str(), kWatchMask);
    const int error = errno;
    const Watch wd = descriptor >= 0 ? watchOf(instance, descriptor) : -1;
    // What the record needs is allocated before the lock is taken, which then only links it in.
    std::optional<AlongRecord> record;
    if (wd >= 0)
        record = AlongRecord::make(path, wd);
    // Counted once: counting slashes byte by byte at each of three lookups was most of what
    // this bookkeeping cost outside the kernel.
    const std::size_t depth = depthOf(path);
    if (record && depth > 0)
        if (const Seen* parent = seenAt(record->parentPath, depth - 1)) {
            record->knownParent = parent->wd;
            record->knownEpoch = parent->epoch;
        }
    std::uint64_t epoch = 0;
    bool below = false;   // recorded below the parent as the record names it
    {
        std::lock_guard lock(m_treeMutex);
        if (wd >= 0 && m_ignoredBeforeRecorded.erase(wd))
            return;
        if (record && recordAlongLocked(*record)) {
            epoch = m_alongEpoch;
            below = true;
        } else {
            std::optional<Pending> folder = alongChildLocked(path);
            if (!folder || !m_nodes.contains(folder->parent)) {
                // Watched already, a root, or its parent is not watched (any more): a watch made
                // here for nothing goes again.
                if (wd >= 0 && !m_nodes.contains(wd))
                    removeWatch(wd);
                return;
            }
            errno = error;
            if (recordWatchLocked(*folder, descriptor, instance) < 0)
                return;
            m_alongPaths.emplace(std::hash<std::string_view>{}(folder->path), wd);
            epoch = m_alongEpoch;
        }
    }
    if (below && depth > 0)
        remember(record->parentPath, depth - 1, record->knownParent, epoch);
    remember(path, depth, wd, epoch);
}

std::optional<FileEventStream::Impl::AlongRecord> FileEventStream::Impl::AlongRecord::make(std::string_view path,
                                                                                         Watch wd)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size())
        return std::nullopt;
    AlongRecord record;
    record.parentPath = path.substr(0, slash);
    record.name = path.substr(slash + 1);
    // The entries are made in containers of the thread's own that keep their buckets once
    // emptied: fresh ones allocated and freed a bucket array each, twice per folder.
    thread_local std::unordered_map<Watch, Node> nodes;
    thread_local std::unordered_map<std::size_t, Watch> paths;
    nodes.clear();
    paths.clear();
    nodes[wd].name = record.name;
    record.node = nodes.extract(wd);
    std::map<std::string, Watch, std::less<>> children;
    children.emplace(record.name, wd);
    record.child = children.extract(children.begin());
    paths.emplace(std::hash<std::string_view>{}(path), wd);
    record.path = paths.extract(paths.begin());
    return record;
}

bool FileEventStream::Impl::recordAlongLocked(AlongRecord& record)
{
    const Watch wd = record.node.key();
    // A parent this thread saw recorded in this epoch still has that path: nothing moved or went
    // away since. Any other is found by the hash of its path, which must then match name by name.
    const bool known = record.knownParent >= 0 && record.knownEpoch != 0 && record.knownEpoch == m_alongEpoch;
    Watch parentWd = record.knownParent;
    if (!known) {
        const auto parent = m_alongPaths.find(std::hash<std::string_view>{}(record.parentPath));
        parentWd = parent == m_alongPaths.end() ? -1 : parent->second;
    }
    const auto node = parentWd < 0 ? m_nodes.end() : m_nodes.find(parentWd);
    // Only the plain case: a new watch below a folder watched along the catch-up.
    if (node == m_nodes.end() || node->second.parent < 0 || m_nodes.contains(wd)
        || node->second.children.contains(record.name) || (!known && !hasPathLocked(parentWd, record.parentPath)))
        return false;
    record.knownParent = parentWd;
    record.node.mapped().parent = parentWd;
    node->second.children.insert(std::move(record.child));
    m_nodes.insert(std::move(record.node));
    ++m_watches;
    m_alongPaths.insert(std::move(record.path));
    return true;
}

bool FileEventStream::Impl::hasPathLocked(Watch wd, std::string_view path) const
{
    // Name by name from the folder up to its root, whose node holds the root's whole path.
    for (auto node = m_nodes.find(wd); node != m_nodes.end(); node = m_nodes.find(node->second.parent)) {
        const std::string& name = node->second.name;
        if (node->second.parent < 0)
            return path == name;
        if (path.size() <= name.size() || !path.ends_with(name) || path[path.size() - name.size() - 1] != '/')
            return false;
        path.remove_suffix(name.size() + 1);
        if (path.empty())
            path = "/";   // right below the root "/"
    }
    return false;
}

std::optional<FileEventStream::Impl::Pending> FileEventStream::Impl::alongChildLocked(std::string_view path) const
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size())
        return unwatchedChildLocked(path);
    const std::string_view parentPath = path.substr(0, slash);
    const auto parent = m_alongPaths.find(std::hash<std::string_view>{}(parentPath));
    const auto node = parent == m_alongPaths.end() ? m_nodes.end() : m_nodes.find(parent->second);
    // Keyed by hash: the watched folder's whole path must match, or another path shares it.
    if (node == m_nodes.end() || node->second.parent < 0 || !hasPathLocked(parent->second, parentPath))
        return unwatchedChildLocked(path);
    const std::string_view name = path.substr(slash + 1);
    if (node->second.children.contains(name))
        return std::nullopt;
    return Pending{parent->second, std::string(name), std::string(path)};
}

void FileEventStream::Impl::endAlong(bool everyFolderRead)
{
    if (!m_alongReads.exchange(false))
        return;
    {
        std::lock_guard lock(m_treeMutex);
        m_ignoredBeforeRecorded.clear();
        m_alongPaths = {};
        forgetAlongPathsLocked();
    }
    if (!everyFolderRead) {
        // The rest is walked as at a plain start; what already has its watch keeps it.
        WalkRules rules;
        std::vector<std::pair<Pending, Watch>> roots;
        {
            std::lock_guard lock(m_treeMutex);
            rules.isNoise = m_isNoise;
            rules.mountPoints = m_mountPoints;
            for (const Watch wd : m_rootWds)
                if (const auto node = m_nodes.find(wd); node != m_nodes.end())
                    roots.emplace_back(Pending{-1, node->second.name, node->second.name}, wd);
        }
        std::vector<Pending> below;
        for (const auto& [root, wd] : roots)
            listSubfolders(root, wd, rules, below);
        watchTrees(std::move(below), true);
    }
    std::lock_guard lock(m_treeMutex);
    qCInfo(lcFileEvents).noquote() << QString("folders watched along the catch-up: %1, left for the sweep: %2")
                                          .arg(m_watches.load())
                                          .arg(m_unwatched.size());
}

} // namespace vf
