/*
 * Reads folder trees into the store with several workers sharing one job stack. Each worker takes
 * a batch from nextJobs, lists the folders into a reused Batch, and store writes the rows and
 * turns the subfolders found into new jobs, which finish puts on the stack. The scan ends when the
 * stack is empty and no worker is active, or on cancellation. m_mutex guards the stack, the active
 * count and the scanned count; the store has its own locking.
 */
#include "Index/IndexScanner.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <sched.h>
#include <sys/statvfs.h>

namespace vf {

namespace {

// The processors of one core share a list of siblings; each distinct list is one physical core.
int countPhysicalCores()
{
    // The affinity mask limits the count to processors this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return std::max(QThread::idealThreadCount(), 1);
    std::set<std::string> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        std::string siblings;
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        // Both files hold the same kind of list; thread_siblings_list is the name older kernels
        // offer. If processors 0 and 4 both report "0,4", the set keeps one entry for them.
        for (const char* file : {"core_cpus_list", "thread_siblings_list"}) {
            std::ifstream in(topology + file);
            if (in && std::getline(in, siblings) && !siblings.empty())
                break;
            siblings.clear();
        }
        // Without a readable list the processor counts as a core of its own.
        cores.insert(siblings.empty() ? "cpu" + std::to_string(cpu) : siblings);
    }
    if (cores.empty())
        return std::max(QThread::idealThreadCount(), 1);
    return static_cast<int>(cores.size());
}

} // namespace

IndexScanner::IndexScanner(std::shared_ptr<IndexStore> store, std::set<std::string> excluded,
                           std::set<std::string> noiseFolders, ShouldStop shouldStop)
    : m_store(std::move(store))
    , m_excluded(std::move(excluded))
    , m_noiseFolders(std::move(noiseFolders))
    , m_shouldStop(std::move(shouldStop))
{
}

int IndexScanner::performanceCores()
{
    // Counted on the first call only, so a later change of affinity is not noticed.
    static const int cores = countPhysicalCores();
    return cores;
}

int IndexScanner::threadCount(const std::string& path)
{
    struct statvfs volume {};
    // A read-only volume gets at most 3 threads. If statvfs fails, the path is treated like a
    // writable one.
    if (::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return std::min(performanceCores(), 3);
    return performanceCores();
}

std::size_t IndexScanner::batchSize(std::size_t queued, int threads) noexcept
{
    const auto t = static_cast<std::size_t>(std::max(threads, 1));
    // The queue divided by the threads, rounded up, so that one worker does not take what others
    // could do: 100 jobs for 8 threads give 13, 1000 give the cap of 32, and an empty queue still
    // gives 1.
    return std::clamp<std::size_t>((queued + t - 1) / t, 1, 32);
}

void IndexScanner::scan(const std::vector<std::pair<std::int32_t, std::string>>& roots, int threads)
{
    const int t = std::max(threads, 1);
    // listFolder dereferences m_skips, so it has to be set before the workers start.
    if (!m_skips)
        m_skips = BulkDirectoryReader::MountSkips::current();
    {
        std::lock_guard lock(m_mutex);
        // The missing identity is what marks a job as a root in listFolder.
        for (const auto& [id, path] : roots)
            m_jobs.push_back(Job{id, path, std::nullopt});
    }
    m_workerCount = t;
    BulkDirectoryReader::runParallel(t, "vf-scan", [this, t](int) { work(t); });
    // Every row is filled by now: readers see them all from here on.
    m_store->write([](IndexStore::Storage&) {});
}

void IndexScanner::cancel()
{
    // Only the first call goes on to take the lock and wake the workers.
    if (m_cancelledState.exchange(true))
        return;
    std::lock_guard lock(m_mutex);
    // Changed under the mutex that nextJobs waits with; otherwise a worker could check the flag,
    // miss the notification and sleep on.
    m_cancelled = true;
    m_condition.notify_all();
}

bool IndexScanner::isCancelled()
{
    if (m_cancelledState.load())
        return true;
    // Workers call this between and during listings, so the callback has to stand being called
    // from several threads at once.
    if (m_shouldStop && m_shouldStop()) {
        cancel();
        return true;
    }
    return false;
}

std::int64_t IndexScanner::scannedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_scanned;
}

std::vector<IndexScanner::Job> IndexScanner::nextJobs(int threads)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // An empty result tells the worker to leave. An empty stack alone is not enough for that,
        // since an active worker may still bring new folders.
        if (!m_jobs.empty()) {
            if (m_cancelled)
                return {};
            const std::size_t n = batchSize(m_jobs.size(), threads);
            // Taken from the end, so the newest folders go first and the stack stays smaller than
            // with a walk level by level.
            const auto from = m_jobs.end() - static_cast<std::ptrdiff_t>(n);
            std::vector<Job> batch(std::make_move_iterator(from), std::make_move_iterator(m_jobs.end()));
            m_jobs.erase(from, m_jobs.end());
            // Raised under the same lock that removes the jobs. Each batch handed out needs one
            // call of finish, or the other workers would wait forever.
            ++m_active;
            return batch;
        }
        if (m_active == 0 || m_cancelled)
            return {};
        m_condition.wait(lock);
    }
}

