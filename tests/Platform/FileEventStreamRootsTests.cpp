/*
 * Drives FileEventStream against real folders in a temporary tree: roots come and go, folders are
 * excluded, and limits and the kernel's queue are exceeded. The stream delivers batches to a
 * handler made by Batches, which stores them under a lock and wakes the test waiting for a given
 * path and flags. Tests wait for such an event before checking what depends on it, since a root
 * added to a running stream is walked before it is reported. Watch counts are compared with the
 * exact number of folders.
 */
#include "Platform/EventBatchTiming.h"
#include "Platform/FileEventStream.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Event = FileEventStream::Event;
using Flag = FileEventStream::Flag;
using namespace std::chrono_literals;

class Batches {
public:
    // The handler keeps a plain pointer to this object, so the object must outlive the stream's
    // last call: declare it before the stream, or stop the stream first.
    FileEventStream::Handler handler()
    {
        return [this](std::vector<Event> batch) {
            std::lock_guard lock(m_mutex);
            m_batches.push_back(std::move(batch));
            m_changed.notify_all();
        };
    }
    // Batches are kept for good, so an event that arrived before the call counts too. The long
    // limit costs time only when the event never comes.
    bool waitFor(const std::string& path, std::uint32_t flags, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return containsLocked(path, flags); });
    }
    bool contains(const std::string& path, std::uint32_t flags)
    {
        std::lock_guard lock(m_mutex);
        return containsLocked(path, flags);
    }
    bool containsBelow(const std::string& top)
    {
        std::lock_guard lock(m_mutex);
        // The slash keeps siblings out: below "gone/sub" is "gone/sub/late", but not
        // "gone/subway".
        for (const auto& batch : m_batches)
            for (const Event& event : batch)
                if (event.path == top || event.path.starts_with(top + "/"))
                    return true;
        return false;
    }
    // The batch holding an event at the path, or -1.
    int batchOf(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t n = 0; n < m_batches.size(); ++n)
            for (const Event& event : m_batches[n])
                if (event.path == path)
                    return static_cast<int>(n);
        return -1;
    }

private:
    // The caller must hold m_mutex. Flags have to be equal, not merely included: an event with
    // itemIsDir and mustScanSubDirs does not satisfy a wait for mustScanSubDirs alone.
    bool containsLocked(const std::string& path, std::uint32_t flags) const
    {
        for (const auto& batch : m_batches)
            for (const Event& event : batch)
                if (event.path == path && event.flags == flags)
                    return true;
        return false;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<Event>> m_batches;
};

// A failed assertion here leaves only this function; the calling test goes on.
void touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

