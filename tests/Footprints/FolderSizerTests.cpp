/*
 * Tests folder sizes at two levels: the plain walk that sums a tree, and the object that runs such
 * walks on threads, shares their results in a cache and reports them. The walk is run on real
 * trees, including deep, unreadable and mounted ones. The object mostly gets a fake reader held at
 * a gate, so a test can cancel, invalidate or destroy while walks are known to be running, then
 * open the gate. Results travel from the reader through the deliver function to the main thread,
 * and tests wait on the delivery count before looking at the cache or the updates.
 */
#include "Footprints/FolderSizer.h"

#include "Platform/PostTo.h"
#include "Support/OwnThread.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/HugeFilesDisk.h"
#include "TestSupport/OwnMounts.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::TempTree;
using test::spin;
using test::waitUntil;

// Gives the space taken on disk, which can differ from the length; st_blocks counts units of 512
// bytes whatever the file system's block size. As lstat does not follow links, a link yields its
// own blocks.
std::int64_t allocatedOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// For a symbolic link, st_size is the length of the target path it stores, so the value depends on
// where the temporary tree lies.
std::int64_t linkSizeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_size;
}

TEST(FolderSizerMeasure, CountsEveryNameOnceAndLinksAsThemselves)
{
    TempTree tree;
    // Lies outside the measured folder, so its 1048576 bytes can enter the sum only if the link is
    // followed.
    const std::string big = tree.file("outside/big", std::string(1 << 20, 'x'));
    const std::string a = tree.file("folder/a", std::string(1000, 'a'));
    const std::string b = tree.file("folder/b", std::string(10, 'b'));
    const std::string c = tree.file("folder/inner/c", "12345");
    const std::string link = tree.symlink("folder/link", big);
    const std::string twin = tree.path("folder/inner/twin");
    ASSERT_EQ(::link(a.c_str(), twin.c_str()), 0);
    // Folders are not counted as files, so this one must leave the count of five unchanged.
    tree.folder("folder/empty");

    const auto size = FolderSizer::measure(tree.path("folder"), {});
    ASSERT_TRUE(size);
    // A hard link is one more name, so it counts again; the link adds its own size, not big's.
    EXPECT_EQ(size->files, 5);
    EXPECT_EQ(size->bytes, 1000 + 10 + 5 + 1000 + linkSizeOf(link));
    EXPECT_EQ(size->allocatedBytes,
              allocatedOf(a) * 2 + allocatedOf(b) + allocatedOf(c) + allocatedOf(link));
    EXPECT_TRUE(size->allocationComplete);

    // A path to a single file is measured as one entry instead of being treated as a folder.
    const auto one = FolderSizer::measure(a, {});
    EXPECT_EQ(one, (FolderSize{1000, 1, allocatedOf(a), true}));
    // A missing path still yields a result, of zeros and marked incomplete; an empty optional is
    // what a cancelled walk returns.
    const auto missing = FolderSizer::measure(tree.path("nothing"), {});
    EXPECT_EQ(missing, (FolderSize{0, 0, 0, false}));
}

// Deeper than the walk keeps folders open, the rest is walked by path: nothing lost, links
// still counted as themselves, the cancellation still asked.
TEST(FolderSizerMeasure, AVeryDeepTreeIsCountedToItsBottom)
{
    TempTree tree;
    std::string relative = "folder";
    for (int level = 0; level < 80; ++level) {
        relative += "/d" + std::to_string(level);
        // The file at each level is one byte longer than the one above, so a lost level changes
        // the sum and not just the count.
        tree.file(relative + "/f", std::string(std::size_t(level + 1), 'x'));
    }
    tree.symlink(relative + "/link", "/");
    int asked = 0;
    const auto size = FolderSizer::measure(tree.path("folder"), [&asked] { return ++asked < 0; });
    ASSERT_TRUE(size);
    EXPECT_EQ(size->files, 81);
    // The files hold 1 + 2 + ... + 80 = 3240 bytes, and the link to "/" adds one byte for its
    // one-character target.
    EXPECT_EQ(size->bytes, 80 * 81 / 2 + 1);
    EXPECT_TRUE(size->allocationComplete);
    // 1 + 2 × 80 folder visits and 81 files: checked at the start, at 64, 128, 192 and the end.
    EXPECT_EQ(asked, 5);
}

