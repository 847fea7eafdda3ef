/*
 * Keeps an index of the configured roots current. A start loads the snapshot and catches up from
 * its event ID, or scans in full when the snapshot is unusable or has other roots. Events reach
 * the inbox on the stream's thread, are drained on the queue into pending refreshes, and are
 * flushed to the reconciler at once, soon, or later for hot folders. The last event ID stays
 * behind requests still pending and is saved with the store, so the next start can replay them.
 * Quit and rebuild requests are flags under their own locks that running work polls.
 */
#include "Index/IndexWorker.h"

#include "Index/IndexPersistence.h"
#include "Index/IndexScanner.h"
#include "Index/IndexTimeline.h"
#include "Platform/FileEventStream.h"
#include "Platform/Error.h"
#include "Storage/SecureStorage.h"
#include "Storage/SecureStorageContext.h"
#include "Support/MountPoints.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcIndex, "vellfiles.index")

using namespace std::chrono;

// ioprio_set(2): the calling thread (who 1 with id 0) in the idle class (3 << 13).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioIdle = 3 << 13;

// Paths in log lines are the user's private business unless asked for when debugging.
std::string shown(const std::string& path)
{
    // Read once per process: a change of the variable after the first call has no effect.
    static const bool showPrivate = qEnvironmentVariableIntValue("VELLFILES_LOG_PRIVATE") == 1;
    return showPrivate ? path : std::string("<private>");
}

milliseconds delayOf(double seconds)
{
    // 0.4 becomes 400 ms and a negative value 0. Infinity has no millisecond count, so the sweep
    // and the save test for it before they come here.
    return milliseconds(static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 1000)));
}

