#include "Index/IndexEarlyReads.h"

#include "Index/IndexRefresh.h"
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
    m_thread = std::thread([this, roots = std::move(roots), workers]() mutable {
        nameCurrentThread("vf-read-early");
        run(std::move(roots), workers);
    });
}

IndexEarlyReads::~IndexEarlyReads()
{
    cancel();
    wait();
}

void IndexEarlyReads::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

void IndexEarlyReads::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool IndexEarlyReads::take(const std::string& path, std::uint32_t key, std::vector<ScannedItem>& items,
                           std::string& names)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_folders.find(path);
    if (found == m_folders.end() || found->second->taken || (key != 0 && found->second->key != key))
        return false;
    found->second->taken = true;
    items = std::move(found->second->items);
    names = std::move(found->second->names);
    return true;
}

std::size_t IndexEarlyReads::count() const
{
    std::lock_guard lock(m_mutex);
    return m_folders.size();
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
        struct stat info {};
        if (::stat(job.path.c_str(), &info) == 0)
            job.options.expectedKey = BulkDirectoryReader::fileKeyOf(info.st_ino);
        queue.push_back(std::move(job));
    }
    int busy = 0;
    std::vector<BulkDirectoryReader::ReadBuffer> buffers;
    BulkDirectoryReader::ReadBuffer::ensure(buffers, static_cast<std::size_t>(std::max(workers, 1)));
    BulkDirectoryReader::runParallel(workers, "vf-read", [&](int worker) {
        readFolders(queue, busy, buffers[static_cast<std::size_t>(worker)]);
    });
}

void IndexEarlyReads::readFolders(std::vector<Job>& queue, int& busy, BulkDirectoryReader::ReadBuffer& buffer)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !queue.empty() || busy == 0 || m_cancelled; });
            if (queue.empty() || m_cancelled)
                return;
            job = std::move(queue.back());
            queue.pop_back();
            ++busy;
        }
        auto folder = std::make_unique<Folder>();
        folder->key = job.options.expectedKey;
        std::vector<Job> below;
        int status = ECANCELED;
        if (m_shouldStop && m_shouldStop()) {
            cancel();
        } else {
            m_watch(job.path);
            status = BulkDirectoryReader::read(job.path, folder->items, folder->names, buffer, m_shouldStop,
                                               job.options);
        }
        if (status == 0) {
            const std::string prefix = job.path.ends_with('/') ? job.path : job.path + "/";
            for (const ScannedItem& item : folder->items) {
                if (!item.isDirectory || item.isMountPoint)
                    continue;
                std::string path = prefix;
                path.append(folder->names, static_cast<std::size_t>(item.nameOffset),
                            static_cast<std::size_t>(item.nameLength));
                if (IndexRefresh::isExcluded(path, m_excluded))
                    continue;
                // Opened later as the very object listed here, or not read at all.
                Job child{std::move(path), {}};
                child.options.skips = &m_skips;
                child.options.expectedKey = item.fileKey;
                below.push_back(std::move(child));
            }
        }
        std::lock_guard lock(m_mutex);
        if (status == 0)
            m_folders.emplace(std::move(job.path), std::move(folder));
        for (Job& child : below)
            queue.push_back(std::move(child));
        --busy;
        if (busy == 0 || m_cancelled)
            m_changed.notify_all();
        else
            for (std::size_t n = 0; n < below.size(); ++n)
                m_changed.notify_one();
    }
}

} // namespace vf
