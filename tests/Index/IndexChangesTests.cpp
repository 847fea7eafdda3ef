/*
 * Pins down two pieces of index bookkeeping: the record of changed paths, and the marks that keep
 * a refreshed folder hot for a while. A change record is filled by inserts, merged with others,
 * then asked whether a folder, the search, the recents or the capacity is touched. Hot marks carry
 * a time handed in by the caller, so the tests step through a window with plain numbers instead of
 * sleeping. The order of calls matters there, as a mark outlives its window until a prune removes
 * it.
 */
#include "Index/IndexChanges.h"
#include "Index/IndexHotFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vf::test {
namespace {

TEST(IndexChangesTest, DeepAbsorbsShallowInEitherOrder)
{
    // The two records get the same pair of inserts in opposite order. Equality alone would also
    // hold if both kept a shallow leftover, so the shallow sets are checked to be empty as well.
    IndexChanges first;
    first.insert("/a", true);
    first.insert("/a", false);
    IndexChanges second;
    second.insert("/a", false);
    second.insert("/a", true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(*first.paths, std::set<std::string>{"/a"});
    EXPECT_TRUE(first.shallowPaths.empty());
    EXPECT_TRUE(first.shallowVisiblePaths.empty());
}

TEST(IndexChangesTest, TheRecordBecomesAllPastItsLimit)
{
    IndexChanges changes;
    EXPECT_FALSE(changes.hasChanges());
    // Deep and shallow inserts alternate, 128 of each, so the limit of 256 is shown to count both
    // kinds together. The 257th path turns the record into all(), which affects paths that were
    // never inserted.
    for (int n = 0; n < 256; ++n)
        changes.insert("/p" + std::to_string(n), n % 2 == 0, false, false);
    EXPECT_TRUE(changes.paths.has_value());
    EXPECT_FALSE(changes.affectsCapacity());
    changes.insert("/p256", false);
    EXPECT_EQ(changes, IndexChanges::all());
    EXPECT_TRUE(changes.affects("/anything", false));
    EXPECT_TRUE(changes.affectsCapacity());
    // An empty record changes nothing in a union, while all() takes over whatever it is merged
    // into.
    IndexChanges merged;
    merged.formUnion(IndexChanges());
    EXPECT_EQ(merged, IndexChanges());
    merged.formUnion(IndexChanges::all());
    EXPECT_EQ(merged, IndexChanges::all());
}

TEST(IndexChangesTest, AffectsTable)
{
    struct Case {
        std::string recorded;
        bool deep;
        bool hidden;
        std::string folder;
        bool includeHidden;
        bool affects;
    };
    const Case cases[] = {
        {"/a", true, false, "/a/b", true, true},
        {"/a", false, false, "/a/b", true, false},     // a shallow change of an ancestor
        {"/a/b/c", false, false, "/a/b", true, true},
        {"/a/b", true, false, "/a/bc", true, false},   // a shared prefix is no ancestor
        {"/a/b/c", true, false, "/a", true, true},
        {"/x", false, false, "/", true, true},
        {"/a", true, true, "/a", false, false},        // only hidden
        {"/a", true, true, "/a", true, true},
        {"/var/x", true, false, "/var/x", true, true},
        {"/var/x", true, false, "/private/var/x", true, false},   // no /private spelling here
        {"/a/e\xCC\x81", true, false, "/a/\xC3\xA9", true, true},  // decomposed found by composed
        {"/a/caf\xE9", true, false, "/a/caf\xE9", true, true},     // not UTF-8: kept as bytes
        {"/a/caf\xE9", true, false, "/a/caf\xEA", true, false},
    };
    for (const Case& c : cases) {
        IndexChanges changes;
        // The capacity argument is left at its default here, as the table is about depth, hidden
        // entries and spelling.
        changes.insert(c.recorded, c.deep, c.hidden);
        EXPECT_EQ(changes.affects(c.folder, c.includeHidden), c.affects) << c.recorded << " " << c.folder;
    }
    // A change seen only among hidden entries still counts as a change, yet it must not refresh
    // the search or the recents.
    IndexChanges hidden;
    hidden.insert("/a", true, true);
    EXPECT_TRUE(hidden.hasChanges());
    EXPECT_FALSE(hidden.affectsSearch());
    EXPECT_FALSE(hidden.affectsRecents());
}

TEST(IndexChangesTest, UnionKeepsVisibilityAndCapacity)
{
    IndexChanges other;
    // /d ends up hidden at depth and visible in its shallow part, so neither insert may swallow
    // the other. A union that merged paths alone would lose that, or the capacity mark that only
    // /s brings.
    other.insert("/d", true, true, false);
    other.insert("/s", false, false, true);
    other.insert("/d", false, false, false);   // visible shallow under a hidden deep record
    IndexChanges into;
    into.formUnion(other);
    EXPECT_EQ(into, other);
}

TEST(IndexHotFoldersTest, WindowFromTheIntervals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fast;
        double deferred;
        std::uint64_t window;
        double delay;
    };
    // A window exists only where the deferred interval is longer than the fast one: 0.25 and 2
    // give 2,000,000,000 ns, while 2 and 2 give 0. The delay is the longer of the two, and a NaN
    // or negative interval counts for nothing beside a usable one.
    const Case cases[] = {
        {0.25, 2, 2'000'000'000, 2}, {2, 2, 0, 2}, {1, 0, 0, 1}, {0.25, nan, 0, 0.25},
        {nan, 2, 2'000'000'000, 2},  {-1, 2, 2'000'000'000, 2}, {1, -2, 0, 1},
    };
    for (const Case& c : cases) {
        const IndexHotFolders hot(c.fast, c.deferred);
        EXPECT_EQ(hot.windowNanoseconds, c.window) << c.fast << " " << c.deferred;
        EXPECT_EQ(hot.deferredDelay(), c.delay) << c.fast << " " << c.deferred;
    }
}

TEST(IndexHotFoldersTest, MarksPruningAndCover)
{
    IndexHotFolders hot(0.25, 2);
    const std::uint64_t t = 10'000'000'000;
    hot.markHot("/a", "/a", false, t);
    EXPECT_TRUE(hot.isHot("/a", t));
    EXPECT_FALSE(hot.isHot("/a/b", t));
    hot.markHot("/a", "/a", true, t);
    EXPECT_TRUE(hot.isHot("/a/b/c", t));
    hot.removeAll();
    // A refresh of /a/b/c on behalf of /a marks /a itself without its other children, and /a/b/c
    // with everything below it. That is why /a/x stays cold while /a/b/c/d is hot.
    hot.markHot("/a/b/c", "/a", false, t);
    EXPECT_TRUE(hot.isHot("/a", t));
    EXPECT_TRUE(hot.isHot("/a/b/c/d", t));
    EXPECT_FALSE(hot.isHot("/a/x", t));
    EXPECT_TRUE(hot.isHot("/a", t + 100'000'000'000));   // no expiry without a prune
    // The window is half open: at an age of 1,999,999,999 ns the mark survives a prune, at exactly
    // 2,000,000,000 ns it goes.
    hot.prune(t + 2'000'000'000 - 1);
    EXPECT_TRUE(hot.isHot("/a", t));
    hot.prune(t + 2'000'000'000);
    EXPECT_FALSE(hot.isHot("/a", t));
    hot.markHot("/f", "/f", false, t + 5);
    hot.prune(t);                                       // stamped in the future
    EXPECT_TRUE(hot.recentRefreshes.empty());

    EXPECT_FALSE(IndexHotFolders::isCovered("/a", {}));
    // Cover goes by whole path components, so /a does not cover /ab. The root covers any absolute
    // path, but not an empty one.
    EXPECT_TRUE(IndexHotFolders::isCovered("/x/y", {"/"}));
    EXPECT_TRUE(IndexHotFolders::isCovered("/a/b", {"/a"}));
    EXPECT_FALSE(IndexHotFolders::isCovered("/ab", {"/a"}));
    EXPECT_FALSE(IndexHotFolders::isCovered("", {"/"}));
}

} // namespace
} // namespace vf::test