std::string describe(const std::exception_ptr& failure)
{
    try {
        // An exception_ptr can't be looked into directly; rethrowing it lets the handlers pick the
        // text by type. The last one takes whatever does not derive from std::exception.
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.message().toStdString();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::vector<std::string> rootPaths(const std::vector<IndexStore::Root>& roots)
{
    std::vector<std::string> paths;
    for (const IndexStore::Root& root : roots)
        paths.push_back(root.path);
    return paths;
}

// Progress of a full scan every half second from a thread of its own, until stopped.
class ProgressTicker {
public:
    template<class Tick>
    explicit ProgressTicker(Tick tick)
        : m_thread([this, tick = std::move(tick)] {
              std::unique_lock lock(m_mutex);
              while (!m_stopped) {
                  // The wait gives true only once stopped, whether woken or timed out; false means
                  // half a second went by and a tick is due.
                  if (m_wake.wait_for(lock, milliseconds(500), [this] { return m_stopped; }))
                      break;
                  // The tick runs unlocked, so stop() can raise its flag meanwhile; it then waits
                  // in join for that tick to end.
                  lock.unlock();
                  tick();
                  lock.lock();
              }
          })
    {
    }
    // No tick follows once this returns.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
        // The destructor calls this again after an explicit stop; by then the thread is no longer
        // joinable and the second call does nothing.
        if (m_thread.joinable())
            m_thread.join();
    }
    ~ProgressTicker() { stop(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    // Must stay the last member: members are built in the order declared, and the thread uses the
    // mutex, the condition and the flag as soon as it starts.
    std::thread m_thread;
};

} // namespace

std::uint64_t IndexWorker::monotonicNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // In nanoseconds: 2 s and 5 ns give 2,000,000,005. The monotonic clock is not moved when the
    // system time is set, so deadlines compared against it hold.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

std::shared_ptr<IndexWorker> IndexWorker::make(Options options)
{
    // The event handler holds the worker while it passes a batch on, on the stream's thread. Let
    // go last there, the worker would stop its stream from that thread and wait for its end.
    return std::shared_ptr<IndexWorker>(new IndexWorker(std::move(options)), [](IndexWorker* worker) {
        if (worker->m_events->isOwnThread())
            std::thread([worker] { delete worker; }).detach();
        else
            delete worker;
    });
}

std::shared_ptr<IndexWorker> IndexWorker::make()
{
    return make(Options());
}

IndexWorker::IndexWorker(Options options)
    : m_options(std::move(options))
    , m_hotFolders(m_options.fastFlushInterval, m_options.deferredFlushInterval)
    , m_events(std::make_unique<FSEventsStream>())
    , m_incoming(IndexEventInbox::defaultFolderLimit, m_options.replayEventLimit)
{
    // Draining and flushing call this clock without testing it, so it must be filled in here.
    if (!m_options.now)
        m_options.now = &IndexWorker::monotonicNow;
    m_reconciler = IndexReconciler::onDisk({});
    // Replacements go in before the wrapper below takes over the reader; set after it, they would
    // drop the watch that comes before each read.
    if (m_options.readDirectory)
        m_reconciler.readDirectory = m_options.readDirectory;
    if (m_options.readItem)
        m_reconciler.readItem = m_options.readItem;
    // The worker owns the reconciler, so it outlives every call of this.
    m_reconciler.shouldStopRefresh = [this] { return shouldStopRefresh(); };
    // During a catch-up each folder gets its watch right before it is listed, so a change made
    // after the read is reported (the stream does nothing here otherwise); on the walk's own
    // threads through the folder as opened for the read.
    m_reconciler.readDirectory = [this, read = std::move(m_reconciler.readDirectory),
                                  given = bool(m_options.readDirectory)](const std::string& path,
        std::vector<ScannedItem>& items, std::string& names, BulkDirectoryReader::ReadBuffer& buffer,
        const BulkDirectoryReader::ShouldStop& stop, const BulkDirectoryReader::ReadOptions& options) {
        // A supplied reader does not hand out the folder it opened, so the watch is set by path
        // before calling it. The built-in reader calls back with the open folder, and -1 is passed
        // when the read is not on a walk thread.
        if (given) {
            m_events->watchBeforeReading(path);
            return read(path, items, names, buffer, stop, options);
        }
        return BulkDirectoryReader::read(path, items, names, buffer, stop, options, [&](int folder) {
            m_events->watchBeforeReading(path, BulkDirectoryReader::onWalkThread() ? folder : -1);
        });
    };
}

FileEventStream& IndexWorker::eventStreamForTesting()
{
    return m_events->platformStream();
}

IndexWorker::~IndexWorker()
{
    // By now the handler's weak pointer can no longer be locked, so a late batch is dropped.
    // Stopping comes first, while the other members still exist.
    m_events->stop();
}

bool IndexWorker::isScanning() const
{
    std::lock_guard lock(m_scanningLock);
    return m_scanning;
}

bool IndexWorker::waitForScanEnd(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_scanningLock);
    // True at once when no scan runs, false when the limit passes with one still running. The
    // condition is tested again at each wake, so a stray wake does not end the wait.
    return m_scanEnded.wait_for(lock, limit, [this] { return !m_scanning; });
}

bool IndexWorker::quitDeadlineSet() const
{
    std::lock_guard lock(m_quitLock);
    return m_quitDeadline.has_value();
}

bool IndexWorker::quitDeadlinePassed() const
{
    std::lock_guard lock(m_quitLock);
    // False as long as no deadline is set. This reads the real monotonic clock, not m_options.now:
    // the deadline was computed from the same one, and a replaced clock must not shift it.
    return m_quitDeadline && *m_quitDeadline < monotonicNow();
}

bool IndexWorker::rebuildRequested() const
{
    std::lock_guard lock(m_rebuildLock);
    return m_rebuildRequested;
}

bool IndexWorker::shouldStopRefresh() const
{
    // Refreshes poll this often, so a single atomic read spares them both locks until someone has
    // asked for a quit or a rebuild. Whoever sets either request must raise this flag too, or
    // running work won't notice.
    if (!m_stopMayBeAsked.load(std::memory_order_acquire))
        return false;
    return quitDeadlinePassed() || rebuildRequested();
}

void IndexWorker::enter(Phase phase)
{
    // The same phase is not reported twice in a row. The phase is stored before the callback runs.
    // Progress ticks of a scan go to onPhase directly and leave m_phase alone.
    if (m_phase == phase)
        return;
    if (phase.kind == Phase::Kind::ready)
        IndexTimeline::step("ready");
    m_phase = phase;
    if (onPhase)
        onPhase(phase);
}

void IndexWorker::install(std::shared_ptr<IndexStore> store)
{
    // Whoever still holds the former store by its shared pointer keeps a whole, if older, index;
    // nothing is changed under them by the swap.
    m_store = std::move(store);
    if (onStore)
        onStore(m_store);
}

// Public entry points: each is one item on the queue.

void IndexWorker::start(IndexConfig config, std::function<void()> completion)
{
    // The weak pointer keeps a queued item from prolonging the worker's life. The completion runs
    // even when the worker is gone, so a caller waiting for it is not left hanging.
    m_queue.async([weak = weak_from_this(), config = std::move(config), completion = std::move(completion)]() mutable {
        if (auto self = weak.lock())
            self->boot(std::move(config));
        if (completion)
            completion();
    });
}

void IndexWorker::update(IndexConfig config, std::function<void()> completion)
{
    m_queue.async([weak = weak_from_this(), config = std::move(config), completion = std::move(completion)]() mutable {
        if (auto self = weak.lock())
            self->reconfigure(std::move(config), std::nullopt);
        if (completion)
            completion();
    });
}

void IndexWorker::rebuildNow()
{
    // A running scan already builds a new store, so a request during one is dropped, as is a
    // second request while the first is pending.
    if (isScanning())
        return;
    {
        std::lock_guard lock(m_rebuildLock);
        if (m_rebuildRequested)
            return;
        // The flag goes up before the item is queued, so a refresh now running stops at its next
        // poll. That refresh then rebuilds by itself and lowers the flag, and the item queued
        // below finds it down and returns: one rebuild, not two.
        m_rebuildRequested = true;
        m_stopMayBeAsked = true;
    }
    m_queue.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->rebuildRequested())
            return;
        self->rebuild();
        // Lowered only after the rebuild, so requests made while it ran are met by it.
        std::lock_guard lock(self->m_rebuildLock);
        self->m_rebuildRequested = false;
    });
}

void IndexWorker::saveWhenIdle(std::function<void()> completion)
{
    m_queue.async([weak = weak_from_this(), completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            // Compaction replaces the store and marks it dirty, so it comes before the save, which
            // then writes the smaller one.
            self->compactIfNeeded();
            self->save(true);
        }
        if (completion)
            completion();
    });
}

void IndexWorker::saveNow(std::chrono::milliseconds wait)
{
    {
        std::lock_guard lock(m_quitLock);
        // The first call fixes the deadline; later calls can't push it further out.
        if (!m_quitDeadline)
            m_quitDeadline = monotonicNow() + quitGraceNanoseconds;
        m_stopMayBeAsked = true;
    }
    // A running scan stops by itself once the deadline passes and is rolled back.
    if (isScanning())
        return;
    // Shared between caller and queue item: when the wait below times out, the item may still run
    // later and needs the mutex and the signal to exist.
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    m_queue.async([weak = weak_from_this(), done] {
        if (auto self = weak.lock())
            self->save(true);
        // Reached even if the worker is gone, so the caller does not sit out the whole wait for
        // nothing.
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->signal.notify_all();
    });
    std::unique_lock lock(done->mutex);
    if (!done->signal.wait_for(lock, wait, [&] { return done->done; }))
        qCInfo(lcIndex, "Index still busy at quit; the next launch catches up");
}

