#include "Index/IndexPersistence.h"
#include "Index/IndexWorker.h"
#include "Storage/SecureStorageContext.h"
#include "Support/MountPoints.h"

#include "InUserNamespace.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>

#include <csignal>
#include <thread>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace vf::test {
namespace {

using Phase = IndexWorker::Phase;

std::string describe(const Phase& phase)
{
    switch (phase.kind) {
    case Phase::Kind::scanning: return phase.items == 0 ? "scanning(0)" : "scanning(n)";
    case Phase::Kind::loading: return "loading";
    case Phase::Kind::ready: return "ready";
    case Phase::Kind::updating: return "updating";
    case Phase::Kind::unavailable: return "unavailable";
    }
    return "?";
}

// A worker over a small real tree, sealing its snapshot with a fixed key. Callbacks arrive on the
// worker's threads and are kept under a lock.
class IndexWorkerTest : public ::testing::Test {
protected:
    IndexWorkerTest()
    {
        tree.file("home/old.txt", "old");
        tree.file("home/a.txt", "a");
        tree.file("home/A/inside.txt", "in");
        tree.file("home/log.txt", "x");
        SecureStorage::Key key;
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 5 + 3);
        const URL folder = URL::fileURL(tree.path("store"), true);
        context = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
        config.roots = {tree.path("home")};
        config.file = context->url(IndexPersistence::cacheName);
        config.storage = context;
    }

    std::shared_ptr<IndexWorker> makeWorker(IndexWorker::Options options = IndexWorker::Options())
    {
        auto worker = IndexWorker::make(std::move(options));
        worker->onPhase = [this](Phase phase) {
            std::lock_guard lock(mutex);
            // Progress ticks come whenever a half second passes (one may still count 0 items on
            // a slow machine); only the scan's start is kept.
            if (phase.kind == Phase::Kind::scanning && (phase.items != 0 || (!phases.empty() && phases.back() == "scanning(0)")))
                return;
            phases.push_back(describe(phase));
        };
        worker->onStore = [this](std::shared_ptr<IndexStore> store) {
            std::lock_guard lock(mutex);
            current = std::move(store);
        };
        worker->onChange = [this](IndexChanges changes) {
            std::lock_guard lock(mutex);
            changed.formUnion(changes);
        };
        made.push_back(worker);
        return worker;
    }

    // A worker still busy when its test ends (a scan and its save) reports to this fixture: it
    // must be gone before the fixture is.
    void TearDown() override
    {
        for (const std::weak_ptr<IndexWorker>& worker : made)
            waitUntil([&] { return worker.expired(); }, 30s);
        // expired() orders nothing: the lock does, so the callbacks' last writes happen before
        // the fixture's members are destroyed.
        std::lock_guard lock(mutex);
    }

    // Runs on the worker's queue and waits for it.
    template<class Body>
    auto onQueue(IndexWorker& worker, Body body)
    {
        return runTask(worker.queue().run(std::move(body)));
    }

    bool holds(const std::string& relative)
    {
        std::shared_ptr<IndexStore> store;
        {
            std::lock_guard lock(mutex);
            store = current;
        }
        const std::string path = tree.path(relative);
        return store && store->read([&](const IndexStore::Storage& s) { return s.lookup(path).has_value(); });
    }
    std::vector<std::string> phasesSoFar()
    {
        std::lock_guard lock(mutex);
        return phases;
    }
    std::int64_t scans()
    {
        std::lock_guard lock(mutex);
        return std::count(phases.begin(), phases.end(), "scanning(0)");
    }
    bool reached(const std::string& phase)
    {
        const auto seen = phasesSoFar();
        return !seen.empty() && seen.back() == phase;
    }
    // A first worker builds the index, saves its snapshot and goes.
    void indexAndSave()
    {
        auto first = makeWorker();
        first->start(config);
        ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s));
        first->saveNow();
    }
    // What an earlier worker reported is forgotten: its phases and its store.
    void forgetEarlierWorker()
    {
        std::lock_guard lock(mutex);
        phases.clear();
        current.reset();
    }

    TempTree tree;
    std::shared_ptr<SecureStorage::Context> context;
    IndexConfig config;
    std::mutex mutex;
    std::vector<std::string> phases;
    std::shared_ptr<IndexStore> current;
    IndexChanges changed;
    std::vector<std::weak_ptr<IndexWorker>> made;
};

