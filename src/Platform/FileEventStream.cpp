/*
 * Turns inotify events from whole folder trees into batches of path events with rising IDs. A
 * start watches the roots and, unless a catch-up is to do it, the folders below them, then runs
 * two threads. The reader polls the inotify instances, passes events through handle() to post()
 * and gives the batch to the handler when its timing is due; the helper watches folders that
 * appear later. The tree of watched folders is shared by both threads and the public calls under
 * m_treeMutex, the batch has its own mutex, and stop() joins the threads before it clears either.
 */
#include "Platform/FileEventStream+Impl.h"

#include "Platform/ThreadNames.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFileEvents, "vellfiles.fsevents")

namespace vf {

namespace {

// A rename out of the watched area shows as a from without its to.
constexpr auto kLoneMoveWait = std::chrono::milliseconds(10);

// The highest ID given out or skipped to, shared by all streams of the process.
std::atomic<std::uint64_t> g_lastEventID{0};
// The first ID that counts as this process's own, 0 while there is none. start() compares `since`
// with it to decide on a catch-up.
std::atomic<std::uint64_t> g_firstEventID{0};

// The wall clock in nanoseconds, or one past the last ID when the clock stood still or was set
// back: after 500, a clock at 480 gives 501. IDs therefore rise strictly within the process,
// whichever thread asks.
std::uint64_t nextEventID()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t wall = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull
        + static_cast<std::uint64_t>(now.tv_nsec);
    std::uint64_t last = g_lastEventID.load();
    std::uint64_t next;
    // A failed exchange loads the current value into `last`, so the next round counts on from what
    // another thread has just taken.
    do {
        next = std::max(wall, last + 1);
    } while (!g_lastEventID.compare_exchange_weak(last, next));
    // Takes effect while no first ID is set; later calls find a value other than 0 and leave it.
    std::uint64_t none = 0;
    g_firstEventID.compare_exchange_strong(none, next);
    return next;
}

// Must spell roots as trimmed() does for removeRoot, which finds them by comparing strings.
std::string trimmedRoot(const std::string& path)
{
    const auto last = path.find_last_not_of('/');
    return last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
}

std::string joined(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// 0 stands for no usable limit: the file is missing, unreadable, holds no number, or holds one
// that is not positive.
std::int64_t readLimit(const char* file)
{
    std::ifstream in(file);
    std::int64_t value = 0;
    return (in >> value) && value > 0 ? value : 0;
}

} // namespace

// Tries the tops one by one instead of looking at the nearest in the set's order: for "/a/c" that
// neighbour may be "/a b", which sorts after "/a" although "/a" is the one that holds the path.
bool FileEventStream::Impl::isBelowOrAt(std::string_view path, const std::set<std::string>& tops)
{
    for (const std::string& top : tops) {
        if (path == top || top == "/")
            return true;
        if (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/')
            return true;
    }
    return false;
}

std::pair<std::string, std::string> FileEventStream::Impl::takeRunSettings(double latency)
{
    std::lock_guard lock(m_treeMutex);
    // Zero, negative and NaN latencies keep the present timing; NaN is the value that differs from
    // itself. A latency of 0.5 becomes 500,000,000 nanoseconds.
    if (latency > 0 && latency == latency) {
        const std::chrono::nanoseconds held(static_cast<std::int64_t>(latency * 1e9));
        m_timing = EventBatchTiming(held, m_holdsWholeLatency ? held : EventBatchTiming::defaultQuietGap);
    }
    // The caller's limit can lower the budget but not raise it: with 4096 from watchBudget(), a
    // limit of 1000 gives 1000 and one of 9000 gives 4096.
    m_budget = m_watchLimit > 0 ? std::min(m_watchLimit, watchBudget()) : watchBudget();
    return {m_readerName, m_walkerName};
}

bool FileEventStream::Impl::start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since,
                                  double latency, Handler handler)
{
    // Ends a run still going and empties the tree, the batch and the queues, so a start finds no
    // state of the run before. It also sets m_stopping, which therefore has to be cleared after
    // it.
    stop();
    m_stopping = false;
    // Non-blocking, because drain() reads until nothing is left; a blocking read would hold the
    // reader thread there.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0 || m_wakeFd < 0) {
        qCWarning(lcFileEvents) << "no inotify instance:" << std::strerror(errno);
        stop();
        return false;
    }
    // Set before the threads exist, so flush() can use it without a lock.
    m_handler = std::move(handler);
    const auto [readerName, walkerName] = takeRunSettings(latency);
    std::vector<Pending> tops;
    for (const std::string& path : paths) {
        m_roots.push_back(trimmedRoot(path));
        tops.push_back(Pending{-1, m_roots.back(), m_roots.back()});
    }
    // An ID below this process's first comes from an earlier launch, and changes since then may
    // have gone unseen. With a first ID of 1000, a `since` of 900 needs a catch-up and one of 1500
    // does not. While no ID has been given out, any `since` needs one.
    const std::uint64_t first = g_firstEventID.load();
    const bool catchUp = since && (first == 0 || *since < first);
    // Watching along the catch-up is chosen when the expected folders and the roots stay below
    // fifteen sixteenths of the budget. For a budget of 4096 that is 4096 - 256 = 3840; the rest
    // is room for folders nobody counted on.
    std::int64_t expected = 0;
    bool readsEveryFolder = false;
    {
        std::lock_guard lock(m_treeMutex);
        expected = m_alongExpected;
        readsEveryFolder = m_alongReadsEveryFolder;
    }
    // The caller's catch-up reads every folder anyway: each is watched just before it is read.
    const bool along = (catchUp || readsEveryFolder) && expected > 0
        && expected + static_cast<std::int64_t>(tops.size()) < m_budget - m_budget / 16;
    const std::int64_t before = m_watches;
    if (along) {
        {
            // Grown once: a rehash under the lock stalls every reading thread.
            std::lock_guard lock(m_treeMutex);
            m_nodes.reserve(static_cast<std::size_t>(expected + static_cast<std::int64_t>(tops.size())));
            m_alongPaths.reserve(static_cast<std::size_t>(expected));
            forgetAlongPathsLocked();
            m_alongExcluded = m_excluded;
            m_alongMountPoints = {m_mountPoints.begin(), m_mountPoints.end()};
        }
        // Instances are few per user (128 by default): a handful, and none more once one fails.
        const unsigned extra = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
        // A machine with one core, or a core count the library cannot tell (0), gets no extra
        // instance; one with eight or more gets seven.
        for (unsigned i = 0; i < extra; ++i) {
            const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd < 0)
                break;
            m_alongFds.push_back(fd);
        }
        // Here the roots alone get their watches; the folders below follow through
        // watchBeforeReading.
        for (const Pending& top : tops)
            watchFolder(top);
    } else {
        watchTrees(tops, true);
    }
    {
        std::lock_guard lock(m_treeMutex);
        if (m_rootWds.size() != std::set<std::string>(m_roots.begin(), m_roots.end()).size()) {
            qCWarning(lcFileEvents) << "a root of the index cannot be watched";
            m_handler = nullptr;
            stop();
            return false;
        }
        if (along)
            qCInfo(lcFileEvents).noquote()
                << QString("folders are watched as the catch-up reads them, watch budget: %1").arg(m_budget);
        else
            qCInfo(lcFileEvents).noquote()
                << QString("folders watched live: %1, left for the sweep: %2, watch budget: %3")
                       .arg(m_watches.load() - before)
                       .arg(m_unwatched.size())
                       .arg(m_budget);
    }
    // Set before the reader thread starts, since handle() asks it what to do with an IN_IGNORED
    // for a watch not in the tree.
    m_alongReads = along;
    if (since) {
        if (catchUp)
            for (const std::string& root : m_roots)
                post(root, Flag::mustScanSubDirs);
        // Comes after the roots' scan events, and the batch keeps the order of posting, so the
        // receiver learns what to scan before it hears that the history is complete.
        post(std::string(), Flag::historyDone);
        // The history is complete at once: nothing to wait for to merge with.
        std::lock_guard lock(m_batchMutex);
        m_timing.hurry(Clock::now());
    }
    m_reader = std::thread([this, readerName] {
        m_readerId = std::this_thread::get_id();
        nameCurrentThread(readerName);
        readLoop();
    });
    m_helper = std::thread([this, walkerName] {
        m_helperId = std::this_thread::get_id();
        nameCurrentThread(walkerName);
        helperLoop();
    });
    return true;
}

