/*
 * Exercises the record that ties each path to the identity of the file found there, using real
 * files in a temporary tree. A path counts as held only while the file now at it is the recorded
 * one, so the tests rename, replace and delete files after recording and then ask again. The same
 * question is put through the immediate calls, the task-returning calls run by runTask and the
 * detached predicate, and the answers have to agree.
 */
#include "Files/LandedFiles.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;

TEST(LandedFilesTests, RecordingAMissingItemForgetsItsPath)
{
    TempTree tree;
    const URL url = URL::fileURL(tree.file("item", "x"));
    LandedFiles files({url});
    ASSERT_TRUE(files.identity(url));
    ASSERT_EQ(::unlink(url.path().c_str()), 0);
    // Recording reads each path afresh: the deleted item loses the identity it had from the
    // constructor, and a path that never existed gains none.
    files.record({url, URL::fileURL(tree.path("never"))});
    EXPECT_TRUE(files.recorded().empty());
}

TEST(LandedFilesTests, ItemsThatAreNoLongerTheRecordedOnes)
{
    TempTree tree;
    const URL kept = URL::fileURL(tree.file("kept", "x"));
    const URL replaced = URL::fileURL(tree.file("replaced", "x"));
    const URL moved = URL::fileURL(tree.file("moved", "x"));
    const URL link = URL::fileURL(tree.symlink("link", tree.path("kept")));
    const URL never = URL::fileURL(tree.file("never", "x"));
    LandedFiles files({kept, replaced, moved, link});

    // The old items stay alive elsewhere, so their inode numbers cannot come back.
    ASSERT_EQ(::rename(replaced.path().c_str(), tree.path("replaced-old").c_str()), 0);
    // The path exists again but with another file behind it, so a check for mere existence would
    // wrongly pass here.
    tree.file("replaced", "another");
    ASSERT_EQ(::rename(moved.path().c_str(), tree.path("moved-away").c_str()), 0);

    struct Case {
        URL url;
        bool held;
    };
    const Case cases[] = {{kept, true}, {link, true}, {replaced, false}, {moved, false}, {never, false}};
    const auto owns = files.owns();
    std::vector<URL> all;
    for (const Case& c : cases) {
        all.push_back(c.url);
        EXPECT_EQ(files.holdsNow(c.url), c.held) << c.url.path();
        EXPECT_EQ(owns(c.url), c.held) << c.url.path();
        EXPECT_EQ(test::runTask(files.holds(c.url)), c.held) << c.url.path();
    }
    // This is the very file that was recorded as "moved", but no identity is stored under its new
    // path; path and file must both match.
    EXPECT_FALSE(files.holdsNow(URL::fileURL(tree.path("moved-away"))));

    // holding() keeps the given order and drops the rest.
    std::vector<URL> order = {never, link, replaced, kept, moved};
    EXPECT_EQ(test::runTask(files.holding(order)), (std::vector<URL>{link, kept}));

    // Every path asked for gets an entry, and those not held map to an empty string, so five cases
    // give five keys.
    const auto keys = test::runTask(files.historyKeys(all));
    EXPECT_EQ(keys, files.historyKeysNow(all));
    ASSERT_EQ(keys.size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string path = c.url.path();
        const std::string expected = c.held ? *FileIdentity::currentHistoryKey(path) : std::string();
        EXPECT_EQ(keys.at(path), expected) << path;
    }
    // The link is recorded as the link itself.
    EXPECT_EQ(keys.at(link.path()), FileIdentity::currentHistoryKey(link.path()));
    // The link points at "kept", so equal keys would mean it had been followed to its target.
    EXPECT_NE(keys.at(link.path()), keys.at(kept.path()));
}

TEST(LandedFilesTests, PredicateIsASnapshot)
{
    TempTree tree;
    const URL first = URL::fileURL(tree.file("first", "x"));
    const URL later = URL::fileURL(tree.file("later", "x"));
    LandedFiles files({first});
    // Taken before the two changes below, so it must keep answering from the state with only
    // "first" in it.
    const auto owns = files.owns();
    files.record({later});
    files.set(std::nullopt, first);
    EXPECT_TRUE(owns(first));
    EXPECT_FALSE(owns(later));
    EXPECT_TRUE(files.owns()(later));
    EXPECT_FALSE(files.owns()(first));
    // The predicate works from any thread.
    bool fromOtherThread = false;
    // The join comes before the result is read, so the plain bool needs no lock.
    std::thread([&] { fromOtherThread = owns(first); }).join();
    EXPECT_TRUE(fromOtherThread);
}

TEST(LandedFilesTests, SetStoresAndRemovesIdentities)
{
    TempTree tree;
    const URL url = URL::fileURL(tree.file("item", "x"));
    LandedFiles files;
    const FileIdentity other{1, 2, 3, 4};
    // The identity is stored as given, without comparing it with the disk; only holdsNow makes
    // that comparison and finds a different file.
    files.set(other, url);
    EXPECT_EQ(files.identity(url), other);
    EXPECT_FALSE(files.holdsNow(url));
    files.set(FileIdentity::read(url.path()), url);
    EXPECT_TRUE(files.holdsNow(url));
    files.set(std::nullopt, url);
    EXPECT_FALSE(files.identity(url));
}

TEST(LandedFilesTests, StaticHistoryKeysCoverTheMapOrTheGivenPaths)
{
    TempTree tree;
    const std::string item = tree.file("item", "x");
    const std::string other = tree.file("other", "x");
    const LandedFiles::Identities identities = {
        {item, *FileIdentity::read(item)},
        {tree.path("gone"), FileIdentity{1, 2, 3, 4}},
    };
    const auto mapOnly = test::runTask(LandedFiles::historyKeys(identities));
    EXPECT_EQ(mapOnly, (LandedFiles::HistoryKeys{{item, *FileIdentity::currentHistoryKey(item)}, {tree.path("gone"), ""}}));

    // An extra path without a recorded identity gets an empty key even though its file exists: two
    // from the map plus one given make three.
    const auto withPaths = test::runTask(LandedFiles::historyKeys(identities, {other}));
    EXPECT_EQ(withPaths.size(), 3u);
    EXPECT_EQ(withPaths.at(other), "");
    EXPECT_EQ(withPaths.at(item), *FileIdentity::currentHistoryKey(item));
}

} // namespace
} // namespace vf