TEST_F(IndexWorkerTest, AFirstStartScansSavesAndComesToRest)
{
    auto worker = makeWorker();
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(phasesSoFar(), (std::vector<std::string> {"updating", "scanning(0)", "updating", "ready"}));
    EXPECT_TRUE(holds("home/A/inside.txt"));

    struct stat status {};
    ASSERT_EQ(::stat(config.file.path().c_str(), &status), 0) << "the snapshot was not written after the scan";
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Live: a new file is found from its event, without another scan.
    tree.file("home/A/fresh.txt", "new");
    EXPECT_TRUE(waitUntil([&] { return holds("home/A/fresh.txt"); }, 10s));
    EXPECT_EQ(scans(), 1);
}

// Whoever lets a worker go last ends it, and ending stops its stream and waits for the stream's
// threads: let go last on one of them (its handler holds the worker while it passes a batch on),
// it must not wait for itself. It aborted the program at its end once.
TEST_F(IndexWorkerTest, AWorkerLetGoLastOnItsStreamsOwnThreadEnds)
{
    auto worker = makeWorker();
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    std::atomic<bool> letGo = false;
    auto last = std::make_shared<std::shared_ptr<IndexWorker>>(worker);
    worker->eventStreamForTesting().setNewFolderHookForTesting([last, &letGo](const std::string&) {
        if (!letGo.exchange(true))
            last->reset();
    });
    worker.reset();
    tree.folder("home/B");
    EXPECT_TRUE(waitUntil([&] { return letGo.load(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return made.back().expired(); }, 10s));
}

TEST_F(IndexWorkerTest, ALaterStartLoadsTheSnapshotAndCatchesUp)
{
    ASSERT_NO_FATAL_FAILURE(indexAndSave());
    // While no index runs.
    tree.file("home/new.txt", "new");
    ASSERT_EQ(std::remove(tree.path("home/old.txt").c_str()), 0);
    ASSERT_EQ(std::rename(tree.path("home/A").c_str(), tree.path("home/B").c_str()), 0);
    forgetEarlierWorker();

    auto second = makeWorker();
    second->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(phasesSoFar().front(), "updating") << "the snapshot was not loaded";
    EXPECT_EQ(scans(), 0) << "a full scan ran";
    EXPECT_TRUE(holds("home/new.txt"));
    EXPECT_TRUE(holds("home/B/inside.txt"));
    EXPECT_FALSE(holds("home/old.txt"));
    EXPECT_FALSE(holds("home/A"));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(changed.hasChanges());
}

// A snapshot whose header reads well but whose columns break the rules is found out only after
// the catch-up's reads began: those reads are dropped, the tree is scanned afresh, changes are
// watched as usual, and the snapshot saved after the scan serves the next start.
TEST_F(IndexWorkerTest, ASnapshotFoundDamagedWhileItsFoldersAreReadIsScannedAfresh)
{
    ASSERT_NO_FATAL_FAILURE(indexAndSave());
    {
        auto [store, header] = IndexPersistence::load(config.file, *context);
        // Listed under its folder but naming the root as its parent.
        store->write([&](IndexStore::Storage& s) {
            const auto inside = s.lookup(tree.path("home/A/inside.txt"));
            ASSERT_TRUE(inside.has_value());
            s.parent[*inside] = header.roots.front().id;
        });
        IndexPersistence::save(*store, header.eventID, header.excluded, config.file, *context);
    }
    tree.file("home/A/since.txt", "s");
    forgetEarlierWorker();
    {
        auto second = makeWorker();
        second->start(config);
        ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
        EXPECT_EQ(scans(), 1) << "the damaged snapshot was used";
        EXPECT_TRUE(holds("home/A/inside.txt"));
        EXPECT_TRUE(holds("home/A/since.txt"));
        tree.file("home/A/live.txt", "l");
        EXPECT_TRUE(waitUntil([&] { return holds("home/A/live.txt"); }, 10s)) << "changes are not watched";
        second->saveNow();
    }
    forgetEarlierWorker();
    auto third = makeWorker();
    third->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(scans(), 0);
    EXPECT_TRUE(holds("home/A/live.txt"));
}

// The catch-up watches each folder right before reading it: what changes just after the read
// comes as an event, and every folder is watched once the index is ready.
TEST_F(IndexWorkerTest, ACatchUpMissesNothingThatChangesRightAfterItReadAFolder)
{
    tree.folder("home/C/D/E");
    ASSERT_NO_FATAL_FAILURE(indexAndSave());
    tree.file("home/C/D/while-stopped.txt", "s");
    const std::string folder = tree.path("home/A");
    const std::string late = tree.path("home/A/late.txt");
    std::atomic<bool> made = false;
    IndexWorker::Options options;
    options.readDirectory = [&](const std::string& path, std::vector<ScannedItem>& items, std::string& names,
                                BulkDirectoryReader::ReadBuffer& buffer, const BulkDirectoryReader::ShouldStop& stop,
                                const BulkDirectoryReader::ReadOptions& readOptions) {
        const int status = BulkDirectoryReader::read(path, items, names, buffer, stop, readOptions);
        if (path == folder && !made.exchange(true))
            std::ofstream(late) << "late";
        return status;
    };
    {
        std::lock_guard lock(mutex);
        phases.clear();
    }
    auto second = makeWorker(options);
    second->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(scans(), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(holds("home/C/D/while-stopped.txt"));
    EXPECT_TRUE(waitUntil([&] { return holds("home/A/late.txt"); }, 10s)) << "the change after the read was lost";
    tree.file("home/C/D/E/live.txt", "l");
    EXPECT_TRUE(waitUntil([&] { return holds("home/C/D/E/live.txt"); }, 10s)) << "the deepest folder is not watched";
}

// The stream makes room for the folders a snapshot's entry count suggests; a tree of folders
// and little else holds far more, and every one of them is still watched along the catch-up.
TEST_F(IndexWorkerTest, ACatchUpOverATreeOfFoldersWatchesEveryFolder)
{
    std::string deepest = "home/F";
    for (int depth = 0; depth < 24; ++depth) {
        deepest += "/F" + std::to_string(depth);
        tree.folder(deepest + "-side");
    }
    tree.folder(deepest);
    ASSERT_NO_FATAL_FAILURE(indexAndSave());
    {
        std::lock_guard lock(mutex);
        phases.clear();
    }
    auto second = makeWorker();
    second->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(scans(), 0);
    tree.file(deepest + "/live.txt", "l");
    tree.file(deepest + "-side/live.txt", "l");
    EXPECT_TRUE(waitUntil([&] { return holds(deepest + "/live.txt"); }, 10s)) << "the deepest folder is not watched";
    EXPECT_TRUE(waitUntil([&] { return holds(deepest + "-side/live.txt"); }, 10s)) << "a side folder is not watched";
}

// Without the platform stream: events are handed in, so their IDs are the test's.
TEST_F(IndexWorkerTest, TheEventIDMovesOnlyPastAppliedWork)
{
    IndexWorker::Options options;
    options.startEvents = [](const std::vector<std::string>&, std::uint64_t) { return true; };
    auto worker = makeWorker(options);
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return scans() == 1 && reached("updating"); }, 20s));
    const std::uint64_t atScan = onQueue(*worker, [&] { return worker->lastEventID(); });

    // The end of the (empty) history: nothing pending, so the ID rises to what was delivered.
    FSEventsStream::Event done;
    done.flags = FSEventsStream::Flag::historyDone;
    done.id = atScan + 2000;
    worker->receive({done});
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 10s)) << ::testing::PrintToString(phasesSoFar());
    EXPECT_EQ(onQueue(*worker, [&] { return worker->lastEventID(); }), atScan + 2000);

    // A folder change is applied by a flush; after it the ID covers the event.
    tree.file("home/A/made.txt", "m");
    FSEventsStream::Event made;
    made.path = tree.path("home/A/made.txt");
    made.flags = FSEventsStream::Flag::itemIsFile | 0x100;
    made.id = atScan + 3000;
    worker->receive({made});
    ASSERT_TRUE(waitUntil([&] { return holds("home/A/made.txt"); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return onQueue(*worker, [&] { return worker->lastEventID(); }) == atScan + 3000; }, 5s));
}