// Also cleans up after a start that failed halfway, hence the checks on each thread and
// descriptor. It must not run on the reader or helper thread, which would then join itself;
// isOwnThread() lets a handler find out.
void FileEventStream::Impl::stop()
{
    m_stopping = true;
    m_alongReads = false;
    wake();
    {
        // Holding the mutex closes the gap between the helper's check of m_stopping and its sleep.
        // Without it the notification could fall into that gap and the join below would wait for
        // good.
        std::lock_guard lock(m_helperMutex);
        m_helperWake.notify_all();
    }
    {
        std::lock_guard lock(m_pauseMutex);
        m_paused = false;
        m_pauseWake.notify_all();
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_helper.joinable())
        m_helper.join();
    m_readerId = std::thread::id();
    m_helperId = std::thread::id();
    // Closed after the joins: the reader polls these descriptors and the helper adds watches to
    // one, and a closed number may be given to some other file at once.
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
    for (const int fd : m_alongFds)
        ::close(fd);
    m_alongFds.clear();
    m_handler = nullptr;
    std::lock_guard lock(m_treeMutex);
    m_roots.clear();
    // No watch is removed singly, because closing an inotify instance frees its watches.
    m_nodes.clear();
    m_rootWds.clear();
    m_watches = 0;
    m_exhausted = false;
    m_unwatched.clear();
    m_loneMoves.clear();
    m_ignoredBeforeRecorded.clear();
    forgetAlongPathsLocked();
    m_newFolders.clear();
    m_requests.clear();
    std::lock_guard batchLock(m_batchMutex);
    // Events not yet delivered are discarded with the run.
    m_batch.clear();
    m_batchIndex.clear();
    m_timing.reset();
}

