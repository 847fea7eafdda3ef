#pragma once

// The inner state of FileEventStream, shared by its source files only.
#include "Platform/EventBatchTiming.h"
#include "Platform/FileEventStream.h"

#include <pthread.h>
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
#include <utility>

namespace vf {

class FileEventStream::Impl {
public:
    using Clock = std::chrono::steady_clock;
    // A watch: the index of its inotify instance in the high half, the kernel's descriptor in
    // the low half. The main instance has index 0, so its keys equal its descriptors.
    using Watch = std::int64_t;
    static constexpr Watch watchOf(std::size_t instance, int wd)
    {
        return static_cast<Watch>(instance) << 32 | static_cast<std::uint32_t>(wd);
    }
    static constexpr std::size_t instanceOf(Watch watch) { return static_cast<std::size_t>(watch >> 32); }
    static constexpr int descriptorOf(Watch watch) { return static_cast<int>(watch & 0xffffffff); }

    struct Node {
        std::string name;   // a root's node holds its whole path
        Watch parent = -1;
        std::map<std::string, Watch, std::less<>> children;
    };
    // A folder still to be watched: its parent's watch (-1 for a root), name and path.
    struct Pending {
        Watch parent = -1;
        std::string name;
        std::string path;
        dev_t device = 0;
        int order = 0;   // 0 visible, 1 hidden, 2 noise
    };
    struct LoneMove {
        Watch wd = -1;
        Clock::time_point deadline;
    };

    static constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
        | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    // Whether the path is one of the tops or lies below one.
    static bool isBelowOrAt(std::string_view path, const std::set<std::string>& tops);

    ~Impl() { stop(); }

    bool start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency,
               Handler handler);
    void stop();
    // The settings a start takes for its run: the batch timing and budget; the threads' names.
    std::pair<std::string, std::string> takeRunSettings(double latency);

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
    Watch watchFolder(const Pending& folder);
    // Under the tree lock: records a watch just added for the folder (by `wd` of the given
    // instance, negative when adding failed); -1 when it is not kept.
    Watch recordWatchLocked(const Pending& folder, int wd, std::size_t instance = 0);
    void listSubfolders(const Pending& folder, Watch wd, const WalkRules& rules, std::vector<Pending>& found) const;
    void walkInParallel(WalkQueues& walk);
    // The watched parent of a folder below a root and the folder's name; none when the folder
    // is a root, is watched already or its parent is not. Under the tree lock.
    std::optional<Pending> unwatchedChildLocked(std::string_view path) const;
    // The same, first through the folders watched along the catch-up so far, by path.
    std::optional<Pending> alongChildLocked(std::string_view path) const;
    // A watch added along the catch-up with its entries for the tree, made outside the lock.
    struct AlongRecord {
        std::string_view parentPath;   // of the caller's path, which outlives the record
        // The parent's watch as this thread saw it recorded, and in which epoch (-1: unknown).
        Watch knownParent = -1;
        std::uint64_t knownEpoch = 0;
        std::string name;
        std::unordered_map<Watch, Node>::node_type node;
        std::map<std::string, Watch, std::less<>>::node_type child;
        std::unordered_map<std::size_t, Watch>::node_type path;
        static std::optional<AlongRecord> make(std::string_view path, Watch wd);
    };
    // Links the record in when its parent was watched along the catch-up and the folder has no
    // watch yet; false (nothing done) otherwise. Under the tree lock.
    bool recordAlongLocked(AlongRecord& record);
    // Whether the watched folder's path is exactly `path`. Under the tree lock.
    bool hasPathLocked(Watch wd, std::string_view path) const;
    void watchAlong(std::string_view path, int folder);
    void endAlong(bool everyFolderRead);
    void readLoop();
    void helperLoop();
    // Work the helper thread takes after new folders: the walk below a root just added, or a
    // folder no longer excluded.
    struct Request {
        bool isRoot = false;
        std::string path;
        Watch wd = -1;   // a root's
    };
    void runRequest(const Request& request);
    bool addRoot(const std::string& path);
    void removeRoot(const std::string& path);
    void unwatchFolder(std::string_view path);
    void watchAgain(std::string_view path);
    // The watch of a folder at or below a root, by its path; -1 when it has none. Under the tree lock.
    Watch watchAtLocked(std::string_view path) const;
    WalkRules walkRulesLocked() const { return WalkRules{m_isNoise, m_mountPoints}; }
    void handle(const inotify_event& event, std::size_t instance);
    // Reads and handles what one instance has queued.
    void drain(std::size_t instance, char* buffer, std::size_t size);
    int descriptorFor(std::size_t instance) const { return instance == 0 ? m_fd : m_alongFds[instance - 1]; }
    void removeWatch(Watch watch) const { ::inotify_rm_watch(descriptorFor(instanceOf(watch)), descriptorOf(watch)); }
    void post(std::string path, std::uint32_t flags);
    void flush();
    std::string pathOf(Watch wd) const;
    void dropSubtree(Watch wd, bool removeWatches);
    void detachFromParent(Watch wd);
    void wake();