TEST(FolderSizerMeasure, AnUnreadableFolderMakesTheSumIncomplete)
{
    // Root passes permission checks regardless of the mode, so without this the closed folder
    // could still be read and the test would prove nothing.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    TempTree tree;
    tree.file("folder/readable", std::string(300, 'r'));
    tree.file("folder/closed/hidden", std::string(7000, 'h'));
    ASSERT_EQ(::chmod(tree.path("folder/closed").c_str(), 0), 0);

    const auto size = FolderSizer::measure(tree.path("folder"), {});
    ASSERT_TRUE(size);
    // The 7000 hidden bytes are missing from the sum, yet what could be read is still returned;
    // only the flag tells that something was left out.
    EXPECT_EQ(size->bytes, 300);
    EXPECT_EQ(size->files, 1);
    EXPECT_FALSE(size->allocationComplete);
}

// Every entry the walk meets counts towards the check, a folder twice (entering and leaving).
TEST(FolderSizerMeasure, AsksForCancellationAtTheStartEverySixtyFourEntriesAndAtTheEnd)
{
    struct Case {
        int files;
        int calls;   // folder pre-order + files + post-order entries, checked at each multiple of 64
    };
    // The pairs sit on both sides of a multiple of 64. With 61 files there are 61 + 2 = 63
    // entries, so only the start and the end ask; with 62 there are 64 and one more check falls in
    // between. 200 files make 202 entries, which pass 64, 128 and 192, hence five.
    for (const Case& c : {Case{61, 2}, Case{62, 3}, Case{125, 3}, Case{126, 4}, Case{200, 5}}) {
        SCOPED_TRACE(c.files);
        TempTree tree;
        for (int i = 0; i < c.files; ++i)
            tree.file("folder/f" + std::to_string(i), "x");
        int calls = 0;
        // The counter is positive after the increment, so this never cancels and only counts the
        // questions.
        const auto size = FolderSizer::measure(tree.path("folder"), [&] { return ++calls < 0; });
        ASSERT_TRUE(size);
        EXPECT_EQ(size->files, c.files);
        EXPECT_EQ(calls, c.calls);
        // Answering true at any of those checks, the last included, gives no result.
        for (int stopAt = 1; stopAt <= c.calls; ++stopAt) {
            int asked = 0;
            EXPECT_FALSE(FolderSizer::measure(tree.path("folder"), [&] { return ++asked == stopAt; })) << stopAt;
            // Once told to stop, the walk must not ask again.
            EXPECT_EQ(asked, stopAt);
        }
    }
}

// Needs a tmpfs of its own: sizes near the 64-bit limit and a disk mounted inside the folder.
TEST(FolderSizerMeasure, SaturatesAndStaysOnTheStartDisk)
{
    TempTree tree;
    tree.file("folder/small", std::string(123, 's'));
    const std::string disk = tree.folder("folder/disk");
    // The block runs in a child, where a failed expectation would not reach this test, so each
    // check is turned into a bit of the returned status.
    const int failed = test::withOwnMounts([&] {
        if (const int refused = test::mountHugeFilesDisk(disk); refused != 0)
            return refused;
        int bits = 0;
        const auto huge = FolderSizer::measure(disk, {});
        // Adding the two sizes would overflow a signed 64-bit sum; the total has to stay at the
        // largest value while both files are still counted.
        if (!huge || huge->bytes != std::numeric_limits<std::int64_t>::max() || huge->files != 2)
            bits |= 1;
        const auto outer = FolderSizer::measure(tree.path("folder"), {});
        // Started one level higher, the walk begins on another disk, so only the 123 bytes of
        // "small" belong to it.
        if (!outer || outer->bytes != 123 || outer->files != 1)
            bits |= 2;
        return bits;
    });
    if (failed == test::kNoOwnMounts)
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    // Tested on its own because 99 is no set of check bits: its two lowest bits are set as well,
    // so the checks below fail with it.
    EXPECT_NE(failed, 99) << "tmpfs refused a file of the largest size";
    EXPECT_EQ(failed & 1, 0) << "the sum of two huge files did not stop at the largest value";
    EXPECT_EQ(failed & 2, 0) << "the walk counted files of a disk mounted inside the folder";
}