TEST_F(IndexWorkerTest, RebuildsAreOneScanAndAnInvalidatingEventScansAtOnce)
{
    IndexWorker::Options options;
    options.startEvents = [](const std::vector<std::string>&, std::uint64_t) { return true; };
    auto worker = makeWorker(options);
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return scans() == 1 && reached("updating"); }, 20s));
    // Asked twice before the queue gets to it: one scan.
    onQueue(*worker, [&] {
        worker->rebuildNow();
        worker->rebuildNow();
    });
    onQueue(*worker, [] {});
    EXPECT_EQ(scans(), 2);

    // The root moved: the index can't be trusted, and the scan runs without waiting for a flush.
    FSEventsStream::Event moved;
    moved.path = tree.path("home");
    moved.flags = FSEventsStream::Flag::rootChanged;
    moved.id = 1;
    worker->receive({moved});
    EXPECT_TRUE(waitUntil([&] { return scans() == 3; }, 10s));
}

TEST_F(IndexWorkerTest, WithoutWatchingALoadedSnapshotIsReadyAtOnce)
{
    {
        auto first = makeWorker();
        first->start(config);
        ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s));
    }
    {
        std::lock_guard lock(mutex);
        phases.clear();
    }
    IndexWorker::Options options;
    options.watchesChanges = false;
    options.startEvents = [](const std::vector<std::string>&, std::uint64_t) {
        ADD_FAILURE() << "a stream was started";
        return false;
    };
    auto worker = makeWorker(options);
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 10s));
    EXPECT_EQ(phasesSoFar(), (std::vector<std::string> {"ready"}));
}

