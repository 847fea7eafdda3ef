/*
 * Walks the folders below the roots on a background thread with several workers and keeps each
 * listing until it is taken. The constructor starts run(), which queues the roots; readFolder()
 * then reads one folder, queues its subfolders and stores the listing in a shard chosen by path
 * hash. take() asks a bit table first and locks the shard only when the bit is set.
 */
#include "Index/IndexEarlyReads.h"

#include "Index/IndexRefresh.h"
#include "Index/IndexTimeline.h"
#include "Platform/ThreadNames.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace vf {

IndexEarlyReads::IndexEarlyReads(std::vector<std::string> roots, std::set<std::string> excluded,
                                 WatchBeforeReading watch, BulkDirectoryReader::ShouldStop shouldStop, int workers)
    : m_excluded(std::move(excluded))
    , m_watch(std::move(watch))
    , m_shouldStop(std::move(shouldStop))
    , m_skips(BulkDirectoryReader::MountSkips::current())
{
    // Started in the body, once the members that run() uses are initialised.
    m_thread = std::thread([this, roots = std::move(roots), workers]() mutable {
        nameCurrentThread("vf-read-early");
        run(std::move(roots), workers);
    });
}

IndexEarlyReads::~IndexEarlyReads()
{
    // Cancelling first keeps the join short; the join must end before the members the workers use
    // are destroyed.
    cancel();
    wait();
}

void IndexEarlyReads::cancel()
{
    // Set before taking the lock: if the walk does not exist yet, run() sees the flag right after
    // creating it under the same lock.
    m_cancelled = true;
    std::lock_guard lock(m_walkMutex);
    if (m_walk)
        m_walk->stop();
}

void IndexEarlyReads::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool IndexEarlyReads::take(const std::string& path, std::uint32_t key, std::vector<ScannedItem>& items,
                           std::string& names)
{
    const std::size_t hash = std::hash<std::string>{}(path);
    // A set bit may belong to another path, so only the lookup below decides.
    if (!mayBeKept(hash))
        return false;
    Shard& shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.folders.find(path);
    // A listing whose own key is 0 is handed out only to a caller that asks with 0.
    if (found == shard.folders.end() || found->second->taken || (key != 0 && found->second->key != key))
        return false;
    // The entry stays in the map, emptied, so count() still includes it and a second take() fails.
    found->second->taken = true;
    items = std::move(found->second->items);
    names = std::move(found->second->names);
    return true;
}

std::size_t IndexEarlyReads::count() const
{
    std::size_t count = 0;
    for (const Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        count += shard.folders.size();
    }
    return count;
}

void IndexEarlyReads::run(std::vector<std::string> roots, int workers)
{
    std::vector<Job> queue;
    for (std::string& root : roots) {
        if (IndexRefresh::isExcluded(root, m_excluded))
            continue;
        // A root is opened through a link; its key is the object the link leads to now.
        Job job{std::move(root), {}};
        job.options.skips = &m_skips;
        job.options.followLink = true;
        // When stat fails the root is still queued, just without an expected key.
        struct stat info {};
        if (::stat(job.path.c_str(), &info) == 0)
            job.options.expectedKey = BulkDirectoryReader::fileKeyOf(info.st_ino);
        queue.push_back(std::move(job));
    }
    // Zero or negative counts still give one worker; each worker has a buffer to itself, picked by
    // its index.
    const int count = std::max(workers, 1);
    std::vector<BulkDirectoryReader::ReadBuffer> buffers;
    BulkDirectoryReader::ReadBuffer::ensure(buffers, static_cast<std::size_t>(count));
    {
        std::lock_guard lock(m_walkMutex);
        m_walk.emplace(std::move(queue));
        if (m_cancelled)
            m_walk->stop();
    }
    BulkDirectoryReader::runParallel(count, "vf-read", [&](int worker) {
        m_walk->work(count, [&](Job& job, std::vector<Job>& below) {
            return readFolder(job, below, buffers[static_cast<std::size_t>(worker)]);
        });
    });
    if (IndexTimeline::enabled())
        IndexTimeline::step("early reads ended: %zu folders", this->count());
}

bool IndexEarlyReads::readFolder(Job& job, std::vector<Job>& below, BulkDirectoryReader::ReadBuffer& buffer)
{
    if (m_cancelled || (m_shouldStop && m_shouldStop()))
        return false;
    auto folder = std::make_unique<Folder>();
    folder->key = job.options.expectedKey;
    const int status = BulkDirectoryReader::read(job.path, folder->items, folder->names, buffer, m_shouldStop,
                                                 job.options, [&](int opened) { m_watch(job.path, opened); });
    // Cancellation ends the whole walk, whereas any other error skips this folder alone and keeps
    // no listing for it.
    if (status == ECANCELED)
        return false;
    if (status != 0)
        return true;
    // For "/" this gives "/usr" rather than "//usr", so the path matches the spelling used in
    // lookups.
    const std::string prefix = job.path.ends_with('/') ? job.path : job.path + "/";
    for (const ScannedItem& item : folder->items) {
        if (!item.isDirectory || item.isMountPoint)
            continue;
        std::string path = prefix;
        path.append(folder->names, static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
        if (IndexRefresh::isExcluded(path, m_excluded))
            continue;
        // Opened later as the very object listed here, or not read at all.
        Job child{std::move(path), {}};
        child.options.skips = &m_skips;
        child.options.expectedKey = item.fileKey;
        if (item.device != 0 && item.inode != 0)
            child.options.expected = BulkDirectoryReader::FolderIdentity{item.device, item.inode};
        // Children are queued before the listing goes into its shard, because from then on take()
        // may move the items away.
        below.push_back(std::move(child));
    }
    const std::size_t hash = std::hash<std::string>{}(job.path);
    Shard& shard = shardOf(hash);
    {
        std::lock_guard lock(shard.mutex);
        // If overlapping roots lead to the same path twice, emplace keeps the first listing.
        shard.folders.emplace(std::move(job.path), std::move(folder));
    }
    // Must match mayBeKept(). Hash 1000 goes to shard 40, and 1000 / 64 = 15 sets bit 15 of word
    // 0. The release store follows the insertion, so a reader that sees the bit finds the listing.
    const std::size_t bit = (hash / m_shards.size()) % kKeptBits;
    m_kept[bit / 64].fetch_or(std::uint64_t(1) << (bit % 64), std::memory_order_release);
    return true;
}

} // namespace vf