// A reader that blocks until the test opens the gate, counting what runs at once.
struct GatedReader {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int mostAtOnce = 0;
    int started = 0;
    int finished = 0;
    std::vector<std::string> paths;
    std::vector<bool> onMainThread;

    // The returned function keeps a pointer to this object, so the object must outlive every walk
    // using it. Tests therefore wait for the deliveries of all started walks before they end. The
    // cancellation question is ignored, which lets a cancelled walk run on to its result.
    FolderSizer::Reader reader()
    {
        return [this](const std::string& path, const FolderSizer::IsCancelled&) -> std::optional<FolderSize> {
            std::unique_lock lock(mutex);
            // The order of starting doubles as the size returned below, so a cached size of 3
            // shows that the third walk supplied it.
            const int number = ++started;
            paths.push_back(path);
            onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            // Waiting gives up the mutex, so other walks can enter and be counted as running at
            // the same time. The gate is never closed again, so walks that start after the release
            // pass straight through.
            changed.wait(lock, [this] { return open; });
            --running;
            ++finished;
            return FolderSize{number, 1, 0, true};
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Reads a counter under the mutex, since walks on other threads may be changing it while a
    // test polls.
    int count(int GatedReader::*field)
    {
        std::lock_guard lock(mutex);
        return this->*field;
    }
};

// Hands every result to the main thread, counting them on the way.
struct CountingDeliver {
    // Shared with the posted closures, which can then still count even if this object is already
    // gone.
    std::shared_ptr<std::atomic<int>> delivered = std::make_shared<std::atomic<int>>(0);
    FolderSizer::Deliver deliver()
    {
        return [delivered = delivered](std::function<void()> work) {
            postTo(QCoreApplication::instance(), [delivered, work = std::move(work)] {
                work();
                // Counted only after the work has run, so once a test sees the number, that
                // result's effects on the cache and the updates are in place.
                ++*delivered;
            });
        };
    }
};

// Collects the paths reported by a sizer. The list has no lock because reports are expected on the
// main thread only; offMain records any that come from elsewhere.
struct Updates {
    std::shared_ptr<std::vector<std::string>> paths = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> offMain = std::make_shared<bool>(false);
    std::function<void(const URL&)> callback()
    {
        return [paths = paths, offMain = offMain](const URL& url) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                *offMain = true;
            paths->push_back(url.path());
        };
    }
};

// Folders of the fake readers are never on disk; each test takes its own prefix so the shared
// cache does not carry results from one test to the next.
std::string fakeFolder(const std::string& test, const std::string& rest = {})
{
    // In process 4711, the test "once" with "/x" gets "/vf-sizer-test-4711-once/x".
    return "/vf-sizer-test-" + std::to_string(::getpid()) + "-" + test + rest;
}

TEST(FolderSizer, MeasuresOnceOnItsOwnThreadsAndReportsOnTheMainThread)
{
    TempTree tree;
    tree.file("folder/f", std::string(42, 'f'));
    FolderSizer sizer;
    Updates updates;
    sizer.onUpdate = updates.callback();
    const URL folder = URL::fileURL(tree.path("folder"), true);

    sizer.request(folder);
    EXPECT_TRUE(sizer.hasPending());
    // Paths are compared in cleaned-up form, so going through ".." finds the same pending request.
    EXPECT_TRUE(sizer.isPending(URL::fileURL(tree.path("folder/../folder"))));
    ASSERT_TRUE(waitUntil([&] { return !updates.paths->empty(); }));
    EXPECT_FALSE(*updates.offMain);
    EXPECT_EQ(*updates.paths, std::vector<std::string>{folder.path()});
    EXPECT_FALSE(sizer.hasPending());
    // The cache is looked up without the sizer, again with another spelling of the same folder.
    const auto cached = FolderSizer::cached(URL::fileURL(tree.path("folder/.")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bytes, 42);
    EXPECT_EQ(cached->files, 1);
}

TEST(FolderSizer, ACachedOrPendingFolderStartsNoSecondWalk)
{
    GatedReader gated;
    CountingDeliver counting;
    FolderSizer sizer(gated.reader(), counting.deliver());
    Updates updates;
    sizer.onUpdate = updates.callback();
    const std::string path = fakeFolder("once", "/x");

    sizer.request(URL::fileURL(path));
    // Both this spelling and the next reduce to the first path, so they must join the walk already
    // pending.
    sizer.request(URL::fileURL(fakeFolder("once", "/./x")));
    sizer.request(URL::fileURL(fakeFolder("once", "/y/../x/")));
    gated.release();
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 1; }));
    // By now the result is cached, so this covers the other reason for not starting a walk.
    sizer.request(URL::fileURL(path));
    // A walk would have its thread of its own, started by the request.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(gated.count(&GatedReader::started), 1);
    EXPECT_EQ(*counting.delivered, 1);
    EXPECT_EQ(*updates.paths, std::vector<std::string>{path});
    // The reader gets the path as it was asked for.
    EXPECT_EQ(gated.paths, std::vector<std::string>{path});
    EXPECT_EQ(gated.onMainThread, std::vector<bool>{false});
}

