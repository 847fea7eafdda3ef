/*
 * Exercises the early reading of folder trees, where folders are listed ahead of time and the
 * listings are later taken by path. For a folder, the watch callback runs first with the opened
 * descriptor, then the folder is read, and its listing waits until a caller takes it with the key
 * of the object it expects. The tests call wait() before they count, take or look at what the
 * callbacks gathered, since callbacks may still be running until then.
 */
#include "Index/IndexEarlyReads.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vf::test {
namespace {

// Uses stat, which follows links, so the key of a link is that of the folder it leads to. The
// inode goes through the reader's own fileKeyOf, which keeps both sides comparable.
std::uint32_t keyOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return BulkDirectoryReader::fileKeyOf(info.st_ino);
}

// Items hold offsets into the shared names buffer rather than strings. The result is sorted
// because a directory is listed in no promised order and the callers compare or binary-search it.
std::vector<std::string> namesOf(const std::vector<ScannedItem>& items, const std::string& names)
{
    std::vector<std::string> listed;
    for (const ScannedItem& item : items)
        listed.emplace_back(names, static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
    std::sort(listed.begin(), listed.end());
    return listed;
}

TEST(IndexEarlyReadsTest, EachFolderIsWatchedBeforeItIsReadAndHandedOutOnceForItsObject)
{
    TempTree tree;
    tree.file("home/a/one.txt", "1");
    tree.folder("home/a/b/c");
    tree.file("home/.hidden/x", "x");
    tree.folder("home/skip/inner");
    std::mutex mutex;
    std::vector<std::string> watched;
    std::vector<std::string> openedElsewhere;
    IndexEarlyReads reads({tree.path("home")}, {tree.path("home/skip")}, [&](const std::string& path, int folder) {
        // Handed over as opened for the read: the very folder at the path.
        struct stat opened {};
        // Compares the inode behind the descriptor with the one now at the path, so a descriptor
        // opened on some other folder is noticed.
        const bool same = ::fstat(folder, &opened) == 0 && BulkDirectoryReader::fileKeyOf(opened.st_ino) == keyOf(path);
        {
            // Guards both vectors, as callbacks for different folders may overlap.
            std::lock_guard lock(mutex);
            watched.push_back(path);
            if (!same)
                openedElsewhere.push_back(path);
        }
        // Made once the watch exists: the read that follows must see it, or a change made
        // between the read and the watch would go unreported.
        std::ofstream(path + "/made-at-watch") << "w";
    }, {}, 3);
    reads.wait();

    // The hidden folder is expected, while home/skip and what lies below it are left out.
    const std::vector<std::string> folders{tree.path("home"), tree.path("home/a"), tree.path("home/a/b"),
                                           tree.path("home/a/b/c"), tree.path("home/.hidden")};
    EXPECT_EQ(reads.count(), folders.size());
    for (const std::string& folder : folders) {
        std::vector<ScannedItem> items;
        std::string names;
        // Flipping the lowest bit gives a key that surely differs. The refusal must also leave the
        // listing in place, since the next take with the right key has to succeed.
        EXPECT_FALSE(reads.take(folder, keyOf(folder) ^ 1, items, names)) << "another object under " << folder;
        ASSERT_TRUE(reads.take(folder, keyOf(folder), items, names)) << folder;
        const std::vector<std::string> listed = namesOf(items, names);
        EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), "made-at-watch")) << folder;
        EXPECT_FALSE(reads.take(folder, 0, items, names)) << "handed out twice: " << folder;
    }
    std::vector<ScannedItem> items;
    std::string names;
    EXPECT_FALSE(reads.take(tree.path("home/skip"), 0, items, names));
    EXPECT_FALSE(reads.take(tree.path("home/skip/inner"), 0, items, names));
    EXPECT_TRUE(openedElsewhere.empty());
    // A folder watched twice would show up here as a duplicate. A dot sorts before letters, so
    // .hidden comes ahead of a.
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched, (std::vector<std::string>{tree.path("home"), tree.path("home/.hidden"), tree.path("home/a"),
                                                 tree.path("home/a/b"), tree.path("home/a/b/c")}));
}

TEST(IndexEarlyReadsTest, ARootReachedThroughALinkIsReadAsTheFolderItLeadsTo)
{
    TempTree tree;
    tree.file("real/a/one.txt", "1");
    const std::string link = tree.symlink("home", tree.path("real"));
    IndexEarlyReads reads({link}, {}, [](const std::string&, int) {}, {}, 2);
    reads.wait();
    std::vector<ScannedItem> items;
    std::string names;
    // The listing is filed under the path as given, through the link, but checked against the key
    // of the real folder. The second take reuses the same buffers and must replace their contents,
    // not add to them.
    ASSERT_TRUE(reads.take(link, keyOf(tree.path("real")), items, names));
    EXPECT_EQ(namesOf(items, names), std::vector<std::string>{"a"});
    ASSERT_TRUE(reads.take(link + "/a", keyOf(tree.path("real/a")), items, names));
    EXPECT_EQ(namesOf(items, names), std::vector<std::string>{"one.txt"});
}

TEST(IndexEarlyReadsTest, StoppedReadsEndWithoutReadingFurther)
{
    TempTree tree;
    tree.folder("home/a/b");
    int watches = 0;
    // The stop check answers true from the start, so not even the root gets a watch or a listing.
    IndexEarlyReads reads({tree.path("home")}, {}, [&](const std::string&, int) { ++watches; }, [] { return true; }, 2);
    reads.wait();
    EXPECT_EQ(reads.count(), 0u);
    EXPECT_EQ(watches, 0);
    std::vector<ScannedItem> items;
    std::string names;
    EXPECT_FALSE(reads.take(tree.path("home"), 0, items, names));
}

} // namespace
} // namespace vf::test
