#include "Index/FSEventsStream.h"
#include "Index/IndexEventInbox.h"
#include "InUserNamespace.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Event = FSEventsStream::Event;
using Flag = FSEventsStream::Flag;
using namespace std::chrono_literals;

// Keeps every batch the stream hands over and waits for a condition on them.
class Recorder {
public:
    FSEventsStream::Handler handler()
    {
        return [this](std::vector<Event> batch) {
            std::lock_guard lock(m_mutex);
            m_batches.push_back(std::move(batch));
            m_changed.notify_all();
        };
    }
    bool waitFor(const std::function<bool(const std::vector<std::vector<Event>>&)>& done,
                 std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_batches); });
    }
    bool waitForEvent(const std::string& path, std::uint32_t flags, std::chrono::milliseconds limit = 10s)
    {
        return waitFor([&](const auto& batches) { return contains(batches, path, flags); }, limit);
    }
    static bool contains(const std::vector<std::vector<Event>>& batches, const std::string& path, std::uint32_t flags)
    {
        for (const auto& batch : batches)
            for (const Event& event : batch)
                if (event.path == path && event.flags == flags)
                    return true;
        return false;
    }
    std::vector<std::vector<Event>> batches()
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }
    std::vector<Event> events()
    {
        std::vector<Event> all;
        for (const auto& batch : batches())
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<Event>> m_batches;
};

// Starts a stream from an earlier launch's event ID that watches folders along the catch-up's reads.
::testing::AssertionResult startWatchingAlong(FSEventsStream& stream, Recorder& recorder,
                                              const std::string& root, int threads)
{
    stream.handler = recorder.handler();
    stream.setWatchingAlongReads(threads);
    if (!stream.start({root}, 1, 0.05))
        return ::testing::AssertionFailure() << "the stream did not start";
    if (!stream.isWatchingAlongReads())
        return ::testing::AssertionFailure() << "the stream does not watch along reads";
    return ::testing::AssertionSuccess();
}

void touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

TEST(FSEventsStreamTest, FilesFoldersAndRenamesAreReported)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    Recorder recorder;
    FSEventsStream stream;
    std::mutex hookMutex;
    std::vector<std::pair<std::string, bool>> reported;   // new folder, watched when reported
    stream.platformStream().setNewFolderHookForTesting([&](const std::string& path) {
        const bool watched = stream.platformStream().isWatched(path);
        std::lock_guard lock(hookMutex);
        reported.emplace_back(path, watched);
    });
    stream.handler = recorder.handler();
    ASSERT_TRUE(stream.start({root}, std::nullopt));

    touch(root + "/f");
    EXPECT_TRUE(recorder.waitForEvent(root + "/f", Flag::itemIsFile));

    ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
    ASSERT_TRUE(recorder.waitForEvent(root + "/d", Flag::itemIsDir | Flag::mustScanSubDirs));
    {
        std::lock_guard lock(hookMutex);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], std::make_pair(root + "/d", true));
    }

    ASSERT_EQ(::rename((root + "/d").c_str(), (root + "/e").c_str()), 0);
    EXPECT_TRUE(recorder.waitForEvent(root + "/d", Flag::itemIsDir));
    EXPECT_TRUE(recorder.waitForEvent(root + "/e", Flag::itemIsDir | Flag::mustScanSubDirs));
    // The watch moved with the folder: what happens inside is reported under its new name.
    touch(root + "/e/inside");
    EXPECT_TRUE(recorder.waitForEvent(root + "/e/inside", Flag::itemIsFile));
    EXPECT_TRUE(stream.platformStream().isWatched(root + "/e"));
    EXPECT_FALSE(stream.platformStream().isWatched(root + "/d"));

    // A name that is not UTF-8 comes through as its bytes.
    touch(root + "/caf\xE9");
    EXPECT_TRUE(recorder.waitForEvent(root + "/caf\xE9", Flag::itemIsFile));

    // A burst of appends is one event per batch.
    const std::size_t batchesBefore = recorder.batches().size();
    {
        const int fd = ::open((root + "/f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    ASSERT_TRUE(recorder.waitFor([&](const auto& batches) {
        for (std::size_t b = batchesBefore; b < batches.size(); ++b)
            if (Recorder::contains({batches[b]}, root + "/f", Flag::itemIsFile))
                return true;
        return false;
    }));
    const auto batches = recorder.batches();
    for (std::size_t b = batchesBefore; b < batches.size(); ++b)
        EXPECT_LE(std::count_if(batches[b].begin(), batches[b].end(),
                                [&](const Event& e) { return e.path == root + "/f"; }),
                  1);
}