TEST(FolderSizer, RunsAtMostFourWalksAtOnce)
{
    GatedReader gated;
    CountingDeliver counting;
    FolderSizer sizer(gated.reader(), counting.deliver());
    for (int i = 0; i < 7; ++i)
        sizer.request(URL::fileURL(fakeFolder("four", "/" + std::to_string(i))));
    ASSERT_TRUE(waitUntil([&] { return gated.count(&GatedReader::running) == 4; }));
    // Walks start their threads when asked for: four threads, each in its walk, and no fifth.
    ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 4; }));
    EXPECT_EQ(gated.count(&GatedReader::started), 4);
    // Three of the seven requests are still queued here; they can start only as the first four
    // walks end.
    gated.release();
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 7; }));
    EXPECT_EQ(gated.count(&GatedReader::mostAtOnce), 4);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(FolderSizer::cached(URL::fileURL(fakeFolder("four", "/" + std::to_string(i))))) << i;
}

TEST(FolderSizer, ACancelledRequestLeavesNothingAndARepeatedOneCountsAlone)
{
    GatedReader gated;
    CountingDeliver counting;
    FolderSizer sizer(gated.reader(), counting.deliver());
    Updates updates;
    sizer.onUpdate = updates.callback();
    const URL dropped = URL::fileURL(fakeFolder("cancel", "/dropped"));
    const URL again = URL::fileURL(fakeFolder("cancel", "/again"));

    sizer.request(dropped);
    sizer.request(again);
    // Both first walks must hold the numbers 1 and 2 before anything is cancelled, so that the
    // repeated request is certain to become number 3.
    ASSERT_TRUE(waitUntil([&] { return gated.count(&GatedReader::running) == 2; }));
    sizer.cancel(dropped);
    sizer.cancel(again);
    sizer.request(again);   // while the first walk of it still runs
    EXPECT_FALSE(sizer.isPending(dropped));
    EXPECT_TRUE(sizer.isPending(again));
    ASSERT_TRUE(waitUntil([&] { return gated.count(&GatedReader::running) == 3; }));
    gated.release();
    // Cancelled walks deliver too, though their results are thrown away: two cancelled ones and
    // the repeated one make three.
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 3; }));

    EXPECT_FALSE(FolderSizer::cached(dropped));
    const auto cached = FolderSizer::cached(again);
    // Two walks of the same path deliver here, in no fixed order, and only the one belonging to
    // the live request may fill the cache.
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bytes, 3);   // the third walk's, not the second's
    EXPECT_EQ(*updates.paths, std::vector<std::string>{again.path()});
    EXPECT_FALSE(sizer.hasPending());
}

