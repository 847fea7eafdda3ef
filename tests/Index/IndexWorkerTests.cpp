#include "Index/IndexPersistence.h"
#include "Index/IndexWorker.h"
#include "Storage/SecureStorageContext.h"

#include "InUserNamespace.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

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
        return worker;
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

    TempTree tree;
    std::shared_ptr<SecureStorage::Context> context;
    IndexConfig config;
    std::mutex mutex;
    std::vector<std::string> phases;
    std::shared_ptr<IndexStore> current;
    IndexChanges changed;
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

TEST_F(IndexWorkerTest, ALaterStartLoadsTheSnapshotAndCatchesUp)
{
    {
        auto first = makeWorker();
        first->start(config);
        ASSERT_TRUE(waitUntil([&] { return reached("ready"); }, 20s));
        first->saveNow();
    }
    // While no index runs.
    tree.file("home/new.txt", "new");
    ASSERT_EQ(std::remove(tree.path("home/old.txt").c_str()), 0);
    ASSERT_EQ(std::rename(tree.path("home/A").c_str(), tree.path("home/B").c_str()), 0);
    {
        std::lock_guard lock(mutex);
        phases.clear();
        current.reset();
    }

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

    // Noise folders are the last to get watches: none is left for these, so no event comes.
    const std::string added = tree.file("home/node_modules/p3/added.js", "x");
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return store->read([&](const IndexStore::Storage& s) { return s.lookup(added).has_value(); });
    }, 10s));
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