// The first walk reads folders on several threads: each folder must still end up watched under
// its own path, below the right parent.
TEST(FSEventsStreamTest, EveryFolderOfAWideTreeIsWatchedUnderItsOwnPath)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    std::vector<std::string> folders;
    for (int a = 0; a < 20; ++a) {
        const std::string outer = root + "/a" + std::to_string(a);
        ASSERT_EQ(::mkdir(outer.c_str(), 0755), 0);
        folders.push_back(outer);
        for (int b = 0; b < 20; ++b) {
            folders.push_back(outer + (b % 5 == 0 ? "/.b" : "/b") + std::to_string(b));
            ASSERT_EQ(::mkdir(folders.back().c_str(), 0755), 0);
        }
    }
    Recorder recorder;
    FSEventsStream stream;
    stream.handler = recorder.handler();
    ASSERT_TRUE(stream.start({root}, std::nullopt));
    for (const std::string& folder : folders)
        EXPECT_TRUE(stream.platformStream().isWatched(folder)) << folder;
    for (const std::string& folder : {folders[7], folders[200], folders.back()}) {
        touch(folder + "/inside");
        EXPECT_TRUE(recorder.waitForEvent(folder + "/inside", Flag::itemIsFile)) << folder;
    }
}

TEST(FSEventsStreamTest, RootMovedOrDeletedIsRootChanged)
{
    for (const bool remove : {false, true}) {
        TempTree tree;
        const std::string root = tree.folder("root");
        tree.file("root/sub/x");
        Recorder recorder;
        FSEventsStream stream;
        stream.handler = recorder.handler();
        ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05));
        if (remove)
            ASSERT_TRUE(runQuietly({"rm", "-r", root}));
        else
            ASSERT_EQ(::rename(root.c_str(), (root + "2").c_str()), 0);
        EXPECT_TRUE(recorder.waitForEvent(root, Flag::rootChanged)) << remove;
    }
}

TEST(FSEventsStreamTest, FolderIsWatchedBeforeItIsReported)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    Recorder recorder;
    FSEventsStream stream;
    std::mutex hookMutex;
    std::vector<std::string> unwatchedWhenReported;
    stream.platformStream().setNewFolderHookForTesting([&](const std::string& path) {
        if (!stream.platformStream().isWatched(path)) {
            std::lock_guard lock(hookMutex);
            unwatchedWhenReported.push_back(path);
        }
    });
    stream.handler = recorder.handler();
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05));
    constexpr int kFolders = 200;
    for (int n = 0; n < kFolders; ++n) {
        const std::string folder = root + "/d" + std::to_string(n);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        touch(folder + "/x");
    }
    // Every x is reported itself or lies in a folder reported as needing a deep scan.
    ASSERT_TRUE(recorder.waitFor([&](const auto& batches) {
        for (int n = 0; n < kFolders; ++n) {
            const std::string folder = root + "/d" + std::to_string(n);
            if (!Recorder::contains(batches, folder + "/x", Flag::itemIsFile)
                && !Recorder::contains(batches, folder, Flag::itemIsDir | Flag::mustScanSubDirs))
                return false;
        }
        return true;
    }));
    // And every folder is now watched: a later file in each is reported.
    ASSERT_TRUE(recorder.waitFor([&](const auto& batches) {
        for (int n = 0; n < kFolders; ++n)
            if (!Recorder::contains(batches, root + "/d" + std::to_string(n), Flag::itemIsDir | Flag::mustScanSubDirs))
                return false;
        return true;
    }));
    for (int n = 0; n < kFolders; ++n)
        touch(root + "/d" + std::to_string(n) + "/later");
    EXPECT_TRUE(recorder.waitFor([&](const auto& batches) {
        for (int n = 0; n < kFolders; ++n)
            if (!Recorder::contains(batches, root + "/d" + std::to_string(n) + "/later", Flag::itemIsFile))
                return false;
        return true;
    }));
    std::lock_guard lock(hookMutex);
    EXPECT_TRUE(unwatchedWhenReported.empty()) << unwatchedWhenReported.front();
}