void IndexScanner::finish(std::vector<Job> newJobs, std::int64_t listed)
{
    std::lock_guard lock(m_mutex);
    const bool added = !newJobs.empty();
    // Adding the jobs and lowering m_active happen under one lock, so that no worker sees an empty
    // stack with nobody active while jobs are still on their way.
    m_jobs.insert(m_jobs.end(), std::make_move_iterator(newJobs.begin()), std::make_move_iterator(newJobs.end()));
    --m_active;
    m_scanned += listed;
    // At zero the sleepers must wake even without new jobs, to find that the scan is over.
    if (added || m_active == 0)
        m_condition.notify_all();
}

void IndexScanner::Batch::clear()
{
    staged.clear();
    listed.clear();
    folders.clear();
    itemCount = 0;
}

bool IndexScanner::listFolder(const Job& job, BulkDirectoryReader::ReadBuffer& buffer,
                              const BulkDirectoryReader::ShouldStop& stop, Batch& batch)
{
    using namespace BulkDirectoryReader;
    batch.items.clear();
    batch.names.clear();
    FileDescriptor fd;
    std::uint64_t device = 0;
    // A root is opened as configured, even through a link; below it nothing is followed.
    int status = openFolder(job.path, job.identity, fd, device, !job.identity);
    if (status == 0 && m_beforeReading)
        m_beforeReading(job.path, fd.get());
    if (status == 0)
        status = list(fd.get(), device, job.path, batch.items, batch.names, buffer, stop, &*m_skips);
    fd.reset();
    // A cancelled listing may be incomplete, so it is dropped before anything is staged. Other
    // errors go on and are recorded with the folder.
    if (status == ECANCELED)
        return false;
    // This index ties the folder's subfolders to its staged rows and later to its placement, so
    // staged and listed must grow together, once per folder.
    const std::size_t listing = batch.listed.size();
    const std::string prefix = job.path.ends_with('/') ? job.path : job.path + "/";
    std::vector<bool> ownNoise = IndexStore::ownNoise(batch.items, batch.names);
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
        const ScannedItem& item = batch.items[i];
        // Mount points and links keep their row but are not entered; the same goes for excluded
        // folders below.
        if (!item.isDirectory || item.isMountPoint || item.isSymlink)
            continue;
        std::string child = prefix;
        child.append(batch.names, static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
        if (m_excluded.contains(child))
            continue;
        if (m_noiseFolders.contains(child))
            ownNoise[i] = true;
        batch.folders.push_back(Subfolder{listing, i, std::move(child), FolderIdentity{item.device, item.inode}});
    }
    batch.staged.add(job.id, batch.items, batch.names, &ownNoise);
    batch.listed.push_back(Listed{job.id, status});
    batch.itemCount += static_cast<std::int64_t>(batch.items.size());
    return true;
}

bool IndexScanner::store(Batch& batch, std::vector<Job>& newJobs, std::vector<HugePages::Prefault>& ahead)
{
    // Under the lock only a few counters per folder; the rows are written after it, beside
    // other workers writing theirs.
    IndexStore::Storage::Placement placement = m_store->writePlacing([&](IndexStore::Storage& storage) {
        // Only a folder read without error loses its unread mark, so a failed one stays
        // recognizable.
        for (const Listed& folder : batch.listed)
            if (folder.error == 0)
                storage.flags[folder.id] &= static_cast<std::uint16_t>(
                    ~(IndexStore::Flag::unreadDirectory | IndexStore::Flag::unknownAllocation));
        IndexStore::Storage::Placement placed = storage.place(batch.staged);
        for (HugePages::Prefault& pages : storage.claimPagesAhead())
            ahead.push_back(std::move(pages));
        return placed;
    });
    placement.fill(batch.staged);
    // Must follow fill, as the placed rows have no content until then.
    m_store->publishFilled();
    bool refused = false;
    // One forward pass is enough: listFolder appended the subfolders in the order of their
    // listings.
    auto sub = batch.folders.begin();
    for (std::size_t listing = 0; listing < batch.listed.size(); ++listing) {
        const IndexStore::IdRange range = placement.listings()[listing].range;
        // A range shorter than the staged rows means the store did not take them all. Subfolders
        // past its end have no row, so no job is made for them.
        if (static_cast<std::size_t>(range.size()) < batch.staged.rows(listing))
            refused = true;
        for (; sub != batch.folders.end() && sub->listing == listing; ++sub)
            if (sub->offset < static_cast<std::size_t>(range.size()))
                newJobs.push_back(Job{range.lower + static_cast<std::int32_t>(sub->offset), std::move(sub->path), sub->identity});
    }
    return !refused;
}

void IndexScanner::work(int threads)
{
    BulkDirectoryReader::ReadBuffer buffer;
    Batch batch;
    std::vector<HugePages::Prefault> ahead;
    const ShouldStop stop = [this] { return isCancelled(); };
    for (std::vector<Job> jobs = nextJobs(threads); !jobs.empty(); jobs = nextJobs(threads)) {
        batch.clear();
        // Stopping here still stores the folders of the batch that were listed completely.
        for (const Job& job : jobs)
            if (isCancelled() || !listFolder(job, buffer, stop, batch))
                break;
        std::vector<Job> newJobs;
        if (!store(batch, newJobs, ahead))
            cancel();
        // Runs after a cancel too, because m_active must come down for this batch in every case.
        finish(std::move(newJobs), batch.itemCount);
        // After the new folders are handed out, so that the appends after ours find their
        // pages present.
        for (const HugePages::Prefault& pages : ahead)
            pages.run();
        ahead.clear();
    }
}

} // namespace vf