// A folder written every 100 ms is re-read about every 2 s, not on every event, and keeps being
// re-read while it is written.
TEST_F(IndexWorkerTest, AFolderWrittenAllTheTimeIsReReadEveryFewSeconds)
{
    auto worker = makeWorker();
    // Shared with the callback: the worker may still report after this body returned.
    auto kept = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    worker->onChange = [this, kept](IndexChanges changes) {
        std::lock_guard lock(mutex);
        if (changes.affects(tree.path("home/A")))
            kept->push_back(std::chrono::steady_clock::now());
    };
    const auto& reports = *kept;
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s));
    // A file every 100 ms for 6 s, written from this thread's event loop.
    const auto began = std::chrono::steady_clock::now();
    int written = 0;
    const auto write = [&] { tree.file("home/A/w" + std::to_string(written++) + ".txt", "w"); };
    QTimer writer;
    writer.setTimerType(Qt::PreciseTimer);
    writer.setInterval(100ms);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() - began >= 6s)
            writer.stop();
        else
            write();
    });
    write();
    writer.start();
    ASSERT_TRUE(waitUntil([&] { return !writer.isActive(); }, 20s));
    const auto ended = std::chrono::steady_clock::now();
    const std::string last = "home/A/w" + std::to_string(written - 1) + ".txt";
    ASSERT_TRUE(waitUntil([&] { return holds(last); }));
    std::lock_guard lock(mutex);
    const auto whileWriting = std::count_if(reports.begin(), reports.end(), [&](auto at) { return at <= ended; });
    const double seconds = std::chrono::duration<double>(ended - began).count();
    EXPECT_GE(whileWriting, 2) << "the folder waited for its writes to stop";
    // Re-read on every fast flush it would be about 20 times.
    EXPECT_LE(static_cast<double>(reports.size()), seconds / 2 + 3) << written << " writes in " << seconds << " s";
}

// A snapshot of `files` plain files under the root of which `deleted` (a folder and its files)
// are deleted.
void writeSnapshot(const IndexConfig& config, std::int32_t files, std::int32_t deleted)
{
    IndexStore store;
    store.write([&](IndexStore::Storage& s) {
        const std::int32_t root = s.addRoot(config.roots.front(), 0);
        const auto addFolder = [&](std::int32_t parent, const std::string& name, std::int32_t count) {
            ScannedItem folder;
            folder.isDirectory = true;
            folder.nameLength = static_cast<std::int64_t>(name.size());
            const std::int32_t id = s.appendChildren({folder}, name, parent).lower;
            std::vector<ScannedItem> items;
            std::string names;
            for (std::int32_t n = 0; n < count; ++n) {
                const std::string child = "f" + std::to_string(n);
                ScannedItem item;
                item.nameOffset = static_cast<std::int64_t>(names.size());
                item.nameLength = static_cast<std::int64_t>(child.size());
                item.size = 1;
                names += child;
                items.push_back(item);
            }
            s.appendChildren(items, names, id);
            return id;
        };
        const std::int32_t gone = addFolder(root, "gone", deleted - 1);
        addFolder(root, "kept", files - deleted - 2);
        s.aggregate();
        s.remove(gone);
    });
    IndexPersistence::save(store, 1, {}, config.file, *config.storage);
}