TEST(FSEventsStreamTest, OverflowAsksForADeepScanOfEachRoot)
{
    TempTree tree;
    const std::string one = tree.folder("one");
    const std::string two = tree.folder("two");
    std::int64_t queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    Recorder recorder;
    FSEventsStream stream;
    stream.handler = recorder.handler();
    ASSERT_TRUE(stream.start({one, two}, std::nullopt, 0.05));
    stream.platformStream().setReadingPausedForTesting(true);
    const std::int64_t files = std::max<std::int64_t>(20'000, queued + 1000);
    for (std::int64_t n = 0; n < files; ++n)
        touch(one + "/f" + std::to_string(n));
    stream.platformStream().setReadingPausedForTesting(false);
    ASSERT_TRUE(recorder.waitForEvent(one, Flag::kernelDropped | Flag::mustScanSubDirs));
    ASSERT_TRUE(recorder.waitForEvent(two, Flag::kernelDropped | Flag::mustScanSubDirs));
    for (const std::string& root : {one, two}) {
        const auto events = recorder.events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [&](const Event& e) { return e.path == root && e.flags == 0x5; }),
                  1)
            << root;
    }
}

// A minute's latency: a change that arrives within the wait came early, once events paused.
TEST(FSEventsStreamTest, AQuietStreamHandsOverLongBeforeItsLatency)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    Recorder recorder;
    FSEventsStream stream;
    stream.handler = recorder.handler();
    ASSERT_TRUE(stream.start({root}, std::nullopt, 60));
    touch(root + "/lone");
    EXPECT_TRUE(recorder.waitForEvent(root + "/lone", Flag::itemIsFile, 20s));
}

TEST(FSEventsStreamTest, StartFromThisProcessOrAnEarlierLaunch)
{
    TempTree tree;
    const std::string one = tree.folder("one");
    const std::string two = tree.folder("two");
    struct Case {
        std::optional<std::uint64_t> since;
        std::vector<std::uint32_t> flags;
    };
    const Case cases[] = {
        {FSEventsStream::currentEventID(), {Flag::historyDone}},
        {1, {Flag::mustScanSubDirs, Flag::mustScanSubDirs, Flag::historyDone}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        FSEventsStream stream;
        stream.handler = recorder.handler();
        ASSERT_TRUE(stream.start({one, two}, c.since, 0.05));
        ASSERT_TRUE(recorder.waitFor([](const auto& batches) { return !batches.empty(); }));
        const auto events = recorder.events();
        std::vector<std::uint32_t> flags;
        std::uint64_t last = 0;
        for (const Event& event : events) {
            flags.push_back(event.flags);
            EXPECT_GT(event.id, last);
            last = event.id;
        }
        EXPECT_EQ(flags, c.flags);
        if (c.flags.size() == 3) {
            EXPECT_EQ(events[0].path, one);
            EXPECT_EQ(events[1].path, two);
        }
    }
    // The inbox gathers the catch-up silently and wakes the worker with the history's end.
    {
        IndexEventInbox inbox;
        const QUuid generation = QUuid::createUuid();
        inbox.reset(generation, {one, two}, {}, true);
        std::mutex mutex;
        std::condition_variable woken;
        std::vector<bool> answers;
        FSEventsStream stream;
        stream.handler = [&](std::vector<Event> batch) {
            // Each event its own batch, as separate deliveries would come.
            for (const Event& event : batch) {
                const bool wake = inbox.append({event}, generation);
                std::lock_guard lock(mutex);
                answers.push_back(wake);
                woken.notify_all();
            }
        };
        ASSERT_TRUE(stream.start({one, two}, 1, 0.05));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, 10s, [&] { return answers.size() == 3; }));
        EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
        lock.unlock();
        const auto delivery = inbox.take();
        ASSERT_TRUE(delivery.has_value());
        EXPECT_TRUE(delivery->historyDone);
        EXPECT_EQ(delivery->folders.at(one), IndexRefresh::directory(true));
        EXPECT_EQ(delivery->folders.at(two), IndexRefresh::directory(true));
    }
    // Without a start ID nothing comes until something changes.
    Recorder quiet;
    FSEventsStream stream;
    stream.handler = quiet.handler();
    ASSERT_TRUE(stream.start({one}, std::nullopt, 0.05));
    touch(one + "/after");
    ASSERT_TRUE(quiet.waitForEvent(one + "/after", Flag::itemIsFile));
    EXPECT_EQ(quiet.events().front().path, one + "/after");
}