// Start-up, watching, configuration.

void IndexWorker::boot(IndexConfig config)
{
    IndexTimeline::begin("start");
    m_config = config;
    // Everything a former run left over goes first: early reads, pending requests and hot marks
    // belong to the old store and must not be applied to the one about to be loaded.
    m_reconciler.earlyReads.reset();
    m_pending.removeAll();
    m_hotFolders.removeAll();
    m_rescanNeeded = false;
    m_interrupted = false;
    enter(Phase::loading());

    std::shared_ptr<IndexStore> loaded;
    IndexPersistence::Header header;
    std::string outcome;
    std::shared_ptr<IndexEarlyReads> early;
    // Kept because readEarly moves m_lastEventID to the snapshot's ID; if the snapshot then proves
    // unusable, the old value is put back.
    const std::uint64_t lastEventID = m_lastEventID;
    if (!config.storage) {
        outcome = "saving is not available";
    } else {
        try {
            // The callback gets the header and the entry count while the load is still going on,
            // which lets folder reads overlap with it.
            std::tie(loaded, header) = IndexPersistence::load(config.file, *config.storage,
                [&](const IndexPersistence::Header& started, std::int64_t entries) {
                    IndexTimeline::step("snapshot header read");
                    early = readEarly(config, started, entries);
                    IndexTimeline::step("early reads %s", early ? "started" : "not used");
                });
        } catch (...) {
            // A failed load is not fatal: the store stays null, the reason goes to the log, and
            // the path below ends in a full scan.
            outcome = describe(std::current_exception());
        }
    }
    IndexTimeline::step("snapshot loaded, %zu folders read early", early ? early->count() : 0);
    // The lists are compared in order, so a snapshot of /a, /b does not serve a configuration of
    // /b, /a and leads to a full scan.
    if (loaded && rootPaths(header.roots) == config.roots) {
        const std::int64_t count = loaded->read([](const IndexStore::Storage& s) { return s.count(); });
        qCInfo(lcIndex, "Loaded %ld entries, replaying events since %llu", static_cast<long>(count),
            static_cast<unsigned long long>(header.eventID));
        install(std::move(loaded));
        // Our event IDs keep rising across launches: the next ones come after the snapshot's.
        FSEventsStream::advanceEventIDs(header.eventID);
        m_lastEventID = header.eventID;
        m_pendingEventID = header.eventID;
        m_savedExcluded = std::set<std::string>(header.excluded.begin(), header.excluded.end());
        // The real folder count is known only now. With a limit of 1000 and 2 roots, 998 stored
        // folders are already too many, as 998 + 2 reaches the limit.
        if (early && storedFolders() + static_cast<std::int64_t>(config.roots.size()) >= earlyFolderLimit()) {
            // Too many folders to be watched in the order of the reads: the plain start orders them.
            early.reset();
            m_events->stop();
        }
        // Here the stream already runs, started by readEarly with the snapshot's ID, so only the
        // phase and the sweep are left to set up. Calling startWatching would start it a second
        // time.
        if (early) {
            enter(Phase::updating());
            // Whatever the early reads have not reached yet the catch-up reads itself: it
            // compares as it goes and drops listings that match, where keeping them costs memory.
            // The folders still being read are handed over as they come.
            early->cancel();
            m_reconciler.earlyReads = std::move(early);
            scheduleSweep(m_eventGeneration);
        } else {
            startWatching(config, true);
        }
        IndexTimeline::step("watching started");
        // The exclusions may have changed since the snapshot was written. The store still reflects
        // the saved set, so the difference is applied once the store is installed and watched.
        if (m_savedExcluded != config.excluded)
            reconfigure(config, m_savedExcluded);
        return;
    }
    if (early) {
        // Read for nothing: the store is rebuilt, or the snapshot could not be used.
        early.reset();
        // The early reads set watches on the stream, so they are let go before it stops.
        m_events->stop();
        m_lastEventID = lastEventID;
    }
    if (loaded) {
        outcome = "the snapshot covers other roots";
        for (const std::string& root : rootPaths(header.roots))
            outcome += " " + shown(root);
    }
    qCInfo(lcIndex, "Full scan: %s", outcome.c_str());
    rebuild();
}

std::int64_t IndexWorker::storedFolders() const
{
    if (!m_store)
        return 0;
    // Walks every entry under one read, so the cost grows with the index. Deleted entries keep
    // their slot and are left out by isLive.
    return m_store->read([](const IndexStore::Storage& s) {
        std::int64_t count = 0;
        for (std::int32_t id = 0; id < s.count(); ++id)
            count += s.isLive(id) && s.isDirectory(id);
        return count;
    });
}

std::int64_t IndexWorker::earlyFolderLimit()
{
    // The stream's own rule for watching along reads.
    return FileEventStream::alongFolderLimit();
}

