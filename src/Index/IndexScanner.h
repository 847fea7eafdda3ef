#pragma once

#include "Index/BulkDirectoryReader.h"
#include "Index/IndexStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

// Fills a store with everything below its roots: a parallel walk, one worker per physical core,
// each listing folders on its own and placing whole batches under one write lock, then writing
// their rows beside the other workers. Readers see a batch once it and every batch placed before
// it are written. One scan per object.
class IndexScanner {
public:
    using ShouldStop = std::function<bool()>;

    IndexScanner(std::shared_ptr<IndexStore> store, std::set<std::string> excluded,
                 std::set<std::string> noiseFolders, ShouldStop shouldStop = {});

    // Lists everything below the roots (added before with addRoot) into the store; returns when
    // every worker has finished. `threads` 0 runs one worker.
    void scan(const std::vector<std::pair<std::int32_t, std::string>>& roots, int threads = performanceCores());
    void cancel();
    bool isCancelled();
    std::int64_t scannedCount() const;
    // How many workers the last scan ran.
    int workerCount() const noexcept { return m_workerCount.load(); }

    // Physical cores within the process's processor affinity.
    static int performanceCores();
    // performanceCores(), at most 3 on a volume mounted read-only.
    static int threadCount(const std::string& path);
    // How many queued folders one worker takes at a time: a fair share, 1 to 32.
    static std::size_t batchSize(std::size_t queued, int threads) noexcept;

    // Mount points not to stat into; by default the kernel's table when the scan starts.
    void setMountSkips(BulkDirectoryReader::MountSkips skips) { m_skips = std::move(skips); }
    // Called with each folder's path and its descriptor once it is opened, before it is listed
    // (a watch added then sees every change the listing misses). Set before scan().
    using BeforeReading = std::function<void(const std::string& path, int folder)>;
    void setBeforeReading(BeforeReading beforeReading) { m_beforeReading = std::move(beforeReading); }

private:
    struct Job {
        std::int32_t id = -1;
        std::string path;
        // As listed in the parent; none for a root.
        std::optional<BulkDirectoryReader::FolderIdentity> identity;
    };
    // A folder to descend into once its listing is stored.
    struct Subfolder {
        std::size_t listing = 0;
        std::size_t offset = 0;
        std::string path;
        BulkDirectoryReader::FolderIdentity identity;
    };
    struct Listed {
        std::int32_t id = -1;
        int error = 0;
    };
    // One worker's listings waiting to be stored, kept from batch to batch for their room.
    struct Batch {
        IndexStore::Storage::Staged staged;
        std::vector<Listed> listed;   // by staged listing
        std::vector<Subfolder> folders;
        std::vector<ScannedItem> items;
        std::string names;
        std::int64_t itemCount = 0;
        void clear();
    };

    void work(int threads);
    // Lists one folder into the batch; false when the scan was stopped during the listing.
    bool listFolder(const Job& job, BulkDirectoryReader::ReadBuffer& buffer,
                    const BulkDirectoryReader::ShouldStop& stop, Batch& batch);
    // Stores the batch: its rows are placed under one write lock and written after it. Gives the
    // jobs of its subfolders and adds the pages to make present for the next appends; false when
    // the store refused a listing for lack of room.
    bool store(Batch& batch, std::vector<Job>& newJobs, std::vector<HugePages::Prefault>& ahead);
    std::vector<Job> nextJobs(int threads);
    void finish(std::vector<Job> newJobs, std::int64_t listed);

    std::shared_ptr<IndexStore> m_store;
    std::set<std::string> m_excluded;
    std::set<std::string> m_noiseFolders;
    ShouldStop m_shouldStop;
    std::optional<BulkDirectoryReader::MountSkips> m_skips;
    BeforeReading m_beforeReading;

    std::atomic<bool> m_cancelledState = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<Job> m_jobs;
    int m_active = 0;
    bool m_cancelled = false;
    std::int64_t m_scanned = 0;
    std::atomic<int> m_workerCount = 0;
};

} // namespace vf