// A catch-up reads every folder anyway: the stream then watches each one as it is read instead
// of walking the tree first.
TEST(FSEventsStreamTest, ACatchUpWatchesEachFolderJustBeforeReadingIt)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    const std::string a = tree.folder("root/a");
    const std::string b = tree.folder("root/a/b");
    const std::string c = tree.folder("root/c");
    for (const bool everyFolderRead : {true, false}) {
        SCOPED_TRACE(everyFolderRead ? "every folder read" : "stopped early");
        Recorder recorder;
        FSEventsStream stream;
        ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 3));
        EXPECT_EQ(stream.platformStream().watchCount(), 1u);
        stream.watchBeforeReading(b);   // its parent has no watch yet
        EXPECT_FALSE(stream.platformStream().isWatched(b));
        stream.watchBeforeReading(a);
        stream.watchBeforeReading(b);
        stream.watchBeforeReading(b);
        stream.watchBeforeReading(tree.path("elsewhere"));
        EXPECT_TRUE(stream.platformStream().isWatched(a));
        EXPECT_TRUE(stream.platformStream().isWatched(b));
        EXPECT_EQ(stream.platformStream().watchCount(), 3u);
        const std::string late = b + (everyFolderRead ? "/late-1" : "/late-2");
        touch(late);
        EXPECT_TRUE(recorder.waitForEvent(late, Flag::itemIsFile));

        // A catch-up cut short has the folders it did not reach watched by a walk.
        stream.endWatchingAlongReads(everyFolderRead);
        EXPECT_FALSE(stream.isWatchingAlongReads());
        stream.watchBeforeReading(c);
        EXPECT_EQ(stream.platformStream().isWatched(c), !everyFolderRead);
        EXPECT_TRUE(stream.platformStream().isWatched(b));
    }
    // Never for a start from this launch, nor for more folders than fit the budget with room
    // to spare (the root counts too).
    const std::int64_t limit = FileEventStream::alongFolderLimit();
    ASSERT_GT(limit, FileEventStream::watchBudget() / 2);
    ASSERT_LT(limit, FileEventStream::watchBudget());
    const std::pair<std::optional<std::uint64_t>, std::int64_t> plain[] = {
        {FSEventsStream::currentEventID(), 3}, {1, limit - 1}, {1, 0}};
    for (const auto& [since, expected] : plain) {
        FSEventsStream stream;
        stream.setWatchingAlongReads(expected);
        ASSERT_TRUE(stream.start({root}, since, 0.05));
        EXPECT_FALSE(stream.isWatchingAlongReads()) << expected;
        EXPECT_TRUE(stream.platformStream().isWatched(b)) << expected;
    }
    // Right below it, as for a tree of more than half the budget, it is taken.
    for (const std::int64_t expected : {limit - 2, FileEventStream::watchBudget() / 2 + 1}) {
        FSEventsStream stream;
        stream.setWatchingAlongReads(expected);
        ASSERT_TRUE(stream.start({root}, 1, 0.05));
        EXPECT_TRUE(stream.isWatchingAlongReads()) << expected;
        EXPECT_FALSE(stream.platformStream().isWatched(b)) << expected;
    }
}