std::shared_ptr<IndexEarlyReads> IndexWorker::readEarly(const IndexConfig& config,
                                                        const IndexPersistence::Header& header, std::int64_t entries)
{
    // Only where the catch-up reads the disk on many threads, and when the folders, fewer than
    // the entries, may fit the watch budget at some 16 entries each.
    const std::int64_t limit = earlyFolderLimit() - static_cast<std::int64_t>(config.roots.size());
    // Each entry is at most one folder. With a limit of 1002 and 2 roots, 1000 remain and up to
    // 16,000 entries pass. The exact check follows in boot once the store is loaded. Null means
    // nothing was started and the plain start takes over.
    if (!m_options.watchesChanges || m_options.startEvents || m_options.readDirectory
        || m_reconciler.readAheadWorkers < 2 || rootPaths(header.roots) != config.roots || entries > 16 * limit)
        return nullptr;
    FSEventsStream::advanceEventIDs(header.eventID);
    const std::uint64_t before = m_lastEventID;
    // startEvents begins the stream at m_lastEventID, so the snapshot's ID must be in place before
    // the call; a failed start puts the old one back.
    m_lastEventID = header.eventID;
    // The stream makes room for the folders it expects before the first read, on this thread:
    // room for every entry was hundreds of fresh pages at a hundred thousand, each a fault. The
    // folders are counted once the store is loaded, and the stream grows past a low guess.
    const std::int64_t expectedFolders = entries / kEntriesPerFolder + 1;
    if (!startEvents(config, true, std::max<std::int64_t>(1, std::min(expectedFolders, limit - 1)))) {
        m_events->stop();
        m_lastEventID = before;
        return nullptr;
    }
    // The callbacks hold a bare pointer to the worker. That works because the reads belong to
    // boot, which runs on a held worker, or to the worker's own reconciler.
    return std::make_shared<IndexEarlyReads>(config.roots, config.excluded,
        [this](const std::string& path, int folder) { m_events->watchBeforeReading(path, folder); },
        [this] { return shouldStopRefresh(); }, m_reconciler.readAheadWorkers);
}

bool IndexWorker::startEvents(const IndexConfig& config, bool canRebuildOnDrop, std::int64_t alongFolders)
{
    // A new generation for each start: batches still under way from the former stream carry the
    // old one and are thrown away in drainInbox.
    m_eventGeneration = QUuid::createUuid();
    // The inbox is set up for this generation before the stream starts, so that the first batch
    // already finds it ready.
    m_incoming.reset(m_eventGeneration, config.roots, config.excluded, m_options.watchesChanges, canRebuildOnDrop);
    m_awaitingHistory = m_options.watchesChanges;
    m_watchingFailed = false;
    if (m_options.startEvents)
        return m_options.startEvents(config.roots, m_lastEventID);
    // The old stream is stopped before exclusions, noise and handler are replaced, and all of them
    // are set before the new start, which may deliver at once.
    m_events->stop();
    m_events->setExcluded(config.excluded);
    m_events->setNoise(config.noise);
    m_events->setWatchingAlongReads(alongFolders);
    m_events->handler = [weak = weak_from_this(), generation = m_eventGeneration](
                            std::vector<FSEventsStream::Event> events) {
        if (auto self = weak.lock())
            self->receive(events, generation);
    };
    return m_events->start(config.roots, m_lastEventID, 0.4);
}

void IndexWorker::startWatching(const IndexConfig& config, bool canRebuildOnDrop)
{
    // Without watching there is no history to wait for, so the index is ready at once. The
    // generation still changes, which also ends any sweep timer of an earlier one.
    if (!m_options.watchesChanges) {
        m_eventGeneration = QUuid::createUuid();
        m_incoming.reset(m_eventGeneration, config.roots, config.excluded, false, canRebuildOnDrop);
        m_awaitingHistory = false;
        m_watchingFailed = false;
        enter(Phase::ready());
        return;
    }
    enter(Phase::updating());
    // A loaded store is caught up by reading every folder: the watches come with those reads.
    const bool started = startEvents(config, canRebuildOnDrop, canRebuildOnDrop ? storedFolders() : 0);
    if (!started) {
        // Remembered so that finishUpdates later reports unavailable again and not ready: the
        // store can be searched but no longer follows changes.
        m_watchingFailed = true;
        enter(Phase::unavailable());
        return;
    }
    if (!m_options.startEvents)
        scheduleSweep(m_eventGeneration);
}

void IndexWorker::scheduleSweep(QUuid generation)
{
    // An infinite interval turns sweeps off.
    if (!std::isfinite(m_options.sweepInterval))
        return;
    // Each timer fires once and sets the next. A new generation breaks the chain, so a restarted
    // stream has one chain of sweeps and not one for each start.
    m_queue.asyncAfter(delayOf(m_options.sweepInterval), [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || generation != self->m_eventGeneration)
            return;
        self->sweep();
        self->scheduleSweep(generation);
    });
}

// Folders beyond the watch budget send no events, nor do changes made on the server of a root on
// a network or FUSE file system: they are read again now and then, at the disk's idle priority
// so that nothing the user does waits for them.
void IndexWorker::sweep()
{
    // With a full scan due or the program quitting, reading these folders would be wasted.
    if (!m_config || !m_store || m_rescanNeeded || quitDeadlineSet())
        return;
    std::vector<std::string> folders = m_events->unwatchedRoots();
    for (const std::string& root : m_config->roots)
        if (!MountPoints::isLocal(root))
            folders.push_back(root);
    bool queued = false;
    for (const std::string& root : folders) {
        if (IndexRefresh::isExcluded(root, m_config->excluded))
            continue;
        // No event stands behind this request, hence 0: in flush an earliest ID of 0 sets no bound
        // on how far m_lastEventID may advance.
        m_pending.insert(root, IndexRefresh::directory(true), 0);
        queued = true;
    }
    if (!queued)
        return;
    // The class belongs to the thread, not to the work, so the old value is read first and set
    // again after the flush; else later work on this thread would run at idle priority too.
    const int before = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, 0);
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
    flush(true);
    if (before >= 0)
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, before);
}