    // Settings that outlive a run.
    // A mutex that spins briefly before it sleeps: the tree is held for a few lookups at a time,
    // far shorter than a sleep and a wake-up, by every catch-up thread once per folder.
    class BriefMutex {
    public:
        BriefMutex()
        {
            pthread_mutexattr_t attributes;
            ::pthread_mutexattr_init(&attributes);
            ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
            ::pthread_mutex_init(&m_mutex, &attributes);
            ::pthread_mutexattr_destroy(&attributes);
        }
        ~BriefMutex() { ::pthread_mutex_destroy(&m_mutex); }
        BriefMutex(const BriefMutex&) = delete;
        BriefMutex& operator=(const BriefMutex&) = delete;
        void lock()
        {
            // A while of trying before the mutex's own short spin and sleep: with a reader per
            // core taking the tree once per folder, most waits were a futex sleep and wake-up,
            // dearer on both sides than the lookups waited for.
            for (int attempt = 0; attempt < 64; ++attempt) {
                if (::pthread_mutex_trylock(&m_mutex) == 0)
                    return;
                for (int pause = 0; pause < 4; ++pause)
                    __builtin_ia32_pause();
            }
            ::pthread_mutex_lock(&m_mutex);
        }
        bool try_lock() { return ::pthread_mutex_trylock(&m_mutex) == 0; }
        void unlock() { ::pthread_mutex_unlock(&m_mutex); }

    private:
        pthread_mutex_t m_mutex;
    };
    // Guards the tree, counts, unwatched list, settings. Not a reader-writer lock: the catch-up's
    // threads look up and record in turns, and a reader-preferring lock starved the recording.
    mutable BriefMutex m_treeMutex;
    std::set<std::string> m_excluded;
    std::set<std::string> m_mountPoints;
    std::function<bool(std::string_view path, std::string_view name)> m_isNoise;
    std::function<void(const std::string&)> m_newFolderHook;
    std::function<bool(std::string_view path)> m_isExcludedWhen;
    std::string m_readerName = "vf-fsevents";
    std::string m_walkerName = "vf-fsevents-walk";
    std::int64_t m_watchLimit = 0;
    bool m_holdsWholeLatency = false;
    std::int64_t m_alongExpected = 0;
    bool m_alongReadsEveryFolder = false;

    // One run.
    int m_fd = -1;
    int m_wakeFd = -1;
    // More instances for the catch-up's threads: the kernel adds a group's watches one at a
    // time, so threads sharing one instance wait for each other. Read with the main one.
    std::vector<int> m_alongFds;
    std::vector<std::string> m_roots;   // changed under the tree lock while the stream runs
    std::unordered_map<Watch, Node> m_nodes;
    std::set<Watch> m_rootWds;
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
    std::set<Watch> m_ignoredBeforeRecorded;
    // Folders watched along the catch-up, by the hash of their path, while no folder moved or
    // went away. A hit counts only once the watched folder's whole path matches.
    std::unordered_map<std::size_t, Watch> m_alongPaths;
    // Changes, to a number no stream used before, whenever those paths are forgotten: a folder's
    // path a thread saw recorded in this epoch is still that folder's path.
    std::uint64_t m_alongEpoch = 0;
    void forgetAlongPathsLocked();
    Handler m_handler;
    std::thread m_reader;
    std::thread m_helper;
    // Set by each thread as it starts: a handler may ask before the thread object is assigned.
    std::atomic<std::thread::id> m_readerId;
    std::atomic<std::thread::id> m_helperId;
    std::atomic<bool> m_stopping{false};

    std::mutex m_batchMutex;   // guards the batch
    std::vector<Event> m_batch;
    std::map<std::pair<std::string, std::uint32_t>, std::size_t> m_batchIndex;
    EventBatchTiming m_timing;

    std::mutex m_helperMutex;
    std::condition_variable m_helperWake;
    std::deque<Pending> m_newFolders;
    std::deque<Request> m_requests;

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    bool m_paused = false;
};

} // namespace vf