TEST(FolderSizer, CancelWhereAndCancelPendingStopOnlyWhatTheyName)
{
    GatedReader gated;
    CountingDeliver counting;
    FolderSizer sizer(gated.reader(), counting.deliver());
    Updates updates;
    sizer.onUpdate = updates.callback();
    std::vector<URL> urls;
    // With four walks at a time, the last two of these six are still queued when the cancellation
    // comes, so waiting requests must survive it as well as running ones.
    for (const char* name : {"/keep", "/drop1", "/drop2", "/late1", "/late2", "/late3"})
        urls.push_back(URL::fileURL(fakeFolder("where", name)));
    for (const URL& url : urls)
        sizer.request(url);
    sizer.cancel([](const URL& url) { return url.lastPathComponent().starts_with("drop"); });
    EXPECT_TRUE(sizer.isPending(urls[0]));
    EXPECT_FALSE(sizer.isPending(urls[1]));
    EXPECT_FALSE(sizer.isPending(urls[2]));
    gated.release();
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 6; }));
    std::vector<std::string> expected;
    for (const URL& url : {urls[0], urls[3], urls[4], urls[5]})
        expected.push_back(url.path());
    // Walks on several threads finish in no fixed order, so only the set of paths is compared.
    std::sort(updates.paths->begin(), updates.paths->end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*updates.paths, expected);

    const URL last = URL::fileURL(fakeFolder("where", "/last"));
    GatedReader blocked;
    FolderSizer other(blocked.reader(), counting.deliver());
    other.onUpdate = updates.callback();
    other.request(last);
    other.cancelPending();
    EXPECT_FALSE(other.hasPending());
    blocked.release();
    // The counter is shared with the first sizer, whose six deliveries are already in it.
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 7; }));
    EXPECT_FALSE(FolderSizer::cached(last));
}

TEST(FolderSizer, InvalidateDropsTheFolderAndItsAncestorsButNotTheRoot)
{
    CountingDeliver counting;
    // Every walk gives the same size at once, so even "/" can be requested without reading the
    // disk.
    FolderSizer sizer([](const std::string&, const FolderSizer::IsCancelled&) { return FolderSize{1, 1, 1, true}; },
                      counting.deliver());
    const std::string base = fakeFolder("invalidate");
    // The first five form a line from the deepest folder up to the root; the last is a sibling of
    // "b" and no ancestor of the folder invalidated below.
    const std::vector<std::string> chain = {base + "/a/b/c", base + "/a/b", base + "/a", base, "/", base + "/a/other"};
    for (const auto& path : chain)
        sizer.request(URL::fileURL(path));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(chain.begin(), chain.end(), [](const auto& p) { return FolderSizer::cached(URL::fileURL(p)).has_value(); });
    }));

    FolderSizer::invalidate(URL::fileURL(base + "/a/./b/c/"));
    for (const auto& path : {chain[0], chain[1], chain[2], chain[3]})
        EXPECT_FALSE(FolderSizer::cached(URL::fileURL(path))) << path;
    EXPECT_TRUE(FolderSizer::cached(URL::fileURL("/")));
    EXPECT_TRUE(FolderSizer::cached(URL::fileURL(base + "/a/other")));
    // Even naming the root directly leaves its entry in place.
    FolderSizer::invalidate(URL::fileURL("/"));
    EXPECT_TRUE(FolderSizer::cached(URL::fileURL("/")));
}