// Ends the reader's poll early, so it works out its deadline anew. Without this, an event posted
// by the helper could go unnoticed for the rest of a 100 ms wait. Does nothing while no stream is
// set up.
void FileEventStream::Impl::wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    }
}

// Climbs from the folder to its root, then joins the names in reverse: "c", "b", "/a" gives
// "/a/b/c". The pointers lead into the nodes, so the caller must hold the tree lock throughout. An
// unknown watch gives an empty path.
std::string FileEventStream::Impl::pathOf(Watch wd) const
{
    std::vector<const std::string*> names;
    for (auto at = m_nodes.find(wd); at != m_nodes.end(); at = m_nodes.find(at->second.parent)) {
        names.push_back(&at->second.name);
        if (at->second.parent < 0)
            break;
    }
    if (names.empty())
        return {};
    std::string path = *names.back();
    for (auto name = names.rbegin() + 1; name != names.rend(); ++name)
        path = joined(path, **name);
    return path;
}

void FileEventStream::Impl::detachFromParent(Watch wd)
{
    forgetAlongPathsLocked();
    const auto node = m_nodes.find(wd);
    if (node == m_nodes.end())
        return;
    const auto parent = m_nodes.find(node->second.parent);
    if (parent != m_nodes.end()) {
        const auto child = parent->second.children.find(node->second.name);
        // A new folder may have taken the name meanwhile; its entry has another watch and must
        // stay.
        if (child != parent->second.children.end() && child->second == wd)
            parent->second.children.erase(child);
    }
}

// Removes a folder and all that hangs below it from the tree, with a stack of its own instead of
// recursion, so deep trees cost no call depth. The caller holds the tree lock.
void FileEventStream::Impl::dropSubtree(Watch wd, bool removeWatches)
{
    detachFromParent(wd);
    std::vector<Watch> stack{wd};
    while (!stack.empty()) {
        const Watch at = stack.back();
        stack.pop_back();
        const auto node = m_nodes.find(at);
        if (node == m_nodes.end())
            continue;
        for (const auto& [name, child] : node->second.children)
            stack.push_back(child);
        // Not asked for after an IN_IGNORED, when the kernel has already ended the folder's watch.
        if (removeWatches)
            removeWatch(at);
        m_nodes.erase(node);
        m_rootWds.erase(at);
        // Goes down once per node erased, as recordWatchLocked raises it once per node added; the
        // budget check relies on this.
        --m_watches;
    }
}

// Holds the tree lock for the checks, the kernel call and the record, so callers must not hold it.
// An excluded folder is passed over silently, while one that no longer fits the budget is noted in
// m_unwatched.
FileEventStream::Impl::Watch FileEventStream::Impl::watchFolder(const Pending& folder)
{
    std::lock_guard lock(m_treeMutex);
    if (isBelowOrAt(folder.path, m_excluded) || (folder.parent >= 0 && m_isExcludedWhen && m_isExcludedWhen(folder.path)))
        return -1;
    if (m_exhausted || m_watches >= m_budget) {
        m_unwatched.push_back(folder.path);
        return -1;
    }
    if (folder.parent >= 0 && !m_nodes.contains(folder.parent))
        return -1;   // its parent went away meanwhile
    // The lock is held across the kernel call on purpose. The reader may receive an event for the
    // new watch at once, and handle() then waits until the node exists; otherwise it would drop
    // the event as belonging to an unknown folder.
    return recordWatchLocked(folder, ::inotify_add_watch(m_fd, folder.path.c_str(), kWatchMask));
}