std::set<std::string> ownThreadNames()
{
    std::set<std::string> names;
    // A thread may end between the listing and the reading of its name; the read then fails and
    // the thread is left out. Linux keeps at most 15 bytes of a name, so longer ones would not be
    // found.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

TEST(FileEventStreamRootsTest, ThreadsCarryTheNamesGiven)
{
    TempTree tree;
    FileEventStream stream;
    stream.setThreadNames("vf-test-read", "vf-test-walk");
    Batches batches;
    ASSERT_TRUE(stream.start({tree.folder("root")}, std::nullopt, 0.05, batches.handler()));
    // Each thread names itself as it starts.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::set<std::string> names = ownThreadNames();
    while (!(names.contains("vf-test-read") && names.contains("vf-test-walk"))
           && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        names = ownThreadNames();
    }
    EXPECT_TRUE(names.contains("vf-test-read"));
    EXPECT_TRUE(names.contains("vf-test-walk"));
    stream.stop();
    // The reading thread has to be gone by the time stop returns, as nothing waits here.
    EXPECT_FALSE(ownThreadNames().contains("vf-test-read"));
}

TEST(FileEventStreamRootsTest, ARootAddedToARunningStreamIsWalkedThenReported)
{
    TempTree tree;
    const std::string first = tree.folder("first");
    const std::string added = tree.folder("added");
    tree.folder("added/a/b");
    Batches batches;
    FileEventStream stream;
    ASSERT_TRUE(stream.start({first}, std::nullopt, 0.05, batches.handler()));
    EXPECT_FALSE(stream.addRoot(tree.path("missing")));
    // The trailing slash must not show up in the reports: the waits below use the path without it.
    ASSERT_TRUE(stream.addRoot(added + "/"));
    // Reported once everything below is watched.
    ASSERT_TRUE(batches.waitFor(added, Flag::mustScanSubDirs));
    EXPECT_TRUE(stream.isWatched(added + "/a/b"));
    // The three are added, added/a and added/a/b; the folder "first" makes four.
    EXPECT_EQ(stream.watchCount(added), 3u);
    EXPECT_EQ(stream.watchCount(), 4u);
    touch(added + "/a/b/x");
    touch(first + "/y");
    EXPECT_TRUE(batches.waitFor(added + "/a/b/x", Flag::itemIsFile));
    EXPECT_TRUE(batches.waitFor(first + "/y", Flag::itemIsFile));
}

TEST(FileEventStreamRootsTest, ARemovedRootIsNoLongerWatchedWhileTheOthersGoOn)
{
    TempTree tree;
    const std::string kept = tree.folder("kept");
    const std::string gone = tree.folder("gone");
    tree.folder("gone/sub");
    Batches batches;
    FileEventStream stream;
    ASSERT_TRUE(stream.start({}, std::nullopt, 0.05, batches.handler()));
    ASSERT_TRUE(stream.addRoot(kept));
    ASSERT_TRUE(stream.addRoot(gone));
    // Waiting for the walk to finish means the removal has the whole tree to undo, including
    // gone/sub.
    ASSERT_TRUE(batches.waitFor(gone, Flag::mustScanSubDirs));
    stream.removeRoot(gone);
    EXPECT_EQ(stream.watchCount(gone), 0u);
    EXPECT_EQ(stream.watchCount(), 1u);
    touch(gone + "/sub/late");
    touch(kept + "/sentinel");
    // The sentinel came after the write in the removed tree, which would have been read first.
    ASSERT_TRUE(batches.waitFor(kept + "/sentinel", Flag::itemIsFile));
    // Only the subfolder is asked about, because the report awaited above for the root itself is
    // still stored.
    EXPECT_FALSE(batches.containsBelow(gone + "/sub"));
}

TEST(FileEventStreamRootsTest, ARootInsideAnotherStaysWatchedAsPartOfItOnceRemoved)
{
    TempTree tree;
    const std::string outer = tree.folder("outer");
    const std::string inner = tree.folder("outer/inner");
    tree.folder("outer/inner/deep");
    Batches batches;
    FileEventStream stream;
    ASSERT_TRUE(stream.start({outer}, std::nullopt, 0.05, batches.handler()));
    ASSERT_TRUE(stream.addRoot(inner));
    ASSERT_TRUE(batches.waitFor(inner, Flag::mustScanSubDirs));
    // outer, inner and deep count once each, although inner is both a root and part of outer.
    EXPECT_EQ(stream.watchCount(), 3u);
    stream.removeRoot(inner);
    // The added itemIsDir sets this report apart from the one for inner as a root, which is
    // already stored and would otherwise end the wait at once.
    ASSERT_TRUE(batches.waitFor(inner, Flag::itemIsDir | Flag::mustScanSubDirs));
    EXPECT_TRUE(stream.isWatched(inner + "/deep"));
    EXPECT_EQ(stream.watchCount(), 3u);
    touch(inner + "/deep/x");
    EXPECT_TRUE(batches.waitFor(inner + "/deep/x", Flag::itemIsFile));
}

TEST(FileEventStreamRootsTest, ExcludedFoldersFollowTheRuleAsItChanges)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    tree.folder("root/skip/deep");
    tree.folder("root/keep/deep");
    std::mutex ruleMutex;
    std::string excludedName = "skip";
    Batches batches;
    FileEventStream stream;
    // The rule reads the name by reference, so both it and the mutex are declared before the
    // stream. The lock allows the name to change while the stream runs.
    stream.setExcludedWhen([&](std::string_view path) {
        std::lock_guard lock(ruleMutex);
        return path.ends_with("/" + excludedName);
    });
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05, batches.handler()));
    EXPECT_FALSE(stream.isWatched(root + "/skip"));
    // The rule does not match this path itself; it is unwatched because nothing below an excluded
    // folder is.
    EXPECT_FALSE(stream.isWatched(root + "/skip/deep"));
    EXPECT_TRUE(stream.isWatched(root + "/keep/deep"));

    // A new folder the rule excludes is reported by its parent but never watched.
    ASSERT_EQ(::mkdir((root + "/keep/skip").c_str(), 0755), 0);
    ASSERT_TRUE(batches.waitFor(root + "/keep/skip", Flag::itemIsDir | Flag::mustScanSubDirs));
    EXPECT_FALSE(stream.isWatched(root + "/keep/skip"));

    {
        std::lock_guard lock(ruleMutex);
        excludedName = "keep";
    }
    // The new rule is applied folder by folder: this drops what it now excludes, and
    // watchFolderAgain takes up what it no longer does.
    stream.unwatchFolder(root + "/keep");
    stream.unwatchFolder(root);   // a root stays
    EXPECT_FALSE(stream.isWatched(root + "/keep"));
    EXPECT_FALSE(stream.isWatched(root + "/keep/deep"));
    EXPECT_TRUE(stream.isWatched(root));
    stream.watchFolderAgain(root + "/skip");
    ASSERT_TRUE(batches.waitFor(root + "/skip", Flag::itemIsDir | Flag::mustScanSubDirs));
    EXPECT_TRUE(stream.isWatched(root + "/skip/deep"));
    // Left are root, root/skip and root/skip/deep; everything under keep is gone.
    EXPECT_EQ(stream.watchCount(), 3u);
    touch(root + "/skip/deep/x");
    EXPECT_TRUE(batches.waitFor(root + "/skip/deep/x", Flag::itemIsFile));
}