// A reading thread hands over the folder it opened: the watch goes through it, from a working
// directory of that thread's own, so the process's stays where it was.
TEST(FSEventsStreamTest, AFolderWatchedThroughItsOpenDescriptorReportsChanges)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    const std::string a = tree.folder("root/a");
    const std::string b = tree.folder("root/a/b");
    Recorder recorder;
    FSEventsStream stream;
    ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 3));
    const auto workingDirectory = [] {
        char buffer[4096];
        return std::string(::getcwd(buffer, sizeof buffer) ? buffer : "");
    };
    const std::string before = workingDirectory();
    std::thread([&] {
        for (const std::string& folder : {a, b}) {
            const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(opened, 0);
            stream.watchBeforeReading(folder, opened);
            ::close(opened);
        }
    }).join();
    EXPECT_EQ(workingDirectory(), before);
    EXPECT_TRUE(stream.platformStream().isWatched(a));
    EXPECT_TRUE(stream.platformStream().isWatched(b));
    EXPECT_EQ(stream.platformStream().watchCount(), 3u);
    for (const std::string& folder : {a, b}) {
        touch(folder + "/late");
        EXPECT_TRUE(recorder.waitForEvent(folder + "/late", Flag::itemIsFile)) << folder;
    }
}

// Folders renamed while a catch-up runs: what it watches afterwards is found by the new paths,
// and a new folder under an old name is not taken for the one that moved away.
TEST(FSEventsStreamTest, ACatchUpFollowsFoldersRenamedWhileItRuns)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    tree.folder("root/a/k");
    Recorder recorder;
    FSEventsStream stream;
    ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 4));
    stream.watchBeforeReading(root + "/a");
    ASSERT_EQ(::rename((root + "/a").c_str(), (root + "/m").c_str()), 0);
    ASSERT_TRUE(recorder.waitForEvent(root + "/m", Flag::itemIsDir | Flag::mustScanSubDirs));
    ASSERT_EQ(::mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/a/y").c_str(), 0755), 0);
    ASSERT_TRUE(test::waitUntil([&] { return stream.platformStream().isWatched(root + "/a/y"); }, 10s));

    stream.watchBeforeReading(root + "/a/y");
    stream.watchBeforeReading(root + "/m/k");
    for (const std::string& folder : {root + "/a/y", root + "/m/k"}) {
        touch(folder + "/made");
        EXPECT_TRUE(recorder.waitForEvent(folder + "/made", Flag::itemIsFile)) << folder;
    }
    EXPECT_FALSE(Recorder::contains(recorder.batches(), root + "/m/y/made", Flag::itemIsFile));
    EXPECT_TRUE(stream.platformStream().isWatched(root + "/a/y"));
    EXPECT_TRUE(stream.platformStream().isWatched(root + "/m/k"));
}

// One thread kept for several steps, as a catch-up's reading thread is across its folders.
class StepThread {
public:
    StepThread()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              for (;;) {
                  m_wake.wait(lock, [&] { return m_step || m_done; });
                  if (!m_step)
                      return;
                  m_step();
                  m_step = nullptr;
                  m_wake.notify_all();
              }
          })
    {
    }
    ~StepThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void run(std::function<void()> step)
    {
        std::unique_lock lock(m_mutex);
        m_step = std::move(step);
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return !m_step; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_step;
    bool m_done = false;
    std::thread m_thread;
};