FileEventStream::Impl::Watch FileEventStream::Impl::recordWatchLocked(const Pending& folder, int descriptor,
                                                                      std::size_t instance)
{
    // errno must still be that of the failed add, so nothing that could change it may come in
    // between. ENOSPC means the user's watches are used up and stops further adding; after other
    // errors, such as a folder already gone, just this one is skipped.
    if (descriptor < 0) {
        if (errno == ENOSPC) {
            m_exhausted = true;
            m_unwatched.push_back(folder.path);
        }
        return -1;
    }
    const Watch wd = watchOf(instance, descriptor);
    // An inotify instance gives the same folder the same descriptor again, so an existing node
    // means that it is already watched, perhaps under another path.
    auto [node, isNew] = m_nodes.try_emplace(wd);
    if (!isNew && m_rootWds.contains(wd))
        return -1;   // a root inside another root keeps its own node
    // The node keeps its children, so the subtree moves along with it.
    if (!isNew)
        detachFromParent(wd);   // the same folder under a new name
    else
        ++m_watches;
    node->second.name = folder.parent < 0 ? folder.path : folder.name;
    node->second.parent = folder.parent;
    if (folder.parent < 0)
        m_rootWds.insert(wd);
    else
        m_nodes[folder.parent].children[folder.name] = wd;
    return wd;
}

void FileEventStream::Impl::listSubfolders(const Pending& folder, Watch wd, const WalkRules& rules,
                                           std::vector<Pending>& found) const
{
    // Listed after the watch exists: what appears meanwhile shows in one or the other.
    const int dirFd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // The folder's own device is what the entries are compared with, to notice mount points the
    // table does not list.
    struct stat own{};
    if (::fstat(dirFd, &own) != 0) {
        ::close(dirFd);
        return;
    }
    DIR* dir = ::fdopendir(dirFd);
    // On success the stream owns the descriptor and closedir() closes it; on failure it still has
    // to be closed here.
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Some file systems do not fill in the type, so an unknown one is kept for the stat below.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        std::string path = joined(folder.path, name);
        if (rules.mountPoints.contains(path))
            continue;
        // A listed folder needs no stat: mount points are known from the table.
        struct stat child{};
        child.st_dev = own.st_dev;
        if (entry->d_type == DT_UNKNOWN
            && (::fstatat(dirFd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(child.st_mode)))
            continue;
        if (child.st_dev != own.st_dev)
            continue;   // a mount point: stored by the index, never read or watched
        // Children inherit the order and can only move further back: below a hidden folder a plain
        // name stays at 1, and below noise even a hidden one stays at 2.
        int order = folder.order;
        if (rules.isNoise && rules.isNoise(path, name))
            order = 2;
        else if (name.front() == '.')
            order = std::max(order, 1);
        found.push_back(Pending{wd, std::string(name), std::move(path), child.st_dev, order});
    }
    ::closedir(dir);
}

std::int64_t FileEventStream::Impl::watchTrees(std::vector<Pending> tops, bool wide)
{
    WalkQueues walk;
    for (Pending& top : tops)
        walk.push(std::move(top));
    {
        std::lock_guard lock(m_treeMutex);
        walk.rules.isNoise = m_isNoise;
        walk.rules.mountPoints = m_mountPoints;
    }
    if (wide && m_budget >= kWideWalkBudget)
        walkInParallel(walk);
    // What is left, or all of a small walk, goes one folder at a time in strict order, so a
    // budget that runs out always leaves the same, least wanted folders unwatched.
    std::vector<Pending> found;
    while (!m_stopping) {
        std::optional<Pending> folder = walk.pop();
        if (!folder)
            break;
        const Watch wd = watchFolder(*folder);
        // A folder without a watch is not listed either, so its whole subtree is left out and its
        // one entry in m_unwatched stands for all of it.
        if (wd < 0)
            continue;
        ++walk.added;
        found.clear();
        listSubfolders(*folder, wd, walk.rules, found);
        for (Pending& child : found)
            walk.push(std::move(child));
    }
    return walk.added;
}