// A size taken while the folder changed must not outlive the change.
TEST(FolderSizer, AWalkOverlappingAnInvalidationIsMeasuredAgain)
{
    GatedReader gated;
    CountingDeliver counting;
    FolderSizer sizer(gated.reader(), counting.deliver());
    Updates updates;
    sizer.onUpdate = updates.callback();
    const URL inner = URL::fileURL(fakeFolder("overlap", "/a/b"));
    const URL outer = URL::fileURL(fakeFolder("overlap", "/a"));
    const URL beside = URL::fileURL(fakeFolder("overlap", "/a/c"));

    sizer.request(outer);
    sizer.request(beside);
    // Both walks must be under way before the invalidation, otherwise they would start after it
    // and have nothing to repeat.
    ASSERT_TRUE(waitUntil([&] { return gated.count(&GatedReader::running) == 2; }));
    FolderSizer::invalidate(inner);   // outer is an ancestor, beside is not touched
    EXPECT_TRUE(sizer.isPending(outer));
    gated.release();
    // Three deliveries: the outdated result for the outer folder, the one beside it, and the
    // repeated walk of the outer folder.
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 3; }));

    EXPECT_EQ(gated.count(&GatedReader::started), 3);
    const auto size = FolderSizer::cached(outer);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->bytes, 3);
    // One report per folder: the outdated result is not announced.
    EXPECT_EQ(updates.paths->size(), 2u);
}

TEST(FolderSizer, TheSharedCacheIsEmptiedWholeWhenFull)
{
    CountingDeliver counting;
    FolderSizer sizer([](const std::string&, const FolderSizer::IsCancelled&) { return FolderSize{7, 1, 7, true}; },
                      counting.deliver());
    int made = 0;
    std::vector<URL> ours;
    const auto store = [&](int count) {
        // The target is fixed before any request is made, so earlier deliveries are not mistaken
        // for this batch. The running number in "made" gives each folder a new name, so no request
        // is answered from the cache.
        const int target = *counting.delivered + count;
        for (int i = 0; i < count; ++i) {
            ours.push_back(URL::fileURL(fakeFolder("full", "/" + std::to_string(made++))));
            sizer.request(ours.back());
        }
        ASSERT_TRUE(waitUntil([&] { return *counting.delivered == target; }, 60s));
    };
    const auto cachedOfOurs = [&] {
        return std::count_if(ours.begin(), ours.end(), [](const URL& url) { return FolderSizer::cached(url).has_value(); });
    };
    // Other tests of this process may have left entries: fill until the cache holds only ours.
    store(int(FolderSizer::kCacheLimit));
    const auto held = cachedOfOurs();
    // If 10 foreign entries were present, the cache filled up after limit - 10 of ours and was
    // emptied, and the last 10 of ours remained. Adding limit - 10 more then fills it with ours
    // alone.
    if (held < std::ptrdiff_t(FolderSizer::kCacheLimit))
        store(int(FolderSizer::kCacheLimit - std::size_t(held)));
    ASSERT_EQ(cachedOfOurs(), std::ptrdiff_t(FolderSizer::kCacheLimit));

    store(1);
    // One entry beyond the limit clears all the others and is then stored itself, so it is the
    // only one left.
    EXPECT_EQ(cachedOfOurs(), 1);
    EXPECT_TRUE(FolderSizer::cached(ours.back()));
}

TEST(FolderSizer, ADiscardedSizerReportsNothing)
{
    GatedReader gated;
    CountingDeliver counting;
    Updates updates;
    auto sizer = std::make_unique<FolderSizer>(gated.reader(), counting.deliver());
    sizer->onUpdate = updates.callback();
    const URL folder = URL::fileURL(fakeFolder("discarded", "/x"));
    sizer->request(folder);
    ASSERT_TRUE(waitUntil([&] { return gated.count(&GatedReader::running) == 1; }));
    // Destroyed while its walk is blocked in the reader, so the result arrives with no sizer left
    // to take it.
    sizer.reset();
    gated.release();
    // The delivery still happens and has to be awaited: it shows that the reader is done with the
    // gate object, and only then do the empty updates and cache mean anything.
    ASSERT_TRUE(waitUntil([&] { return *counting.delivered == 1; }));
    EXPECT_TRUE(updates.paths->empty());
    EXPECT_FALSE(FolderSizer::cached(folder));
}

} // namespace
} // namespace vf
