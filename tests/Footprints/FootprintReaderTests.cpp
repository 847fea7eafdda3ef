/*
 * Measures small temporary trees and compares files, folders, logical bytes, allocated bytes and
 * completeness with what lstat reports for the same paths. Most cases go through one helper that
 * first builds a source from a path and then measures it, so an error may come from either step.
 * Limits, clock and cancel callback are passed in, and the callbacks count their own calls to act
 * at a chosen point of the walk. One case reads as a task off the main thread, and the last mounts
 * a disk inside the measured folder.
 */
#include "Footprints/FootprintReader.h"

#include "Platform/Error.h"
#include "TestSupport/HugeFilesDisk.h"
#include "TestSupport/OwnMounts.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::posixCodeOf;
using test::TempTree;

// Uses lstat, so a symbolic link reports its own size and blocks, not those of its target. A
// failed call is recorded but does not stop the test; the zeroed struct is then returned.
struct stat statusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// The source is built anew on each call, so its start checks run immediately before the walk. A
// test that needs time to pass between choosing and measuring has to build the source itself.
FileFootprint measured(const std::string& path, bool recursive = true,
                       const FootprintReader::Limits& limits = FootprintReader::Limits(),
                       const FootprintReader::IsCancelled& isCancelled = {}, const FootprintReader::Now& now = {})
{
    const FootprintSource source(URL::fileURL(path));
    return FootprintReader::measure(source, recursive, limits, isCancelled, now);
}

TEST(FootprintReader, AFileIsItsOwnSizeAndAFolderNeedsRecursion)
{
    TempTree tree;
    const std::string file = tree.file("file", std::string(1000, 'x'));
    const FileFootprint footprint = measured(file, false);
    // The fields are logical bytes, allocated bytes, files, folders and completeness. st_blocks
    // counts units of 512 bytes whatever the block size of the file system, hence the factor.
    EXPECT_EQ(footprint, (FileFootprint{1000, statusOf(file).st_blocks * 512, 1, 0, true}));

    tree.file("folder/inside", "abc");
    // Not entering a folder gives the same zeros as an empty one; only the last field tells the
    // two apart.
    EXPECT_EQ(measured(tree.path("folder"), false), (FileFootprint{0, 0, 0, 0, false}));
    // An empty folder is complete, and the start folder itself is not counted.
    EXPECT_EQ(measured(tree.folder("empty")), (FileFootprint{0, 0, 0, 0, true}));
}

TEST(FootprintReader, CountsHardLinksOnceLinksAsThemselvesAndSkipsPipes)
{
    TempTree tree;
    // One MiB is far more than everything inside the folder, so following either link would show
    // at once in the sums.
    const std::string outside = tree.file("outside/big", std::string(1 << 20, 'b'));
    const std::string a = tree.file("folder/a", std::string(5000, 'a'));
    const std::string c = tree.file("folder/sub/deeper/c", "cc");
    // The twin lies in another folder than a, so the walk has to remember files across folders to
    // count the 5000 bytes once.
    ASSERT_EQ(::link(a.c_str(), tree.path("folder/sub/twin").c_str()), 0);
    const std::string link = tree.symlink("folder/sub/link", outside);
    tree.symlink("folder/linkToFolder", tree.path("outside"));
    tree.fifo("folder/pipe");

    const FileFootprint footprint = measured(tree.path("folder"));
    EXPECT_EQ(footprint.files, 4);   // a (and its twin), c, two links
    // These are sub and deeper. The link to a folder counts as a file, and the pipe adds to
    // neither number and leaves the result complete.
    EXPECT_EQ(footprint.folders, 2);
    EXPECT_EQ(footprint.logical, 5000 + 2 + statusOf(link).st_size + statusOf(tree.path("folder/linkToFolder")).st_size);
    EXPECT_EQ(footprint.allocated,
              (statusOf(a).st_blocks + statusOf(c).st_blocks + statusOf(link).st_blocks
               + statusOf(tree.path("folder/linkToFolder")).st_blocks) * 512);
    EXPECT_TRUE(footprint.isComplete);
}

