/*
 * Pins down how refresh requests combine, singly and in a tree. A request asks for named entries
 * of a folder, for its listing, or for a deep scan, and merging moves towards the wider one. File
 * system events turn into such requests; the tree gathers them by folder with their lowest event
 * ID, and a collapse trims their number by replacing groups of folders with one deep request on
 * their parent.
 */
#include "Index/IndexRefreshTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf::test {
namespace {

using Flag = FSEventsStream::Flag;

// Gives n0 up to n(count-1), so the set holds exactly count names and "a" is not among them. The
// cases at the limit of 64 rest on both.
std::set<std::string> numberedNames(int count)
{
    std::set<std::string> names;
    for (int n = 0; n < count; ++n)
        names.insert("n" + std::to_string(n));
    return names;
}

TEST(IndexRefreshTest, MergeTable)
{
    const auto shallow = IndexRefresh::directory(false);
    const auto deep = IndexRefresh::directory(true);
    const auto one = IndexRefresh::files({"a"});
    struct Case {
        IndexRefresh receiver;
        IndexRefresh other;
        IndexRefresh result;
    };
    // The wider request wins in either order, and two name lists unite. 63 names plus "a" make 64
    // and stay a list. Adding "n3" to 64 names that already hold it changes nothing, so the limit
    // counts distinct names, not insertions.
    const Case cases[] = {
        {shallow, deep, deep},
        {deep, shallow, deep},
        {shallow, one, shallow},
        {one, shallow, shallow},
        {one, deep, deep},
        {one, IndexRefresh::files({"b"}), IndexRefresh::files({"a", "b"})},
        {IndexRefresh::files(numberedNames(63)), one, IndexRefresh::files([] { auto s = numberedNames(63); s.insert("a"); return s; }())},
        {IndexRefresh::files(numberedNames(64)), one, shallow},   // the 65th name
        {IndexRefresh::files(numberedNames(64)), IndexRefresh::files({"n3"}), IndexRefresh::files(numberedNames(64))},
    };
    for (const Case& c : cases) {
        IndexRefresh merged = c.receiver;
        merged.merge(c.other);
        EXPECT_EQ(merged, c.result);
    }
    EXPECT_EQ(IndexRefresh::files(numberedNames(64)).names()->size(), 64u);
    EXPECT_EQ(IndexRefresh::files(numberedNames(65)), shallow);
}

TEST(IndexRefreshTest, WhatAnEventAsks)
{
    const std::vector<std::string> roots{"/r", "/s"};
    struct Case {
        std::uint32_t flags;
        std::string path;
        std::string folder;
        IndexRefresh refresh;
    };
    // An item event points at the entry's parent, an event without item flags at the path itself.
    // A dropped-events flag outweighs itemIsDir, so /r/a itself is scanned deep, while
    // mustScanSubDirs on a file goes deep from the file's parent.
    const Case cases[] = {
        {Flag::itemIsFile, "/r/a/f", "/r/a", IndexRefresh::files({"f"})},
        {Flag::itemIsSymlink, "/r/l", "/r", IndexRefresh::files({"l"})},
        {Flag::itemIsDir, "/r/a", "/r", IndexRefresh::directory(false)},
        {Flag::itemIsDir, "/r", "/r", IndexRefresh::directory(false)},     // a root lists itself
        {0, "/r/a", "/r/a", IndexRefresh::directory(false)},
        {Flag::mustScanSubDirs | Flag::itemIsFile, "/r/a/f", "/r/a", IndexRefresh::directory(true)},
        {Flag::kernelDropped | Flag::itemIsDir, "/r/a", "/r/a", IndexRefresh::directory(true)},
        {Flag::userDropped, "/s", "/s", IndexRefresh::directory(true)},
        {Flag::itemIsFile, "/r/caf\xE9", "/r", IndexRefresh::files({"caf\xE9"})},
    };
    for (const Case& c : cases) {
        const auto [folder, refresh] = IndexRefresh::request(FSEventsStream::Event{c.path, c.flags, 7}, c.path, roots);
        EXPECT_EQ(folder, c.folder) << c.path << " " << c.flags;
        EXPECT_EQ(refresh, c.refresh) << c.path << " " << c.flags;
    }
}

TEST(IndexRefreshTreeTest, InsertMergesPerFolderAndKeepsTheSmallestEventID)
{
    IndexRefreshTree tree;
    // Event ID 0 stands for none: after 0, 9 and 5 the folder keeps 5, not 0. The spellings /a//b/
    // and /a/b share one entry, and the empty path means /.
    tree.insert("/a/b", IndexRefresh::files({"x"}), 0);
    tree.insert("/a//b/", IndexRefresh::files({"y"}), 9);
    tree.insert("/a/b", IndexRefresh::files({"z"}), 5);
    tree.insert("/a b", IndexRefresh::directory(false));
    tree.insert("/a/x", IndexRefresh::directory(false), 3);
    tree.insert("", IndexRefresh::directory(false));
    EXPECT_EQ(tree.count(), 4);
    EXPECT_FALSE(tree.hasDeep());
    EXPECT_EQ(tree.minEventID(), 3u);
    // Entries are ordered by path component. A space sorts before a slash, so a plain byte sort of
    // the paths would put "/a b" ahead of "/a/b".
    const std::vector<IndexRefreshTree::Entry> expected{
        {"/", IndexRefresh::directory(false), 0},
        {"/a/b", IndexRefresh::files({"x", "y", "z"}), 5},
        {"/a/x", IndexRefresh::directory(false), 3},
        {"/a b", IndexRefresh::directory(false), 0},
    };
    EXPECT_EQ(tree.sortedEntries(), expected);
    const auto delivery = tree.collectDelivery();
    EXPECT_EQ(delivery.folders.size(), 4u);
    EXPECT_EQ(delivery.folderEventIDs, (std::unordered_map<std::string, std::uint64_t>{{"/a/b", 5}, {"/a/x", 3}}));
    tree.removeAll();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.minEventID(), std::nullopt);
}