void FileEventStream::Impl::walkInParallel(WalkQueues& walk)
{
    // Reading folders is what takes the time at start; watches are added one at a time under the
    // tree lock anyway. Order only matters once the budget may run out, so the walk goes wide
    // only while the folders known so far fit comfortably within it.
    // The walk's counts are taken under the walk's lock by the caller, which lets it go first.
    const auto fitsWell = [&](std::int64_t walking) {
        std::lock_guard lock(m_treeMutex);
        // For a budget of 4096, 1500 watches and 500 folders on the way pass, as 2000 is below
        // 2048; with 600 on the way the walk narrows.
        return m_watches + walking < m_budget / 2 && !m_exhausted;
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            std::vector<Pending> found;
            std::unique_lock lock(walk.mutex);
            for (;;) {
                // An empty queue alone is not the end, since a busy worker may still add
                // subfolders. The walk is over once nothing is queued and nobody is busy.
                walk.wake.wait(lock, [&] { return walk.queued > 0 || walk.busy == 0 || walk.done || m_stopping; });
                if (walk.done || m_stopping || walk.queued == 0) {
                    walk.done = true;
                    walk.wake.notify_all();
                    return;
                }
                const std::int64_t walking = walk.queued + walk.busy;
                lock.unlock();
                const bool wide = fitsWell(walking);
                lock.lock();
                if (!wide) {
                    walk.done = true;   // the rest goes in strict order
                    walk.wake.notify_all();
                    return;
                }
                std::optional<Pending> folder = walk.popLocked();
                // Another worker may have taken the last folder while the lock was released for
                // fitsWell; this one goes back to waiting.
                if (!folder)
                    continue;
                // Raised before the lock is released, so the others do not take an empty queue for
                // the end while this folder's children are still to come.
                ++walk.busy;
                lock.unlock();
                found.clear();
                const Watch wd = watchFolder(*folder);
                if (wd >= 0)
                    listSubfolders(*folder, wd, walk.rules, found);
                lock.lock();
                // Lowered under the same hold of the lock that queues the children, so no worker
                // sees a moment with neither.
                --walk.busy;
                if (wd >= 0)
                    ++walk.added;
                for (Pending& child : found)
                    walk.pushLocked(std::move(child));
                walk.wake.notify_all();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

// Merges events with the same path and the same flags into the first of them, which keeps its ID
// and place. The same path with other flags is an event of its own. A repeat still counts for the
// timing.
void FileEventStream::Impl::post(std::string path, std::uint32_t flags)
{
    std::lock_guard lock(m_batchMutex);
    const auto now = Clock::now();
    m_timing.noteEvent(now);
    // Lost events: the receiver reads everything again, so holding the batch gains nothing.
    if (flags & Flag::kernelDropped)
        m_timing.hurry(now);
    auto key = std::make_pair(path, flags);
    if (m_batchIndex.contains(key))
        return;
    m_batchIndex.emplace(std::move(key), m_batch.size());
    // The ID is drawn under the batch's mutex, so IDs rise in the order of the batch.
    m_batch.push_back(Event{std::move(path), flags, nextEventID()});
}

// Runs on the reader thread. The batch is swapped out first and the handler called without the
// mutex, so other threads can go on posting into a new batch however long the handler takes.
void FileEventStream::Impl::flush()
{
    std::vector<Event> batch;
    {
        std::lock_guard lock(m_batchMutex);
        batch.swap(m_batch);
        m_batchIndex.clear();
        m_timing.reset();
    }
    if (!batch.empty() && m_handler)
        m_handler(std::move(batch));
}

// Brings the tree up to date for one event and turns it into a posted event or work for the
// helper. Runs on the reader thread, one event at a time, in the order the instance queued them.
void FileEventStream::Impl::handle(const inotify_event& event, std::size_t instance)
{
    // The kernel's queue was full and events were lost. This event names no folder, so each root
    // has to be scanned in full.
    if (event.mask & IN_Q_OVERFLOW) {
        std::vector<std::string> roots;
        {
            std::lock_guard lock(m_treeMutex);
            roots = m_roots;
        }
        for (std::string& root : roots)
            post(std::move(root), Flag::kernelDropped | Flag::mustScanSubDirs);
        return;
    }
    const Watch wd = watchOf(instance, event.wd);
    std::unique_lock lock(m_treeMutex);
    // The last event of a watch, whether the kernel ended it or removeWatch did. In the second
    // case the node is gone by now.
    if (event.mask & IN_IGNORED) {
        if (m_nodes.contains(wd))
            dropSubtree(wd, false);
        else if (m_alongReads.load(std::memory_order_acquire))
            m_ignoredBeforeRecorded.insert(wd);
        return;
    }
    // Events queued before a watch was removed still arrive afterwards and are dropped here.
    if (!m_nodes.contains(wd))
        return;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // Other folders are reported by their parent.
        if (m_rootWds.contains(wd)) {
            std::string root = m_nodes[wd].name;
            lock.unlock();
            post(std::move(root), Flag::rootChanged);
        }
        return;
    }
    // Without a name the event concerns the watched folder itself, not an entry in it.
    if (event.len == 0)
        return;
    // The kernel pads the name with zero bytes, so `len` can exceed its real length.
    const std::string name(event.name, ::strnlen(event.name, event.len));
    std::string folder = pathOf(wd);
    std::string path = joined(folder, name);
    // Created, written and deleted files all get the same flag, so the receiver has to look at the
    // file itself. It also lets ten writes to one file within a batch merge into one event.
    if (!(event.mask & IN_ISDIR)) {
        lock.unlock();
        post(std::move(path), Flag::itemIsFile);
        return;
    }
    if (event.mask & IN_MOVED_FROM) {
        auto& children = m_nodes[wd].children;
        if (const auto child = children.find(name); child != children.end()) {
            const Watch moved = child->second;
            children.erase(child);
            forgetAlongPathsLocked();
            // The subtree stays in m_nodes, cut off from its parent, until the matching event with
            // the same cookie arrives or the wait runs out in readLoop.
            m_loneMoves[event.cookie] = LoneMove{moved, Clock::now() + kLoneMoveWait};
        }
        lock.unlock();
        post(std::move(path), Flag::itemIsDir);
        return;
    }
    if (event.mask & IN_MOVED_TO) {
        if (const auto lone = m_loneMoves.find(event.cookie); lone != m_loneMoves.end()) {
            // A rename inside the watched area: the subtree's watches move with it.
            const Watch moved = lone->second.wd;
            m_loneMoves.erase(lone);
            if (const auto node = m_nodes.find(moved); node != m_nodes.end()) {
                // Changing this one node is enough: watches belong to the folder and not its path,
                // and pathOf() derives the paths below from the new name and parent. If the first
                // half is unknown or its nodes are gone, the folder is treated as new below.
                node->second.name = name;
                node->second.parent = wd;
                forgetAlongPathsLocked();
                m_nodes[wd].children[name] = moved;
                lock.unlock();
                post(std::move(path), Flag::itemIsDir | Flag::mustScanSubDirs);
                return;
            }
        }
    }
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        // Released before the helper's mutex is taken, because helperLoop takes the two in the
        // opposite order.
        lock.unlock();
        std::lock_guard helperLock(m_helperMutex);
        m_newFolders.push_back(Pending{wd, name, std::move(path)});
        m_helperWake.notify_one();
        return;
    }
    lock.unlock();
    post(std::move(path), Flag::itemIsDir);
}

// New folders go ahead of requests. Walks run without the helper's mutex, so the reader can keep
// queueing folders meanwhile.
void FileEventStream::Impl::helperLoop()
{
    while (true) {
        Pending folder;
        std::function<void(const std::string&)> hook;
        {
            std::unique_lock lock(m_helperMutex);
            m_helperWake.wait(lock, [this] { return m_stopping || !m_newFolders.empty() || !m_requests.empty(); });
            if (m_stopping)
                return;
            if (m_newFolders.empty()) {
                const Request request = std::move(m_requests.front());
                m_requests.pop_front();
                lock.unlock();
                runRequest(request);
                continue;
            }
            folder = std::move(m_newFolders.front());
            m_newFolders.pop_front();
            // The parent may have been renamed since the event was read.
            std::lock_guard treeLock(m_treeMutex);
            if (!m_nodes.contains(folder.parent))
                continue;
            folder.path = joined(pathOf(folder.parent), folder.name);
            folder.order = (m_isNoise && m_isNoise(folder.path, folder.name)) ? 2 : folder.name.front() == '.' ? 1 : 0;
            hook = m_newFolderHook;
        }
        watchTrees({folder});
        if (hook)
            hook(folder.path);
        // Posted after the watches are added: what was put into the folder before then made no
        // event, and the receiver's scan has to find it.
        post(folder.path, Flag::itemIsDir | Flag::mustScanSubDirs);
        wake();
    }
}

// Reads until the instance has nothing left. A read returns whole events, so none is split between
// two rounds.
void FileEventStream::Impl::drain(std::size_t instance, char* buffer, std::size_t size)
{
    const int fd = descriptorFor(instance);
    while (true) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            handle(*event, instance);
            // Events vary in length: a header of 16 bytes with a padded name of 16 puts the next
            // one 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void FileEventStream::Impl::readLoop()
{
    // On the heap for this thread alone: a thread_local would be zeroed in every thread the
    // program ever starts.
    constexpr std::size_t kBufferSize = 256 * 1024;
    // The buffer is made of 64-bit integers so that it is aligned well enough to read events from
    // it in place.
    static_assert(alignof(inotify_event) <= alignof(std::uint64_t));
    const auto storage = std::make_unique_for_overwrite<std::uint64_t[]>(kBufferSize / sizeof(std::uint64_t));
    char* const buffer = reinterpret_cast<char*>(storage.get());
    while (!m_stopping) {
        {
            std::unique_lock lock(m_pauseMutex);
            m_pauseWake.wait(lock, [this] { return !m_paused || m_stopping; });
        }
        if (m_stopping)
            break;
        auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        {
            std::lock_guard lock(m_batchMutex);
            deadline = m_timing.dueAt();
        }
        for (const auto& [cookie, lone] : m_loneMoves)
            deadline = deadline ? std::min(*deadline, lone.deadline) : lone.deadline;
        int timeout = 100;   // also notices a pause asked for meanwhile
        // Rounded up, since 2.3 ms cut to 2 would end the poll too early and lead to rounds with a
        // timeout of 0. A deadline already past gives 0 at once.
        if (deadline)
            timeout = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count(), 0, timeout));
        // The wake descriptor comes first, so instance n sits at n + 1; the loop that drains them
        // relies on this order.
        std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        for (const int fd : m_alongFds)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        // Reading resets the counter; otherwise each later poll would return at once.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(m_wakeFd, &count, sizeof count);
        }
        // Asked again because a pause may have begun during the poll. The events then stay in the
        // kernel's queue until reading resumes.
        bool paused = false;
        {
            std::lock_guard lock(m_pauseMutex);
            paused = m_paused;
        }
        for (std::size_t instance = 0; instance + 1 < fds.size() && !paused; ++instance)
            if (fds[instance + 1].revents & POLLIN)
                drain(instance, buffer, kBufferSize);
        // Taken after draining, and lone moves are looked at after it, so a second half that was
        // already queued has had its chance to match.
        now = Clock::now();
        for (auto lone = m_loneMoves.begin(); lone != m_loneMoves.end();) {
            if (lone->second.deadline > now) {
                ++lone;
                continue;
            }
            // Moved out of the watched area: its watches would report paths that are not ours.
            std::lock_guard lock(m_treeMutex);
            dropSubtree(lone->second.wd, true);
            lone = m_loneMoves.erase(lone);
        }
        bool due = false;
        {
            std::lock_guard lock(m_batchMutex);
            due = m_timing.isDue(now);
        }
        if (due)
            flush();
    }
}

