#pragma once

// The inner state of FileEventStream, shared by its source files only.
#include "Platform/EventBatchTiming.h"
#include "Platform/FileEventStream.h"

#include <sys/inotify.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vf {

class FileEventStream::Impl {
public:
    using Clock = std::chrono::steady_clock;

    struct Node {
        std::string name;   // a root's node holds its whole path
        int parent = -1;
        std::map<std::string, int, std::less<>> children;
    };
    // A folder still to be watched: its parent's watch (-1 for a root), name and path.
    struct Pending {
        int parent = -1;
        std::string name;
        std::string path;
        dev_t device = 0;
        int order = 0;   // 0 visible, 1 hidden, 2 noise
    };
    struct LoneMove {
        int wd = -1;
        Clock::time_point deadline;
    };

    ~Impl() { stop(); }

    bool start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency,
               Handler handler);
    void stop();

    // Walks folders breadth first, visible before hidden before noise, adding watches while the
    // budget lasts; the folders passed over are remembered. Returns the watches added.
    // `wide` reads folders on several threads while the budget is far from running out.
    std::int64_t watchTrees(std::vector<Pending> tops, bool wide = false);

    struct WalkRules {
        std::function<bool(std::string_view path, std::string_view name)> isNoise;
        std::set<std::string> mountPoints;
    };
    // Folders still to watch, by order: visible, hidden, noise.
    struct WalkQueues {
        std::mutex mutex;
        std::condition_variable wake;
        std::array<std::deque<Pending>, 3> queues;
        std::int64_t queued = 0;
        std::int64_t busy = 0;
        std::int64_t added = 0;
        bool done = false;
        WalkRules rules;

        void pushLocked(Pending folder)
        {
            queues[static_cast<std::size_t>(folder.order)].push_back(std::move(folder));
            ++queued;
        }
        std::optional<Pending> popLocked()
        {
            for (auto& queue : queues) {
                if (!queue.empty()) {
                    Pending folder = std::move(queue.front());
                    queue.pop_front();
                    --queued;
                    return folder;
                }
            }
            return std::nullopt;
        }
        void push(Pending folder)
        {
            std::lock_guard lock(mutex);
            pushLocked(std::move(folder));
        }
        std::optional<Pending> pop()
        {
            std::lock_guard lock(mutex);
            return popLocked();
        }
    };
    // Below this budget every walk keeps strict order.
    static constexpr std::int64_t kWideWalkBudget = 1024;
    // Adds a folder's watch and records it in the tree; -1 when it is passed over.
    int watchFolder(const Pending& folder);
    // Under the tree lock: records a watch just added for the folder; -1 when it is not kept.
    int recordWatchLocked(const Pending& folder, int wd);
    void listSubfolders(const Pending& folder, int wd, const WalkRules& rules, std::vector<Pending>& found) const;
    void walkInParallel(WalkQueues& walk);
    // The watched parent of a folder below a root and the folder's name; none when the folder
    // is a root, is watched already or its parent is not. Under the tree lock.
    std::optional<Pending> unwatchedChildLocked(std::string_view path) const;
    // The same, first through the folders watched along the catch-up so far, by path.
    std::optional<Pending> alongChildLocked(std::string_view path) const;
    void watchAlong(std::string_view path);
    void endAlong(bool everyFolderRead);
    void readLoop();
    void helperLoop();
    void handle(const inotify_event& event);
    void post(std::string path, std::uint32_t flags);
    void flush();
    std::string pathOf(int wd) const;
    void dropSubtree(int wd, bool removeWatches);
    void detachFromParent(int wd);
    void wake();

    // Settings that outlive a run.
    // Guards the tree, counts, unwatched list, settings. A plain mutex: the catch-up's threads
    // look up and record in turns, and a reader-preferring lock starved the ones recording.
    mutable std::mutex m_treeMutex;
    std::set<std::string> m_excluded;
    std::set<std::string> m_mountPoints;
    std::function<bool(std::string_view path, std::string_view name)> m_isNoise;
    std::function<void(const std::string&)> m_newFolderHook;
    std::int64_t m_alongExpected = 0;

    // One run.
    int m_fd = -1;
    int m_wakeFd = -1;
    std::vector<std::string> m_roots;
    std::unordered_map<int, Node> m_nodes;
    std::set<int> m_rootWds;
    std::int64_t m_budget = 0;
    // Changed under the tree lock; read without it by the catch-up's threads.
    std::atomic<std::int64_t> m_watches = 0;
    std::atomic<bool> m_exhausted = false;
    std::atomic<bool> m_alongReads{false};
    // The exclusions and mount points as the catch-up began; rewritten only by a later start.
    std::set<std::string> m_alongExcluded;
    std::set<std::string, std::less<>> m_alongMountPoints;
    std::vector<std::string> m_unwatched;
    std::unordered_map<std::uint32_t, LoneMove> m_loneMoves;   // reader thread only
    // Watches the catch-up added whose folder went away before they were recorded.
    std::set<int> m_ignoredBeforeRecorded;
    // Folders watched along the catch-up, by their whole path (two paths never share an entry),
    // while no folder moved or went away.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
    };
    std::unordered_map<std::string, int, PathHash, std::equal_to<>> m_alongPaths;
    Handler m_handler;
    std::thread m_reader;
    std::thread m_helper;
    std::atomic<bool> m_stopping{false};

    std::mutex m_batchMutex;   // guards the batch
    std::vector<Event> m_batch;
    std::map<std::pair<std::string, std::uint32_t>, std::size_t> m_batchIndex;
    EventBatchTiming m_timing;

    std::mutex m_helperMutex;
    std::condition_variable m_helperWake;
    std::deque<Pending> m_newFolders;

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    bool m_paused = false;
};

} // namespace vf