TEST_F(IndexWorkerTest, AStoreIsCompactedWhenAQuarterAndAtLeast50000EntriesAreDeleted)
{
    struct Case {
        std::int32_t entries;
        std::int32_t deleted;
        bool compacted;
    };
    for (const Case c : {Case{199'996, 49'999, false}, Case{200'000, 50'000, true}, Case{200'001, 50'000, false}}) {
        SCOPED_TRACE(std::to_string(c.deleted) + " of " + std::to_string(c.entries));
        writeSnapshot(config, c.entries, c.deleted);
        IndexWorker::Options options;
        options.watchesChanges = false;
        auto worker = makeWorker(options);
        worker->start(config);
        std::atomic<bool> saved = false;
        worker->saveWhenIdle([&] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved.load(); }, 20s));
        std::lock_guard lock(mutex);
        ASSERT_TRUE(current);
        current->read([&](const IndexStore::Storage& s) {
            EXPECT_EQ(s.count(), c.compacted ? c.entries - c.deleted : c.entries);
            EXPECT_EQ(s.deletedCount(), c.compacted ? 0 : c.deleted);
            EXPECT_TRUE(s.lookup(tree.path("home/kept/f0")).has_value());
        });
    }
}

// A scan held up by a stopped FUSE server, as by a slow disk, while the program quits.
TEST_F(IndexWorkerTest, SavingAtQuitDuringAScanSavesNothingAndKeepsTheOldStore)
{
    const std::string mounted = tree.folder("mounted");
    QProcess server;
    // Stopped below: should this test die meanwhile, the server dies with it rather than stay
    // stopped with its mount, which would hang every later look at the machine's mounts.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server.start("bindfs", {"-f", QString::fromStdString(tree.path("home")), QString::fromStdString(mounted)});
    const auto mountedOrGone = [&] {
        return MountPoints::current().contains(mounted) || server.state() == QProcess::NotRunning;
    };
    if (!server.waitForStarted() || !waitUntil(mountedOrGone, 5s) || !MountPoints::current().contains(mounted))
        GTEST_SKIP() << "bindfs cannot mount here";
    struct Unmount {
        QProcess& server;
        std::string path;
        ~Unmount()
        {
            ::kill(static_cast<pid_t>(server.processId()), SIGCONT);
            runQuietly({"fusermount", "-u", "-z", path});
            server.waitForFinished();
        }
    } unmount{server, mounted};

    config.roots = {mounted};
    IndexWorker::Options options;
    options.startEvents = [](const std::vector<std::string>&, std::uint64_t) { return true; };
    auto worker = makeWorker(options);
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return scans() == 1 && reached("updating"); }, 20s));
    const std::shared_ptr<IndexStore> before = onQueue(*worker, [&] { return worker->store(); });
    const std::uint64_t lastBefore = onQueue(*worker, [&] { return worker->lastEventID(); });
    const std::string saved = contentsOf(config.file.path());
    ASSERT_FALSE(saved.empty());

    ASSERT_EQ(::kill(static_cast<pid_t>(server.processId()), SIGSTOP), 0);
    worker->rebuildNow();
    ASSERT_TRUE(waitUntil([&] { return worker->isScanning(); }, 5s));
    std::atomic<bool> returned = false;
    std::thread quitting([&] {
        worker->saveNow();
        returned = true;
    });
    const bool returnedWhileBlocked = waitUntil([&] { return returned.load(); }, 5s);
    // The scan goes on only once the quit's deadline, set before saving returned, has passed on
    // the worker's clock.
    const std::uint64_t pastDeadline = IndexWorker::monotonicNow() + IndexWorker::quitGraceNanoseconds;
    ASSERT_TRUE(waitUntil([&] { return IndexWorker::monotonicNow() > pastDeadline; }, 5s));
    ::kill(static_cast<pid_t>(server.processId()), SIGCONT);
    quitting.join();
    EXPECT_TRUE(returnedWhileBlocked) << "saving at quit waited for the scan";

    ASSERT_TRUE(worker->waitForScanEnd(20s));
    EXPECT_EQ(onQueue(*worker, [&] { return worker->store(); }), before);
    EXPECT_EQ(onQueue(*worker, [&] { return worker->lastEventID(); }), lastBefore);
    EXPECT_EQ(contentsOf(config.file.path()), saved);
    EXPECT_EQ(scans(), 2);
    worker.reset();
}