// --- The public face -------------------------------------------------------------------------

FileEventStream::FileEventStream()
    : m_impl(std::make_unique<Impl>())
{
}

// Defined where Impl is a complete type, as unique_ptr needs it. Impl's destructor calls stop(),
// so this waits for both threads and must not run on either.
FileEventStream::~FileEventStream() = default;

bool FileEventStream::start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since,
                            double latency, Handler handler)
{
    return m_impl->start(paths, since, latency, std::move(handler));
}

// Lets a handler or hook find out whether a call to stop() would make a thread wait for itself.
bool FileEventStream::isOwnThread() const
{
    const std::thread::id here = std::this_thread::get_id();
    return m_impl->m_readerId.load() == here || m_impl->m_helperId.load() == here;
}

void FileEventStream::stop()
{
    m_impl->stop();
}

// Holds for folders watched from now on. Watches already in place stay until unwatchFolder gives
// them back.
void FileEventStream::setExcluded(std::set<std::string> paths)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_excluded = std::move(paths);
}

void FileEventStream::setMountPoints(std::set<std::string> paths)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_mountPoints = std::move(paths);
}

// A wide walk calls this from up to eight threads at once without a lock, and the helper calls it
// with the tree lock held. It must therefore be thread-safe and must not call back into methods
// that take that lock.
void FileEventStream::setNoise(std::function<bool(std::string_view path, std::string_view name)> isNoise)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_isNoise = std::move(isNoise);
}