// A thread that watched a folder before it was renamed, and then watches a folder of the same
// name made in its place, links it below the new folder, not below the renamed one. Two threads
// in turn: at most one of them adds its watches through the instance the live watches use.
TEST(FSEventsStreamTest, AThreadWatchingAlongTakesAFolderMadeUnderARenamedOnesNameForTheNewOne)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    tree.folder("root/a1");
    tree.folder("root/a2");
    Recorder recorder;
    FSEventsStream stream;
    ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 8));
    for (const std::string n : {"1", "2"}) {
        const std::string old = root + "/a" + n;
        const std::string moved = root + "/m" + n;
        StepThread reader;
        reader.run([&] { stream.watchBeforeReading(old); });
        ASSERT_EQ(::rename(old.c_str(), moved.c_str()), 0);
        ASSERT_TRUE(recorder.waitForEvent(moved, Flag::itemIsDir | Flag::mustScanSubDirs));
        ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((old + "/y").c_str(), 0755), 0);
        ASSERT_TRUE(test::waitUntil([&] { return stream.platformStream().isWatched(old + "/y"); }, 10s));
        reader.run([&] { stream.watchBeforeReading(old + "/y"); });
        touch(old + "/y/made");
        EXPECT_TRUE(recorder.waitForEvent(old + "/y/made", Flag::itemIsFile)) << n;
        touch(moved + "/late");
        ASSERT_TRUE(recorder.waitForEvent(moved + "/late", Flag::itemIsFile)) << n;
        EXPECT_FALSE(Recorder::contains(recorder.batches(), moved + "/y/made", Flag::itemIsFile)) << n;
        EXPECT_FALSE(stream.platformStream().isWatched(moved + "/y")) << n;
    }
}

// The catch-up's threads watch folders side by side, each through an inotify instance of its
// own: a folder moved between parents watched by different threads is still followed, and
// nothing is reported under its old path once the move is settled.
TEST(FSEventsStreamTest, ACatchUpFollowsFoldersMovedBetweenFoldersWatchedByOtherThreads)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    tree.folder("root/p1/x/y");
    tree.folder("root/p2");
    Recorder recorder;
    FSEventsStream stream;
    ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 5));
    const auto watchOnNewThread = [&](std::vector<std::string> folders) {
        std::thread([&stream, folders] {
            for (const std::string& folder : folders)
                stream.watchBeforeReading(folder);
        }).join();
    };
    watchOnNewThread({root + "/p1", root + "/p1/x", root + "/p1/x/y"});
    watchOnNewThread({root + "/p2"});
    ASSERT_TRUE(stream.platformStream().isWatched(root + "/p1/x/y"));
    ASSERT_TRUE(stream.platformStream().isWatched(root + "/p2"));

    ASSERT_EQ(::rename((root + "/p1/x").c_str(), (root + "/p2/x").c_str()), 0);
    ASSERT_TRUE(recorder.waitForEvent(root + "/p2/x", Flag::itemIsDir | Flag::mustScanSubDirs));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return stream.platformStream().isWatched(root + "/p2/x/y") && !stream.platformStream().isWatched(root + "/p1/x/y");
        },
        10s));
    ASSERT_TRUE(stream.platformStream().isWatched(root + "/p2/x/y"));
    ASSERT_FALSE(stream.platformStream().isWatched(root + "/p1/x/y"));
    touch(root + "/p2/x/y/made");
    EXPECT_TRUE(recorder.waitForEvent(root + "/p2/x/y/made", Flag::itemIsFile));
    touch(root + "/p2/late");
    ASSERT_TRUE(recorder.waitForEvent(root + "/p2/late", Flag::itemIsFile));
    EXPECT_FALSE(Recorder::contains(recorder.batches(), root + "/p1/x/y/made", Flag::itemIsFile));
}

TEST(FSEventsStreamTest, EventIDsKeepGrowingPastAnEarlierLaunch)
{
    const std::uint64_t now = FSEventsStream::currentEventID();
    const std::uint64_t saved = now + 1'000'000'000'000ull;   // a launch whose clock ran ahead
    FSEventsStream::advanceEventIDs(saved);
    EXPECT_GT(FSEventsStream::currentEventID(), saved);
    const std::uint64_t first = FSEventsStream::currentEventID();
    EXPECT_LT(first, FSEventsStream::currentEventID());
}