TEST(FootprintReader, LimitsAreClampedToTheirRanges)
{
    struct Case {
        std::int64_t entries;
        int depth;
        std::chrono::nanoseconds duration;
        std::int64_t wantEntries;
        int wantDepth;
        std::chrono::nanoseconds wantDuration;
    };
    // The second row lies above every range and comes back as the upper bounds, the third is
    // negative and becomes zero, and the last sits exactly on the upper bounds and is kept.
    for (const Case& c : {Case{10, 3, 1s, 10, 3, 1s}, Case{1'000'000, 500, 1h, 100'000, 128, 5s},
                          Case{-4, -1, -1s, 0, 0, 0s}, Case{100'000, 128, 5s, 100'000, 128, 5s}}) {
        const FootprintReader::Limits limits(c.entries, c.depth, c.duration);
        EXPECT_EQ(limits.entries(), c.wantEntries);
        EXPECT_EQ(limits.depth(), c.wantDepth);
        EXPECT_EQ(limits.duration(), c.wantDuration);
    }
    const FootprintReader::Limits defaults;
    EXPECT_EQ(defaults.entries(), 100'000);
    EXPECT_EQ(defaults.depth(), 128);
    EXPECT_EQ(defaults.duration(), 5s);
}

TEST(FootprintReader, ABoundReachedGivesTheCountSoFarAndIncomplete)
{
    TempTree tree;
    for (int i = 0; i < 20; ++i)
        tree.file("flat/f" + std::to_string(i), "12345");
    tree.file("deep/one/two/file", "x");
    tree.file("deep/top", "yy");

    // Ten of the twenty files at 5 bytes each make 50. Equal sizes keep the sum the same whichever
    // ten the directory lists first.
    const FileFootprint ten = measured(tree.path("flat"), true, FootprintReader::Limits(10));
    EXPECT_EQ(ten.files, 10);
    EXPECT_EQ(ten.logical, 50);
    EXPECT_FALSE(ten.isComplete);
    // A bound that is exactly used up is not exceeded: 20 entries under a limit of 20 are
    // complete. The allocated bytes are twice those of the ten equal files.
    EXPECT_EQ(measured(tree.path("flat"), true, FootprintReader::Limits(20)), (FileFootprint{100, ten.allocated * 2, 20, 0, true}));

    // At depth 0 not even the start folder is listed, so nothing is counted.
    EXPECT_EQ(measured(tree.path("deep"), true, FootprintReader::Limits(100, 0)), (FileFootprint{0, 0, 0, 0, false}));
    // Depth 1 lists the start folder only: "one" counts as a folder but is not listed.
    const FileFootprint shallow = measured(tree.path("deep"), true, FootprintReader::Limits(100, 1));
    EXPECT_EQ(shallow.files, 1);
    EXPECT_EQ(shallow.folders, 1);
    EXPECT_FALSE(shallow.isComplete);
    // Three levels suffice: deep, one and two are each listed, and the last holds only a file.
    EXPECT_TRUE(measured(tree.path("deep"), true, FootprintReader::Limits(100, 3)).isComplete);
}

TEST(FootprintReader, TheDeadlineFollowsTheInjectedClock)
{
    TempTree tree;
    for (int i = 0; i < 30; ++i)
        tree.file("folder/f" + std::to_string(i), "z");
    const auto start = ContinuousClock::now();
    // Readings 1 to 12 give the start time and the 13th gives an hour later, far beyond the
    // default 5 s. The test asks only for fewer than 30 files, so it does not fix how many
    // readings each entry takes.
    int asked = 0;
    // The clock stands still for a few readings, then jumps past the deadline.
    const FootprintReader::Now jumping = [&] { return ++asked <= 12 ? start : start + 1h; };
    const FileFootprint cut = measured(tree.path("folder"), true, FootprintReader::Limits(), {}, jumping);
    EXPECT_FALSE(cut.isComplete);
    EXPECT_LT(cut.files, 30);

    const FootprintReader::Now frozen = [&] { return start; };
    EXPECT_EQ(measured(tree.path("folder"), true, FootprintReader::Limits(), {}, frozen).files, 30);
    // With no time allowed the deadline equals the start, and reaching it already counts as
    // passed, even on a clock that never moves.
    EXPECT_EQ(measured(tree.path("folder"), true, FootprintReader::Limits(100'000, 128, 0s), {}, frozen),
              (FileFootprint{0, 0, 0, 0, false}));
}

TEST(FootprintReader, CancellationThrowsWithoutAPartialResult)
{
    TempTree tree;
    for (int i = 0; i < 10; ++i)
        tree.file("folder/sub/f" + std::to_string(i), "z");
    // Stops at the first question, early and late. For the last value to throw, the walk must ask
    // at least twelve times over one folder and its ten files.
    for (int stopAt : {1, 2, 5, 12}) {
        int asked = 0;
        EXPECT_THROW(measured(tree.path("folder"), true, FootprintReader::Limits(), [&] { return ++asked >= stopAt; }),
                     Cancelled)
            << stopAt;
    }
}

TEST(FootprintReader, AStartFolderReplacedDuringTheWalkFails)
{
    TempTree tree;
    tree.file("folder/a", "a");
    tree.file("folder/b", "b");
    const std::string folder = tree.path("folder");
    int asked = 0;
    // Renaming and then creating leaves a valid folder at the same path, so only its identity
    // shows the change. The callback returns false each time, which rules out cancellation as the
    // cause of the error.
    const auto swap = [&] {
        // After the start checks, while the walk runs.
        if (++asked == 3) {
            EXPECT_EQ(::rename(folder.c_str(), tree.path("moved").c_str()), 0);
            EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        }
        return false;
    };
    EXPECT_EQ(posixCodeOf([&] { measured(folder, true, FootprintReader::Limits(), swap); }), ESTALE);
}

TEST(FootprintReader, SourcesAreFilesFoldersOrTheRoot)
{
    TempTree tree;
    const std::string file = tree.file("file", "x");
    const std::string link = tree.symlink("link", file);
    const std::string pipe = tree.fifo("pipe");
    // The link is refused although it points to a regular file. Kinds that cannot be measured give
    // EINVAL, while a missing path keeps its own ENOENT.
    EXPECT_EQ(posixCodeOf([&] { FootprintSource source(URL::fileURL(link)); }), EINVAL);
    EXPECT_EQ(posixCodeOf([&] { FootprintSource source(URL::fileURL(pipe)); }), EINVAL);
    EXPECT_EQ(posixCodeOf([&] { FootprintSource source(URL::fromString(QStringLiteral("https://example.com/a"))); }), EINVAL);
    EXPECT_EQ(posixCodeOf([&] { FootprintSource source(URL::fileURL(tree.path("missing"))); }), ENOENT);

    const FootprintSource root(URL::fileURL("/"));
    EXPECT_TRUE(root.isDirectory);
    EXPECT_FALSE(root.chosen);
    const FootprintSource plain(URL::fileURL(file));
    EXPECT_FALSE(plain.isDirectory);
    ASSERT_TRUE(plain.chosen);

    // A file replaced after it was chosen is no longer the one to measure.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // The path is valid again, so only what the source recorded about the first file can tell the
    // two apart.
    tree.file("file", "other");
    EXPECT_EQ(posixCodeOf([&] { FootprintReader::measure(plain); }), ESTALE);
}

TEST(FootprintReader, AllocatedBytesSaturate)
{
    // The largest block count whose bytes still fit: (2^54 - 1) * 512 is 2^63 - 512. One block
    // more would be 2^63, just past the largest value, so the result stops there.
    constexpr std::int64_t big = (std::int64_t(1) << 54) - 1;
    EXPECT_EQ(FootprintReader::allocatedBytes(-1), 0);
    EXPECT_EQ(FootprintReader::allocatedBytes(0), 0);
    EXPECT_EQ(FootprintReader::allocatedBytes(8), 4096);
    EXPECT_EQ(FootprintReader::allocatedBytes(big), big * 512);
    EXPECT_EQ(FootprintReader::allocatedBytes(big + 1), std::numeric_limits<std::int64_t>::max());
}

TEST(FootprintReader, ReadsOnAThreadOfItsOwn)
{
    TempTree tree;
    tree.file("folder/a", std::string(77, 'a'));
    auto source = std::make_shared<const FootprintSource>(URL::fileURL(tree.path("folder")));
    // Starts as true so that a callback which is never asked fails the test too.
    bool onMain = true;
    const auto where = [&] {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        return false;
    };
    const FileFootprint footprint = test::runTask(FootprintReader::read(source, true, FootprintReader::Limits(), where));
    EXPECT_EQ(footprint.logical, 77);
    EXPECT_FALSE(onMain);
    EXPECT_THROW(test::runTask(FootprintReader::read(source, true, FootprintReader::Limits(), [] { return true; })), Cancelled);
}

TEST(FootprintReader, SaturatesAndStaysOnTheStartDisk)
{
    TempTree tree;
    tree.file("folder/small", std::string(123, 's'));
    const std::string disk = tree.folder("folder/disk");
    // The block reports through its int result, one bit per failed check, and the expectations are
    // made outside it. A refused mount returns its own code unchanged.
    const int failed = test::withOwnMounts([&] {
        if (const int refused = test::mountHugeFilesDisk(disk); refused != 0)
            return refused;
        int bits = 0;
        try {
            const FileFootprint huge = measured(disk);
            // Two huge files must stop the sum at the largest value, and a capped sum still counts
            // as complete.
            if (huge.logical != std::numeric_limits<std::int64_t>::max() || huge.files != 2 || !huge.isComplete)
                bits |= 1;
            const FileFootprint outer = measured(tree.path("folder"));
            // The mount point is listed but lies on another disk: neither entered nor counted.
            if (outer.logical != 123 || outer.files != 1 || outer.folders != 0 || outer.isComplete)
                bits |= 2;
        } catch (...) {
            bits |= 4;
        }
        return bits;
    });
    if (failed == test::kNoOwnMounts)
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    // 99 is 64 + 32 + 2 + 1, so this failure also brings up the messages of bits 1 and 2 below.
    EXPECT_NE(failed, 99) << "tmpfs refused a file of the largest size";
    EXPECT_EQ(failed & 1, 0) << "the sum of two huge files did not stop at the largest value";
    EXPECT_EQ(failed & 2, 0) << "the walk entered or counted a disk mounted inside the folder";
    EXPECT_EQ(failed & 4, 0) << "measuring threw";
}

} // namespace
} // namespace vf
