#pragma once

#include "Index/BulkDirectoryReader.h"
#include "Index/ParallelWalk.h"
#include "Index/ScannedItem.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vf {

// Reads every folder below the roots while the snapshot still loads, each one watched right
// before it is read, so that the catch-up after the load compares listings instead of waiting
// for the disk. Knows nothing of the store: it follows folders as they are listed (no mount
// points, nothing excluded), and a listing is only handed out for the object it was read from.
class IndexEarlyReads {
public:
    // Called with each folder as opened for its read, before it is listed, on a walk thread.
    using WatchBeforeReading = std::function<void(const std::string& path, int folder)>;

    // Starts reading on `workers` threads.
    IndexEarlyReads(std::vector<std::string> roots, std::set<std::string> excluded, WatchBeforeReading watch,
                    BulkDirectoryReader::ShouldStop shouldStop, int workers);
    // Stops and waits for the reading threads.
    ~IndexEarlyReads();
    IndexEarlyReads(const IndexEarlyReads&) = delete;
    IndexEarlyReads& operator=(const IndexEarlyReads&) = delete;

    // Reads no further folders; those being read are still kept when done.
    void cancel();
    // Waits until every folder was read (or the reads were stopped).
    void wait();
    // From any thread: moves out the listing of the folder when it was read as the object with
    // this file key (0: any), at most once. False when there is none (yet) to hand out.
    bool take(const std::string& path, std::uint32_t key, std::vector<ScannedItem>& items, std::string& names);
    // The folders read so far.
    std::size_t count() const;

private:
    struct Folder {
        std::uint32_t key = 0;
        std::vector<ScannedItem> items;
        std::string names;
        bool taken = false;
    };
    struct Job {
        std::string path;
        BulkDirectoryReader::ReadOptions options;
    };
    // Listings are kept in shards by path, so that readers and the catch-up taking them rarely
    // wait for one another; a cache line each, or a lock taken in one stalls lookups in the next.
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::unique_ptr<Folder>> folders;
    };
    void run(std::vector<std::string> roots, int workers);
    // Reads one folder and keeps its listing; false to stop the walk.
    bool readFolder(Job& job, std::vector<Job>& below, BulkDirectoryReader::ReadBuffer& buffer);
    Shard& shardOf(std::size_t hash) { return m_shards[hash % m_shards.size()]; }
    // One bit per hash of the paths kept, set once a listing is in its shard: the catch-up asks
    // for every folder, most of them never read early, and on this path a miss in the shards'
    // scattered nodes cost more than the rest of the question.
    static constexpr std::size_t kKeptBits = std::size_t(1) << 18;
    bool mayBeKept(std::size_t hash) const
    {
        const std::size_t bit = (hash / m_shards.size()) % kKeptBits;
        return m_kept[bit / 64].load(std::memory_order_acquire) >> (bit % 64) & 1;
    }

    std::set<std::string> m_excluded;
    WatchBeforeReading m_watch;
    BulkDirectoryReader::ShouldStop m_shouldStop;
    BulkDirectoryReader::MountSkips m_skips;
    std::atomic<bool> m_cancelled{false};
    std::array<Shard, 64> m_shards;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_kept = std::make_unique<std::atomic<std::uint64_t>[]>(kKeptBits / 64);
    std::mutex m_walkMutex;
    std::optional<ParallelWalk<Job>> m_walk;   // set once, under the walk lock
    std::thread m_thread;
};

} // namespace vf