TEST(FileEventStreamRootsTest, AWatchLimitLeavesTheRestUnwatched)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    for (const char* folder : {"root/a", "root/b", "root/c", "root/d"})
        tree.folder(folder);
    Batches batches;
    FileEventStream stream;
    stream.setWatchLimit(3);
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05, batches.handler()));
    EXPECT_EQ(stream.watchCount(), 3u);
    // The root and two of its four folders use up the limit of 3, which leaves two. Which two is
    // not checked, and start succeeds all the same.
    EXPECT_EQ(stream.unwatchedRoots().size(), 2u);
    // A root added past the limit cannot be watched at all.
    EXPECT_FALSE(stream.addRoot(tree.folder("more")));
}

TEST(FileEventStreamRootsTest, AnOverflowAsksForADeepScanOfAnAddedRoot)
{
    TempTree tree;
    const std::string added = tree.folder("added");
    // Stays at this value if the file cannot be opened.
    std::int64_t queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    Batches batches;
    FileEventStream stream;
    ASSERT_TRUE(stream.start({}, std::nullopt, 0.05, batches.handler()));
    ASSERT_TRUE(stream.addRoot(added));
    ASSERT_TRUE(batches.waitFor(added, Flag::mustScanSubDirs));
    // With reading paused, the events pile up in the kernel's queue until it overflows.
    stream.setReadingPausedForTesting(true);
    // Always more files than the queue holds: a limit of 16384 gives 20000 files, one of 65536
    // gives 66536. Every file has its own name, so the kernel cannot merge their events.
    const std::int64_t files = std::max<std::int64_t>(20'000, queued + 1000);
    for (std::int64_t n = 0; n < files; ++n)
        touch(added + "/f" + std::to_string(n));
    stream.setReadingPausedForTesting(false);
    EXPECT_TRUE(batches.waitFor(added, Flag::kernelDropped | Flag::mustScanSubDirs));
}

// Two changes with a pause between them four times the usual quiet gap, far shorter than the
// latency: the pause is a second stream holding its batch for that long.
TEST(FileEventStreamRootsTest, HoldingTheWholeLatencyKeepsAPausedBurstInOneBatch)
{
    TempTree tree;
    const std::string root = tree.folder("root");
    Batches batches;
    FileEventStream stream;
    stream.setHoldsWholeLatency(true);
    ASSERT_TRUE(stream.start({root}, std::nullopt, 5, batches.handler()));
    Batches paced;
    FileEventStream pacer;
    pacer.setHoldsWholeLatency(true);
    // In seconds, as start takes it: a gap of 50 ms gives 0.2, against the 5 of the stream under
    // test.
    const double pause = 4 * std::chrono::duration<double>(EventBatchTiming::defaultQuietGap).count();
    ASSERT_TRUE(pacer.start({root}, std::nullopt, pause, paced.handler()));
    touch(root + "/first");
    // This wait is the pause itself, since the pacer reports the first file only after holding it
    // for its whole latency.
    ASSERT_TRUE(paced.waitFor(root + "/first", Flag::itemIsFile));
    touch(root + "/second");
    ASSERT_TRUE(batches.waitFor(root + "/second", Flag::itemIsFile));
    // The second file is known to have arrived, so its number is not -1, and equality also proves
    // that the first was reported.
    EXPECT_EQ(batches.batchOf(root + "/first"), batches.batchOf(root + "/second"));
}

} // namespace
} // namespace vf::test