TEST(IndexRefreshTreeTest, DeepRequestAtARootAbsorbsWhatLiesBelow)
{
    IndexRefreshTree tree;
    tree.insert("/r/a", IndexRefresh::files({"x"}), 4);
    tree.insert("/r/a/b", IndexRefresh::directory(false), 2);
    // Of the IDs 8, 4 and 2 the surviving entry keeps 2, so the oldest event is not lost with the
    // requests that are absorbed.
    tree.insert("/r", IndexRefresh::directory(true), 8);
    tree.insert("/s/c", IndexRefresh::directory(false));
    tree.collapse({"/r", "/s"}, 2);
    EXPECT_EQ(tree.count(), 2);
    const std::vector<IndexRefreshTree::Entry> expected{
        {"/r", IndexRefresh::directory(true), 2},
        {"/s/c", IndexRefresh::directory(false), 0},
    };
    EXPECT_EQ(tree.sortedEntries(), expected);
    // Below a collapsed node only its event ID changes.
    tree.insert("/r/new", IndexRefresh::files({"f"}), 1);
    EXPECT_EQ(tree.count(), 2);
    EXPECT_EQ(tree.sortedEntries().front().firstEventID, 1u);
}

TEST(IndexRefreshTreeTest, CollapseTakesTheBusiestDeepestFoldersFirstAndStaysInsideRoots)
{
    IndexRefreshTree tree;
    for (const char* path : {"/r/a/1", "/r/a/2", "/r/b/1", "/r/b/2", "/r/c", "/s/x", "/s/y", "/t/z"})
        tree.insert(path, IndexRefresh::directory(false));
    tree.collapse({"/r", "/s"}, 7);
    // /r/a and /r/b tie at depth 2: the first in path order is enough to come down from 8 to 7.
    std::vector<std::string> paths;
    for (const auto& entry : tree.sortedEntries())
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/a", "/r/b/1", "/r/b/2", "/r/c", "/s/x", "/s/y", "/t/z"}));
    EXPECT_EQ(tree.count(), 7);   // /t lies outside every root and is never merged

    // The limit is a goal, not a promise: merging goes no higher than a root, so three entries
    // remain although one was asked for.
    tree.collapse({"/r", "/s"}, 1);
    paths.clear();
    for (const auto& entry : tree.sortedEntries())
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r", "/s", "/t/z"}));   // one request kept under each root
    EXPECT_TRUE(tree.hasDeep());

    IndexRefreshTree single;
    single.insert("/r/a", IndexRefresh::directory(false));
    // A lone request has nothing to merge with, so even a limit of 0 leaves it shallow instead of
    // widening it to a deep scan of /r.
    single.collapse({"/r"}, 0);
    EXPECT_EQ(single.sortedEntries().front().refresh, IndexRefresh::directory(false));
}

TEST(IndexRefreshTreeTest, TenThousandFoldersCollapseUnderTheLimit)
{
    IndexRefreshTree tree;
    std::uint64_t id = 100;
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 100; ++b)
            tree.insert("/home/u/p" + std::to_string(a) + "/q" + std::to_string(b), IndexRefresh::files({"f"}), id++);
    // Folding one p folder turns 100 requests into 1, a drop of 99, so 60 such steps take 10,000
    // down to 4,060. The lower bound rules out folding everything into /home/u.
    tree.collapse({"/home/u"}, 4096);
    EXPECT_LE(tree.count(), 4096);
    EXPECT_GT(tree.count(), 1);
    EXPECT_EQ(tree.minEventID(), 100u);
}

} // namespace
} // namespace vf::test