// Read by the next start; a run already going is not changed.
void FileEventStream::setWatchingAlongReads(std::int64_t expectedFolders, bool readsEveryFolder)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_alongExpected = expectedFolders;
    m_impl->m_alongReadsEveryFolder = readsEveryFolder;
}

bool FileEventStream::isWatchingAlongReads() const
{
    return m_impl->m_alongReads.load(std::memory_order_acquire);
}

void FileEventStream::watchBeforeReading(std::string_view path, int folder)
{
    m_impl->watchAlong(path, folder);
}

void FileEventStream::endWatchingAlongReads(bool everyFolderRead)
{
    m_impl->endAlong(everyFolderRead);
}

// Folders passed over since the start because watches ran out. Each stands for everything below it
// as well.
std::vector<std::string> FileEventStream::unwatchedRoots() const
{
    std::lock_guard lock(m_impl->m_treeMutex);
    return m_impl->m_unwatched;
}

// Builds the path of one watched folder after another under the tree lock, so the cost grows with
// the tree.
bool FileEventStream::isWatched(std::string_view path) const
{
    std::lock_guard lock(m_impl->m_treeMutex);
    for (const auto& [wd, node] : m_impl->m_nodes)
        if (m_impl->pathOf(wd) == path)
            return true;
    return false;
}