void IndexWorker::reconfigure(IndexConfig config, std::optional<std::set<std::string>> previous)
{
    // boot passes the set stored with the snapshot; otherwise the set the present store was last
    // brought in line with serves.
    const std::set<std::string> before = previous ? *previous : m_savedExcluded;
    const bool rootsChanged = !m_config || m_config->roots != config.roots;
    m_config = config;
    // The inbox learns the new exclusions first, so that events under them need not pile up while
    // the store is being adapted.
    m_incoming.exclude(config.excluded);
    if (!m_store)
        return;
    if (rootsChanged) {
        qCInfo(lcIndex, "Roots changed, full scan");
        rebuild();
        return;
    }
    // Other settings, such as noise, are kept in m_config without reading any folder again; the
    // stream takes them over at its next start.
    if (before == config.excluded)
        return;

    enter(Phase::updating());
    IndexRefreshPass pass;
    // Polled before each folder, so a quit or a rebuild waits for one folder at most. With {A, B}
    // excluded before and {B, C} now, A is read in full, C is emptied and B is left alone.
    const auto stopHere = [&] {
        if (pass.interrupted)
            return true;
        if (quitDeadlinePassed() || rebuildRequested()) {
            pass.interrupted = true;
            return true;
        }
        return false;
    };
    // Folders no longer excluded are read in full; sets iterate in ascending byte order.
    for (const std::string& path : before) {
        if (config.excluded.contains(path))
            continue;
        if (stopHere())
            break;
        const std::optional<std::int32_t> id =
            m_store->read([&](const IndexStore::Storage& s) { return s.lookup(path); });
        if (id)
            m_reconciler.refreshFolder(*id, path, true, std::nullopt, *m_store, *m_config, pass);
    }
    // Folders excluded now keep their entry and lose their contents.
    for (const std::string& path : config.excluded) {
        if (before.contains(path))
            continue;
        if (stopHere())
            break;
        // Lookup and removal share one write, so the entry found can't change in between. A path
        // the store does not know needs nothing.
        m_store->write([&](IndexStore::Storage& s) {
            if (const std::optional<std::int32_t> id = s.lookup(path))
                s.removeChildren(s.children(*id), *id);
        });
    }
    m_interrupted = pass.interrupted;
    if (!pass.interrupted) {
        // The saved set advances only when the whole difference was applied. After an interruption
        // the old set stays and is written with the store, so the next start works the difference
        // out again.
        m_savedExcluded = config.excluded;
        markChanged(IndexChanges::all(), true);
    } else if (rebuildRequested()) {
        rebuild();
        std::lock_guard lock(m_rebuildLock);
        m_rebuildRequested = false;
    } else {
        markChanged(IndexChanges::all(), false);
    }
    finishUpdates();
}

void IndexWorker::rebuild()
{
    m_reconciler.earlyReads.reset();
    if (!m_config)
        return;
    // A scan begun at quit would be rolled back anyway; marking the work interrupted keeps the
    // phase from turning ready.
    if (quitDeadlineSet()) {
        m_interrupted = true;
        return;
    }
    {
        std::lock_guard lock(m_scanningLock);
        m_scanning = true;
    }
    // These three are put back if the scan is cancelled, so that the old store and its event ID
    // match again.
    const std::uint64_t oldLast = m_lastEventID;
    const std::uint64_t oldPending = m_pendingEventID;
    const bool oldRescan = m_rescanNeeded;

    m_events->stop();
    // Taken before the first folder is read. A change made during the scan then has a later ID and
    // is replayed over the new store; an ID taken afterwards could skip it.
    const std::uint64_t scanStart = FSEventsStream::currentEventID();
    m_lastEventID = scanStart;
    m_pendingEventID = scanStart;
    m_pending.removeAll();
    m_hotFolders.removeAll();
    m_rescanNeeded = false;
    m_interrupted = false;
    // Events from here on wait in the inbox and are applied over the new store.
    startWatching(*m_config, false);

    auto fresh = std::make_shared<IndexStore>();
    const std::int64_t previousCount =
        m_store ? m_store->read([](const IndexStore::Storage& s) { return static_cast<std::int64_t>(s.count()); }) : 0;
    const std::int64_t expected =
        IndexStore::Storage::reserveCount(IndexStore::estimatedEntries(m_config->roots), previousCount);
    std::vector<std::pair<std::int32_t, std::string>> roots;
    fresh->write([&](IndexStore::Storage& s) {
        s.reserve(expected);
        for (const std::string& root : m_config->roots) {
            // A root that can't be added gives a negative ID and is left out of the scan.
            const std::int32_t id = s.addRoot(root, 0, IndexStore::foldsNames(root));
            if (id >= 0)
                roots.emplace_back(id, root);
        }
    });
    IndexScanner scanner(fresh, m_config->excluded, m_config->noise, [weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->quitDeadlinePassed();
    });
    enter(Phase::scanning(0));
    {
        // Runs on the ticker's thread, so it calls onPhase itself and does not touch m_phase,
        // which the queue's work uses.
        ProgressTicker ticker([this, &scanner] {
            if (onPhase)
                onPhase(Phase::scanning(scanner.scannedCount()));
        });
        scanner.scan(roots, IndexScanner::performanceCores());
        // Stopped before the result is looked at, so no late scanning report can come after the
        // phases set below.
        ticker.stop();
    }

    // The new store is simply dropped: the old one was never replaced and goes on serving
    // searches, with its own event IDs.
    if (scanner.isCancelled() && quitDeadlinePassed()) {
        m_events->stop();
        m_lastEventID = oldLast;
        m_pendingEventID = oldPending;
        m_rescanNeeded = oldRescan;
        m_interrupted = true;
    } else {
        // Done before install, so that nobody gets to read the store half finished.
        fresh->write([](IndexStore::Storage& s) { s.aggregate(); });
        install(std::move(fresh));
        // Without this, save would find an older file in place and skip writing.
        m_dirty = true;
        m_lastEventID = scanStart;
        m_savedExcluded = m_config->excluded;
        save(true);
        if (m_options.watchesChanges && !m_watchingFailed)
            enter(Phase::updating());
        finishUpdates();
    }
    {
        // Lowered only after the save, so waitForScanEnd returns when the new index has been
        // handed over and its save tried, not just read.
        std::lock_guard lock(m_scanningLock);
        m_scanning = false;
    }
    m_scanEnded.notify_all();
}