// Runs in a user namespace whose inotify watch limit is 100 (see the test below).
void checkBudgetOrder()
{
    TempTree tree;
    const std::string root = tree.folder("root");
    // 220 visible, 110 hidden and 170 noise folders: 500 below the root.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            tree.folder("root/a" + std::to_string(a) + "/b" + std::to_string(b));
    for (int h = 0; h < 10; ++h)
        for (int b = 0; b < 10; ++b)
            tree.folder("root/.h" + std::to_string(h) + "/b" + std::to_string(b));
    for (int n = 0; n < 169; ++n)
        tree.folder("root/node_modules/p" + std::to_string(n));
    ASSERT_EQ(FileEventStream::watchBudget(), 50);
    FSEventsStream stream;
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05));
    EXPECT_TRUE(stream.platformStream().isWatched(root + "/a19"));   // the shallow visible ones first
    const auto unwatched = stream.unwatchedRoots();
    // Visible folders, then hidden, then noise; each subtree listed by its top folder only.
    auto order = [&](const std::string& path) {
        return path.find("node_modules") != std::string::npos ? 2 : path.find("/.h") != std::string::npos ? 1 : 0;
    };
    ASSERT_FALSE(unwatched.empty());
    for (std::size_t n = 1; n < unwatched.size(); ++n)
        EXPECT_LE(order(unwatched[n - 1]), order(unwatched[n])) << unwatched[n - 1] << " " << unwatched[n];
    EXPECT_EQ(unwatched.back(), root + "/node_modules");
    EXPECT_EQ(std::count_if(unwatched.begin(), unwatched.end(), [&](const auto& p) { return order(p) == 1; }), 10);
    // The root, the 20 top folders and 29 of their children; 171 of those children, 10 hidden
    // tops and node_modules are left.
    EXPECT_EQ(stream.platformStream().watchCount(), 50u);
    EXPECT_EQ(unwatched.size(), 171u + 10u + 1u);
}

TEST(FSEventsStreamTest, WatchBudgetIsSpentOnVisibleFoldersFirst)
{
    if (std::getenv(kInNamespace)) {
        checkBudgetOrder();
        return;
    }
    if (!inUserNamespace("FSEventsStreamTest.WatchBudgetIsSpentOnVisibleFoldersFirst",
                         "echo 100 > /proc/sys/user/max_inotify_watches"))
        GTEST_SKIP() << "user namespaces are off here, so the watch limit cannot be lowered for one test";
}

// Runs in a user namespace whose inotify watch limit is 100 (see the test below).
void checkBudgetAlongReads()
{
    TempTree tree;
    const std::string root = tree.folder("root");
    std::vector<std::string> folders;
    for (int n = 0; n < 70; ++n)
        folders.push_back(tree.folder("root/f" + std::to_string(n)));
    ASSERT_EQ(FileEventStream::watchBudget(), 50);
    // The snapshot counted 40 folders: few enough to be watched along the reads. Since then the
    // tree grew past the budget.
    Recorder recorder;
    FSEventsStream stream;
    ASSERT_TRUE(startWatchingAlong(stream, recorder, root, 40));
    for (const std::string& folder : folders)
        stream.watchBeforeReading(folder);
    // The root and 49 folders; the other 21 are left for the sweep, never watched past the budget.
    EXPECT_EQ(stream.platformStream().watchCount(), 50u);
    std::vector<std::string> unwatched = stream.unwatchedRoots();
    std::sort(unwatched.begin(), unwatched.end());
    std::vector<std::string> expected(folders.begin() + 49, folders.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unwatched, expected);
    stream.endWatchingAlongReads(true);
    EXPECT_EQ(stream.platformStream().watchCount(), 50u);
    touch(folders[3] + "/seen");
    EXPECT_TRUE(recorder.waitForEvent(folders[3] + "/seen", Flag::itemIsFile));
}

TEST(FSEventsStreamTest, ACatchUpAlongReadsStopsWatchingAtTheBudget)
{
    if (std::getenv(kInNamespace)) {
        checkBudgetAlongReads();
        return;
    }
    if (!inUserNamespace("FSEventsStreamTest.ACatchUpAlongReadsStopsWatchingAtTheBudget",
                         "echo 100 > /proc/sys/user/max_inotify_watches"))
        GTEST_SKIP() << "user namespaces are off here, so the watch limit cannot be lowered for one test";
}

} // namespace
} // namespace vf::test