// Changes made behind a FUSE mount's back (as on a network share's server) send no events there.
TEST_F(IndexWorkerTest, ARootOnANetworkOrFuseFileSystemIsSweptWhole)
{
    const std::string mounted = tree.folder("mounted");
    if (!runQuietly({"bindfs", tree.path("home"), mounted}))
        GTEST_SKIP() << "bindfs cannot mount here";
    struct Unmount {
        std::string path;
        ~Unmount() { runQuietly({"fusermount", "-u", "-z", path}); }
    } unmount{mounted};
    config.roots = {mounted};
    IndexWorker::Options options;
    options.sweepInterval = 0.3;
    auto worker = makeWorker(options);
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s)) << ::testing::PrintToString(phasesSoFar());
    ASSERT_TRUE(holds("mounted/A/inside.txt"));

    tree.file("home/A/B/behind.txt", "server side");
    EXPECT_TRUE(waitUntil([&] { return holds("mounted/A/B/behind.txt"); }, 10s));
    EXPECT_EQ(scans(), 1);
    worker.reset();
}

// One launch of the program's index over <tree>/home, sealed with a fixed key in <tree>/store: it
// comes to rest, is checked when asked, and is saved as at quit. Runs in a child process.
constexpr const char* kLaunchTree = "VF_INDEX_LAUNCH_TREE";
constexpr const char* kLaunchChecks = "VF_INDEX_LAUNCH_CHECKS";

void launchIndex(const std::string& root, bool checkCatchUp)
{
    SecureStorage::Key key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const URL folder = URL::fileURL(root + "/store", true);
    auto context = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
    IndexConfig config;
    config.roots = {root + "/home"};
    config.file = context->url(IndexPersistence::cacheName);
    config.storage = context;

    std::mutex mutex;
    std::vector<Phase::Kind> phases;
    std::shared_ptr<IndexStore> store;
    IndexChanges changed;
    auto worker = IndexWorker::make();
    worker->onPhase = [&](Phase phase) {
        std::lock_guard lock(mutex);
        phases.push_back(phase.kind);
    };
    worker->onStore = [&](std::shared_ptr<IndexStore> made) {
        std::lock_guard lock(mutex);
        store = std::move(made);
    };
    worker->onChange = [&](IndexChanges changes) {
        std::lock_guard lock(mutex);
        changed.formUnion(changes);
    };
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !phases.empty() && phases.back() == Phase::Kind::ready;
    }, 30s));

    if (checkCatchUp) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(phases.begin(), phases.end(), Phase::Kind::scanning), 0) << "a full scan ran";
        const std::string home = root + "/home";
        store->read([&](const IndexStore::Storage& s) {
            for (const char* kept : {"/new.txt", "/B", "/B/inside.txt"})
                EXPECT_TRUE(s.lookup(home + kept).has_value()) << kept;
            for (const char* gone : {"/old.txt", "/A", "/A/inside.txt"})
                EXPECT_FALSE(s.lookup(home + gone).has_value()) << gone;
            const std::int32_t log = s.lookup(home + "/log.txt").value_or(-1);
            const std::int32_t stamped = s.lookup(home + "/a.txt").value_or(-1);
            ASSERT_GE(log, 0);
            ASSERT_GE(stamped, 0);
            EXPECT_EQ(s.size[log], 1 + 1'048'576);
            EXPECT_EQ(s.mtime[stamped], 1577836800u);
        });
        for (const char* path : {"/new.txt", "/old.txt", "/log.txt", "/a.txt", "/A", "/B"})
            EXPECT_TRUE(changed.affects(home + path)) << path;
    }
    worker->saveNow();
}