void IndexWorker::finishUpdates()
{
    // While requests are left, a rescan is due or work was cut short, the phase stays as it is.
    // Ready also waits for the end of the replayed history, since until then the store may lack
    // changes made before the start.
    if (!m_pending.isEmpty() || m_rescanNeeded || m_interrupted)
        return;
    if (m_watchingFailed)
        enter(Phase::unavailable());
    else if (!m_awaitingHistory)
        enter(Phase::ready());
}

// Changes and saving.

void IndexWorker::markChanged(const IndexChanges& changes, bool scheduleSave)
{
    m_dirty = true;
    if (onChange)
        onChange(changes);
    // One timer at a time: changes that come while it runs are covered by the same save, and do
    // not push it back.
    if (!scheduleSave || m_saveScheduled || !std::isfinite(m_options.saveInterval))
        return;
    m_saveScheduled = true;
    m_queue.asyncAfter(delayOf(m_options.saveInterval), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // Lowered before saving: save may flush pending requests, and changes found there must be
        // able to set a new timer.
        self->m_saveScheduled = false;
        self->compactIfNeeded();
        self->save(false);
    });
}

void IndexWorker::save(bool includeDeferred)
{
    // A store known to have missed events is never written.
    if (m_rescanNeeded)
        return;
    // Pending requests are applied first, so the file is as current as it can be. Without
    // includeDeferred hot folders stay pending, and m_lastEventID stays behind them. After an
    // interruption nothing is flushed, as it would be cut short again.
    if (!m_pending.isEmpty() && !m_interrupted)
        flush(includeDeferred);
    if (!m_config || !m_store)
        return;
    // The index never makes the storage key (nor has the user told that it can't be kept): it
    // seals once a key exists, else it is rebuilt at the next start.
    if (!m_config->storage || !m_config->storage->key(SecureStorage::KeyUse::open)) {
        static std::once_flag told;
        std::call_once(told, [] { qCInfo(lcIndex, "Saving is not available; the index is rebuilt at each start"); });
        return;
    }
    const std::string path = m_config->file.path();
    // An unchanged store is written only when its file is absent.
    if (!m_dirty && ::access(path.c_str(), F_OK) == 0)
        return;
    try {
        // The set the store really reflects, not the configured one: the two differ after an
        // interrupted change of exclusions, and the next start relies on that difference.
        const std::vector<std::string> excluded(m_savedExcluded.begin(), m_savedExcluded.end());
        IndexPersistence::save(*m_store, m_lastEventID, excluded, m_config->file, *m_config->storage);
        // Reached only when the save succeeded; after a failure the store stays dirty and a later
        // save tries again.
        m_dirty = false;
    } catch (...) {
        qCCritical(lcIndex, "Could not save index: %s", describe(std::current_exception()).c_str());
    }
}

void IndexWorker::compactIfNeeded()
{
    if (!m_store)
        return;
    // Both numbers come from one read, so they describe the same moment.
    const auto [deleted, count] = m_store->read([](const IndexStore::Storage& s) {
        return std::pair<std::int64_t, std::int64_t>(s.deletedCount(), s.count());
    });
    // Copying pays only when at least a quarter of the slots are deleted and the minimum is
    // reached: of 400,000 slots, 100,000 must be deleted.
    if (deleted < compactionMinimum || deleted * 4 < count)
        return;
    std::shared_ptr<IndexStore> compacted = m_store->read([](const IndexStore::Storage& s) { return s.compacted(); });
    const std::int64_t after = compacted->read([](const IndexStore::Storage& s) { return s.count(); });
    install(std::move(compacted));
    m_dirty = true;
    qCInfo(lcIndex, "Compacted index: %ld → %ld entries", static_cast<long>(count), static_cast<long>(after));
}

// Events.

void IndexWorker::receive(const std::vector<FSEventsStream::Event>& events, std::optional<QUuid> generation)
{
    // Runs on the stream's thread and so uses just the inbox and the queue; the store and the
    // pending requests are left to drainInbox.
    if (m_incoming.append(events, generation))
        m_queue.async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drainInbox();
        });
}

