#pragma once

#include "Index/FSEventsStream.h"
#include "Index/IndexChanges.h"
#include "Index/IndexConfig.h"
#include "Index/IndexEventInbox.h"
#include "Index/IndexHotFolders.h"
#include "Index/IndexPersistence.h"
#include "Index/IndexReconciler.h"
#include "Index/IndexRefreshTree.h"
#include "Index/IndexStore.h"
#include "Platform/SerialQueue.h"

#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

// The life of the file index on its own serial queue "vf-index": loads the sealed snapshot or
// scans, keeps the store current from file-system events (fast flushes for quiet folders,
// deferred ones for busy folders), applies configuration changes, rebuilds on request, saves on
// a timer, when idle and at quit, and compacts. The store it hands out is always complete.
class IndexWorker : public std::enable_shared_from_this<IndexWorker> {
public:
    struct Phase {
        enum class Kind { scanning, loading, ready, updating, unavailable };
        Kind kind = Kind::loading;
        std::int64_t items = 0;   // scanning only

        static Phase scanning(std::int64_t items) { return {Kind::scanning, items}; }
        static Phase loading() { return {Kind::loading, 0}; }
        static Phase ready() { return {Kind::ready, 0}; }
        static Phase updating() { return {Kind::updating, 0}; }
        static Phase unavailable() { return {Kind::unavailable, 0}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    static constexpr double defaultSaveInterval = 1800;
    static constexpr double defaultFastFlushInterval = 0.25;
    static constexpr double defaultDeferredFlushInterval = 2;
    static constexpr double defaultSweepInterval = 600;
    static constexpr std::int64_t pendingLimit = 4096;
    static constexpr std::uint64_t quitGraceNanoseconds = 500'000'000;
    static constexpr std::int64_t compactionMinimum = 50'000;

    struct Options {
        bool watchesChanges = true;
        double saveInterval = defaultSaveInterval;
        double fastFlushInterval = defaultFastFlushInterval;
        double deferredFlushInterval = defaultDeferredFlushInterval;
        std::int64_t replayEventLimit = IndexEventInbox::defaultReplayEventLimit;
        // The hot-folder clock in nanoseconds; monotonic time by default.
        std::function<std::uint64_t()> now;
        IndexReconciler::ReadDirectory readDirectory;   // from disk by default
        IndexReconciler::ReadItem readItem;
        // How often folders the watch budget left unwatched are read again.
        double sweepInterval = defaultSweepInterval;
        // Replaces the event stream's start: gets the roots and the ID to start after.
        std::function<bool(const std::vector<std::string>&, std::uint64_t)> startEvents;
    };

    static std::shared_ptr<IndexWorker> make(Options options);
    static std::shared_ptr<IndexWorker> make();
    ~IndexWorker();

    // Set before start(). Called on the worker's queue, but scan progress, which comes from a
    // timer of its own.
    std::function<void(std::shared_ptr<IndexStore>)> onStore;
    std::function<void(Phase)> onPhase;
    std::function<void(IndexChanges)> onChange;

    void start(IndexConfig config, std::function<void()> completion = {});
    void update(IndexConfig config, std::function<void()> completion = {});
    // From any thread; one full scan however often it is asked for before it starts.
    void rebuildNow();
    void saveWhenIdle(std::function<void()> completion = {});
    // For tests: the live stream the worker watches its roots with.
    FileEventStream& eventStreamForTesting();
    // At quit, on the caller's thread: blocks at most `wait`. After it no scan starts and running
    // work stops half a second later.
    void saveNow(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Events as if they came from the stream; from any thread.
    void receive(const std::vector<FSEventsStream::Event>& events, std::optional<QUuid> generation = std::nullopt);

    const SerialQueue& queue() const noexcept { return m_queue; }
    // Whether a full scan runs; from any thread.
    bool isScanning() const;
    // Waits until no full scan runs, at most `limit`; whether none does.
    bool waitForScanEnd(std::chrono::milliseconds limit) const;

    // Queue-only state, read by tests on the queue.
    std::uint64_t lastEventID() const noexcept { return m_lastEventID; }
    std::uint64_t pendingEventID() const noexcept { return m_pendingEventID; }
    const IndexRefreshTree& pending() const noexcept { return m_pending; }
    bool isDirty() const noexcept { return m_dirty; }
    Phase phase() const noexcept { return m_phase; }
    std::shared_ptr<IndexStore> store() const { return m_store; }

    static std::uint64_t monotonicNow();

private:
    explicit IndexWorker(Options options);

    void boot(IndexConfig config);
    void startWatching(const IndexConfig& config, bool canRebuildOnDrop);
    // Starts the event stream, watching along the catch-up's reads when `alongFolders` fits.
    bool startEvents(const IndexConfig& config, bool canRebuildOnDrop, std::int64_t alongFolders);
    // While a snapshot loads: starts the stream and reads the folders the catch-up will compare;
    // none when that does not apply.
    std::shared_ptr<IndexEarlyReads> readEarly(const IndexConfig& config, const IndexPersistence::Header& header,
                                               std::int64_t entries);
    std::int64_t storedFolders() const;
    static std::int64_t earlyFolderLimit();
    // About how many entries a home holds per folder (a generous guess: fewer is usual).
    static constexpr std::int64_t kEntriesPerFolder = 8;
    void reconfigure(IndexConfig config, std::optional<std::set<std::string>> previous);
    void rebuild();
    void finishUpdates();
    void enter(Phase phase);
    void install(std::shared_ptr<IndexStore> store);
    bool shouldStopRefresh() const;
    bool quitDeadlinePassed() const;
    bool quitDeadlineSet() const;
    bool rebuildRequested() const;
    void markChanged(const IndexChanges& changes, bool scheduleSave);
    void save(bool includeDeferred);
    void compactIfNeeded();

    void scheduleSweep(QUuid generation);
    void sweep();
    void drainInbox();
    // Ends the catch-up's watching along its reads once its delivery was handled.
    void endWatchingAlong();
    void scheduleFlush();
    void scheduleDeferredFlush();
    void flush(bool includeDeferred);
    // The nearest folder the store holds at or above the path, read under the read lock.
    std::optional<std::pair<std::int32_t, std::string>> nearestIndexedFolder(const std::string& path) const;
    void defer(const IndexRefreshTree::Entry& entry, std::set<std::string>& deferredDeep);
    void restoreUnfinished(const std::vector<IndexRefreshTree::Entry>& entries, std::size_t from);

    Options m_options;
    SerialQueue m_queue {"vf-index"};
    IndexReconciler m_reconciler;
    std::optional<IndexConfig> m_config;
    std::shared_ptr<IndexStore> m_store;
    std::uint64_t m_lastEventID = 0;
    std::uint64_t m_pendingEventID = 0;
    std::set<std::string> m_savedExcluded;
    bool m_dirty = false;
    IndexRefreshTree m_pending;
    bool m_rescanNeeded = false;
    bool m_saveScheduled = false;
    IndexHotFolders m_hotFolders;
    bool m_interrupted = false;
    std::unique_ptr<FSEventsStream> m_events;
    IndexEventInbox m_incoming;
    bool m_awaitingHistory = false;
    bool m_watchingFailed = false;
    QUuid m_eventGeneration = QUuid::createUuid();
    Phase m_phase = Phase::loading();

    // Read and set from any thread, each under its own lock.
    mutable std::mutex m_scanningLock;
    mutable std::condition_variable m_scanEnded;
    bool m_scanning = false;
    mutable std::mutex m_rebuildLock;
    bool m_rebuildRequested = false;
    mutable std::mutex m_quitLock;
    std::optional<std::uint64_t> m_quitDeadline;
    // Set once a quit or a rebuild was asked for: until then the many reading threads' stop
    // tests take no lock.
    std::atomic<bool> m_stopMayBeAsked = false;
};

} // namespace vf