std::size_t FileEventStream::watchCount() const
{
    std::lock_guard lock(m_impl->m_treeMutex);
    return static_cast<std::size_t>(m_impl->m_watches.load());
}

// Draws a new ID instead of repeating the last, so events posted afterwards have a greater one.
std::uint64_t FileEventStream::currentEventID()
{
    return nextEventID();
}

// Makes the following IDs greater than `past` and counts `past` itself as an earlier launch's.
// With no ID given out yet and a `past` of 900, the first becomes 901, so a start since 900 does a
// catch-up.
void FileEventStream::advanceEventIDs(std::uint64_t past)
{
    std::uint64_t last = g_lastEventID.load();
    // Ends without a change when the last ID is already that high, so IDs cannot go back.
    while (last < past && !g_lastEventID.compare_exchange_weak(last, past)) {
    }
    // An ID this process gave out before now counts as an earlier launch's: a catch-up too many
    // costs a re-read, one too few would miss changes.
    std::uint64_t first = g_firstEventID.load();
    while (first <= past && !g_firstEventID.compare_exchange_weak(first, past + 1)) {
    }
}

// Both the system's setting and that of the user namespace apply, so the smaller one counts. If
// neither can be read, 8192 is assumed.
std::int64_t FileEventStream::userWatchLimit()
{
    std::int64_t limit = readLimit("/proc/sys/fs/inotify/max_user_watches");
    if (const std::int64_t own = readLimit("/proc/sys/user/max_inotify_watches"); own > 0)
        limit = limit > 0 ? std::min(limit, own) : own;
    return limit > 0 ? limit : 8192;
}

// The kernel's limit is shared by all programs of the user, so half of it is left to the others:
// 8192 gives 4096. At least 1, even when the limit is 1.
std::int64_t FileEventStream::watchBudget()
{
    return std::max<std::int64_t>(1, userWatchLimit() / 2);
}

// Uses the same margin as the check in start(), so the two have to change together: a budget of
// 4096 gives 3840. A limit from setWatchLimit is not taken into account.
std::int64_t FileEventStream::alongFolderLimit()
{
    const std::int64_t budget = watchBudget();
    return budget - budget / 16;
}

// Takes hold once the reader's current poll ends, at most about 100 ms later, unless it is already
// handling events.
void FileEventStream::setReadingPausedForTesting(bool paused)
{
    std::lock_guard lock(m_impl->m_pauseMutex);
    m_impl->m_paused = paused;
    m_impl->m_pauseWake.notify_all();
}

// Runs on the helper thread without a lock held, after a new folder's watches are added and before
// its event is posted.
void FileEventStream::setNewFolderHookForTesting(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_impl->m_treeMutex);
    m_impl->m_newFolderHook = std::move(hook);
}

} // namespace vf