// Runs this test program again as one launch; its output (the index's log lines on) lands in `log`.
bool runLaunch(const std::string& root, bool checkCatchUp, std::string& log)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    const std::string output = root + "/launch.log";
    std::ostringstream script;
    script << kLaunchTree << "='" << root << "' " << (checkCatchUp ? std::string(kLaunchChecks) + "=1 " : "")
           << "QT_LOGGING_RULES='vellfiles.index.info=true' exec '" << self
           << "' --gtest_filter=IndexWorkerRestart.* > '" << output << "' 2>&1";
    const bool passed = runQuietly({"sh", "-c", script.str()});
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
    return passed;
}

TEST(IndexWorkerRestart, ANewLaunchCatchesUpWithWhatChangedWhileTheProgramWasNotRunning)
{
    if (const char* root = std::getenv(kLaunchTree)) {
        launchIndex(root, std::getenv(kLaunchChecks) != nullptr);
        return;
    }
    TempTree tree;
    tree.file("home/old.txt", "old");
    tree.file("home/a.txt", "a");
    tree.file("home/A/inside.txt", "in");
    tree.file("home/log.txt", "x");
    std::string log;
    ASSERT_TRUE(runLaunch(tree.root(), false, log)) << log;
    EXPECT_NE(log.find("Full scan: "), std::string::npos) << log;

    // While the program is not running.
    ASSERT_TRUE(runQuietly({"sh", "-c",
                            "cd \"$1\" && echo new > new.txt && rm old.txt && head -c 1048576 /dev/zero >> log.txt"
                            " && touch -m -d '2020-01-01 00:00:00 UTC' a.txt && mv A B",
                            "sh", tree.path("home")}));

    ASSERT_TRUE(runLaunch(tree.root(), true, log)) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Loaded [0-9]+ entries, replaying events since [0-9]+"))) << log;
    EXPECT_EQ(log.find("Full scan"), std::string::npos) << log;
}

// Runs in a user namespace whose inotify watch limit is 100 (see the test below).
void checkSweep()
{
    TempTree tree;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            tree.folder("home/a" + std::to_string(a) + "/b" + std::to_string(b));
    for (int p = 0; p < 10; ++p)
        tree.folder("home/node_modules/p" + std::to_string(p));
    ASSERT_EQ(FileEventStream::watchBudget(), 50);
    IndexConfig config;
    config.roots = {tree.path("home")};
    IndexWorker::Options options;
    options.sweepInterval = 0.3;
    auto worker = IndexWorker::make(options);
    std::mutex mutex;
    std::shared_ptr<IndexStore> store;
    bool ready = false;
    worker->onStore = [&](std::shared_ptr<IndexStore> made) {
        std::lock_guard lock(mutex);
        store = std::move(made);
    };
    worker->onPhase = [&](IndexWorker::Phase phase) {
        std::lock_guard lock(mutex);
        ready = phase.kind == IndexWorker::Phase::Kind::ready;
    };
    worker->start(config);
    ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(mutex); return ready; }, 20s));

    // Noise folders are the last to get watches: none is left for these, so no event comes. The
    // sweep reads at the disk's idle priority, which the scheduler may hold back 10 s a request
    // while other work keeps the disk busy.
    const std::string added = tree.file("home/node_modules/p3/added.js", "x");
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return store->read([&](const IndexStore::Storage& s) { return s.lookup(added).has_value(); });
    }, 60s));
}

TEST(IndexWorkerSweep, FoldersBeyondTheWatchBudgetAreReadAgainNowAndThen)
{
    if (std::getenv(kInNamespace)) {
        checkSweep();
        return;
    }
    if (!inUserNamespace("IndexWorkerSweep.FoldersBeyondTheWatchBudgetAreReadAgainNowAndThen",
                         "echo 100 > /proc/sys/user/max_inotify_watches"))
        GTEST_SKIP() << "user namespaces are off here, so the watch limit cannot be lowered for one test";
}

} // namespace
} // namespace vf::test