void IndexWorker::drainInbox()
{
    std::optional<IndexEventInbox::Delivery> delivery = m_incoming.take();
    // Nothing to take, or a batch from a stream replaced since: its IDs and folders must not mix
    // with the present ones.
    if (!delivery || delivery->generation != m_eventGeneration)
        return;
    m_pendingEventID = std::max(m_pendingEventID, delivery->lastID);
    // Noted before the flag is cleared, so that the batch which ends the history still counts as
    // part of the replay.
    const bool replaying = m_awaitingHistory;
    if (delivery->historyDone)
        m_awaitingHistory = false;
    if (const auto& event = delivery->invalidation) {
        if (event->flags & 0x28)
            qCInfo(lcIndex, "Event invalidates index: %s flags %u", shown(event->path).c_str(), event->flags);
        else if (event->flags & 0x6)
            qCInfo(lcIndex, "Dropped events during replay (%s flags %u); rebuilding index", shown(event->path).c_str(),
                event->flags);
        else
            qCInfo(lcIndex, "Replay exceeded event limit at %llu; rebuilding index",
                static_cast<unsigned long long>(event->id));
        m_rescanNeeded = true;
    }
    // The folders of this batch are not queued: flush answers the flag with a full scan, which
    // reads them anyway.
    if (m_rescanNeeded) {
        enter(Phase::updating());
        flush(true);
        return;
    }
    const std::uint64_t now = m_options.now();
    m_hotFolders.prune(now);
    bool queued = false;
    bool needsFast = false;
    for (const auto& [path, request] : delivery->folders) {
        if (m_config && IndexRefresh::isExcluded(path, m_config->excluded))
            continue;
        const auto id = delivery->folderEventIDs.find(path);
        // A folder's own event ID is preferred, the batch's last ID being the fallback. It later
        // decides how far m_lastEventID may move.
        const std::uint64_t eventID = id != delivery->folderEventIDs.end() ? id->second : delivery->lastID;
        m_pending.insert(path, request, eventID);
        queued = true;
        // One folder that is not hot is enough for the fast flush; the hot ones beside it are put
        // off again there.
        if (m_hotFolders.windowNanoseconds == 0 || !m_hotFolders.isHot(path, now))
            needsFast = true;
    }
    // New requests give interrupted work another chance; with the flag still up, save would not
    // flush them.
    if (queued && !quitDeadlinePassed())
        m_interrupted = false;
    // Bounds the memory a burst of changes can take: beyond the limit, requests are merged into
    // coarser ones within the roots.
    if (m_pending.count() > pendingLimit)
        m_pending.collapse(m_config ? m_config->roots : std::vector<std::string>(), pendingLimit);
    if (!m_pending.isEmpty()) {
        enter(Phase::updating());
        if (replaying)
            IndexTimeline::step("catch-up delivered");
        // The catch-up after a start comes whole: nothing is gained by waiting for more.
        if (replaying) {
            flush(false);
            IndexTimeline::step("catch-up done");
        }
        else if (needsFast)
            scheduleFlush();
        else
            scheduleDeferredFlush();
        // Ends the watching along only after the flush above, whose reads are what sets those
        // watches.
        if (replaying && delivery->historyDone)
            endWatchingAlong();
        return;
    }
    // Nothing is waiting, so all that was delivered is accounted for and a later start may begin
    // after it.
    if (!m_interrupted)
        m_lastEventID = std::max(m_lastEventID, m_pendingEventID);
    if (replaying && delivery->historyDone)
        endWatchingAlong();
    finishUpdates();
}

void IndexWorker::endWatchingAlong()
{
    if (!m_events->isWatchingAlongReads())
        return;
    // A catch-up cut short leaves its requests pending: the folders it did not reach get their
    // watches now and are read after. At quit nothing more is watched.
    const bool stopped = m_interrupted && !quitDeadlineSet();
    m_events->endWatchingAlongReads(!stopped);
    IndexTimeline::step("watching along reads ended");
    if (stopped && !m_pending.isEmpty())
        scheduleFlush();
}

void IndexWorker::scheduleFlush()
{
    // Requests made while a flush is scheduled join it. The flag is lowered before the flush runs,
    // so events that come during it can schedule the next.
    if (m_hotFolders.flushScheduled)
        return;
    m_hotFolders.flushScheduled = true;
    m_queue.asyncAfter(delayOf(m_hotFolders.fastInterval), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_hotFolders.flushScheduled = false;
            self->flush(false);
        }
    });
}

void IndexWorker::scheduleDeferredFlush()
{
    if (m_hotFolders.deferredFlushScheduled)
        return;
    m_hotFolders.deferredFlushScheduled = true;
    // Kept apart from the fast timer, so a quiet folder does not wait for a busy one. This flush
    // passes true and takes hot folders too; otherwise they would be put off without end.
    m_queue.asyncAfter(delayOf(m_hotFolders.deferredDelay()), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_hotFolders.deferredFlushScheduled = false;
            self->flush(true);
        }
    });
}

void IndexWorker::defer(const IndexRefreshTree::Entry& entry, std::set<std::string>& deferredDeep)
{
    // A deep request covers all below it, so its path is noted and entries beneath it are put off
    // along with it.
    if (entry.refresh.isDeep())
        deferredDeep.insert(entry.path);
    // The first event ID goes back with the request, which holds m_lastEventID below it until the
    // folder has been read.
    m_pending.insert(entry.path, entry.refresh, entry.firstEventID);
}

void IndexWorker::restoreUnfinished(const std::vector<IndexRefreshTree::Entry>& entries, std::size_t from)
{
    // The entry at from is included: it was either not begun or cut short, and has to be read
    // again.
    for (std::size_t i = from; i < entries.size(); ++i)
        m_pending.insert(entries[i].path, entries[i].refresh, entries[i].firstEventID);
}

std::optional<std::pair<std::int32_t, std::string>> IndexWorker::nearestIndexedFolder(const std::string& from) const
{
    return m_store->read([&](const IndexStore::Storage& s) -> std::optional<std::pair<std::int32_t, std::string>> {
        std::string path = from;
        // Climbs one level at a time: for /a/b/c with just /a indexed it tries /a/b/c, /a/b and
        // /a, and gives /a. An entry on the way that is not a folder ends the search with none.
        // "/" is tried after the loop, being shorter than two characters.
        while (path.size() >= 2) {
            if (const std::optional<std::int32_t> id = s.lookup(path)) {
                if (!s.isDirectory(*id))
                    return std::nullopt;
                return std::make_pair(*id, path);
            }
            path = IndexRefresh::splitPath(path).first;
        }
        if (path == "/")
            if (const std::optional<std::int32_t> id = s.lookup(path); id && s.isDirectory(*id))
                return std::make_pair(*id, path);
        return std::nullopt;
    });
}

void IndexWorker::flush(bool includeDeferred)
{
    // What was read while the store loaded serves the first pass only, the catch-up: any later
    // one reads afresh.
    struct DropEarlyReads {
        // A destructor does this so that each way out of flush, the early returns included, drops
        // them.
        IndexReconciler& reconciler;
        ~DropEarlyReads() { reconciler.earlyReads.reset(); }
    } dropEarlyReads{m_reconciler};
    if (m_rescanNeeded) {
        // The full scan reads everything, so single requests are pointless. At quit the rescan
        // flag stays up, which keeps save from writing this store.
        m_pending.removeAll();
        if (!quitDeadlineSet())
            rebuild();
        else
            m_interrupted = true;
        finishUpdates();
        return;
    }
    if (!m_config || !m_store || m_pending.isEmpty()) {
        finishUpdates();
        return;
    }
    const std::uint64_t now = m_options.now();
    m_hotFolders.prune(now);
    const std::vector<IndexRefreshTree::Entry> entries = m_pending.sortedEntries();
    // Taken before the loop, as the point m_lastEventID may reach when nothing is left over.
    const std::uint64_t delivered = m_pendingEventID;
    // Emptied here because defer and restoreUnfinished put back what this pass does not finish.
    m_pending.removeAll();
    IndexRefreshPass pass;
    std::set<std::string> deferredDeep;
    bool changed = false;
    bool stoppedEarly = false;
    const IndexConfig& config = *m_config;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexRefreshTree::Entry& entry = entries[i];
        if (quitDeadlinePassed() || rebuildRequested()) {
            pass.interrupted = true;
            restoreUnfinished(entries, i);
            m_interrupted = true;
            stoppedEarly = true;
            break;
        }
        // A folder already read as part of this pass, or excluded since it was queued, needs no
        // read.
        if (pass.covers(entry.path) || IndexRefresh::isExcluded(entry.path, config.excluded))
            continue;
        const bool hot = m_hotFolders.isHot(entry.path, now) || IndexHotFolders::isCovered(entry.path, deferredDeep);
        if (!includeDeferred && hot) {
            defer(entry, deferredDeep);
            continue;
        }
        const std::optional<std::pair<std::int32_t, std::string>> target = nearestIndexedFolder(entry.path);
        if (!target || pass.covers(target->second))
            continue;
        const bool own = target->second == entry.path;
        const bool targetHot =
            m_hotFolders.isHot(target->second, now) || IndexHotFolders::isCovered(target->second, deferredDeep);
        // When the folder itself is not indexed, its nearest indexed ancestor is read in its
        // place. A hot ancestor is spared unless deferred work is included or this pass has listed
        // it in full already, when one more look costs little.
        if (!(includeDeferred || own || pass.hasListedFull(target->first) || !targetHot)) {
            defer(entry, deferredDeep);
            continue;
        }
        // Depth and names apply only to the folder they were asked for. An ancestor standing in
        // for it gets a plain full listing, which is how the missing child is found.
        const bool deep = own && entry.refresh.isDeep();
        std::optional<std::set<std::string>> names;
        if (own && entry.refresh.names())
            names = *entry.refresh.names();
        if (m_reconciler.refreshFolder(target->first, target->second, deep, names, *m_store, config, pass))
            changed = true;
        // The entry being read counts as unfinished too; reading it again does no harm, while
        // dropping it would lose its change.
        if (pass.interrupted) {
            restoreUnfinished(entries, i);
            m_interrupted = true;
            stoppedEarly = true;
            break;
        }
        // A failed read leaves no hot mark, so the next event for the folder is not put off.
        if (!pass.hasFailed(target->second))
            m_hotFolders.markHot(entry.path, target->second, deep, now);
    }
    if (!stoppedEarly)
        m_interrupted = false;
    if (stoppedEarly && rebuildRequested()) {
        rebuild();
        {
            std::lock_guard lock(m_rebuildLock);
            m_rebuildRequested = false;
        }
        finishUpdates();
        return;
    }
    if (!stoppedEarly) {
        const std::uint64_t earliest = m_pending.minEventID().value_or(0);
        // If events up to 120 were delivered and a deferred folder first changed at 101, only 100
        // is reached, and a restart replays 101 onwards. With nothing left pending it is 120. The
        // max below keeps the ID from ever moving back.
        const std::uint64_t reached = earliest == 0 ? delivered : std::min(earliest - 1, delivered);
        m_lastEventID = std::max(m_lastEventID, reached);
        if (!m_pending.isEmpty())
            scheduleDeferredFlush();
    }
    // Listeners hear of each change, but a save is scheduled only when something besides noise
    // changed and the pass ran to its end.
    if (changed)
        markChanged(pass.changes, pass.nonNoiseChanged && !stoppedEarly);
    finishUpdates();
}

} // namespace vf
