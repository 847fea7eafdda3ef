/*
 * Exercises the record of created folders against a real temporary tree. A record pairs each path
 * with the identity of the folder found there, and removal touches a folder only if that identity
 * still matches and the folder is empty. Making folders again stores their new identities, so a
 * later removal recognises them. Change wraps a shared record as one direction of undo or redo,
 * with removal done in finish() and making in prepare().
 */
#include "FileOps/CreatedFolders.h"

#include "Platform/Error.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

class CreatedFoldersTest : public testing::Test {
protected:
    // folder() creates the directory on disk and returns its URL, while at() only names a path.
    // Tests use at() for what must not exist yet. GoogleTest builds a new fixture object for each
    // test, so each one has its own tree.
    URL folder(std::string_view relative) { return URL::fileURL(tree.folder(relative), true); }
    URL at(std::string_view relative) const { return URL::fileURL(tree.path(relative), true); }

    TempTree tree;
};

TEST_F(CreatedFoldersTest, RemovesOnlyTheRecordedFoldersStillTheSameAndEmpty)
{
    // The identities are taken here, while the folders are as created; the lines below then change
    // what stands at some of those paths.
    const auto record = CreatedFolders::create({folder("a"), folder("a/b"), folder("a/b/c"), folder("filled"),
                                                folder("store"), folder("replaced"), folder("linked"),
                                                folder("parent"), folder("parent/child")});
    tree.file("filled/hidden", ".");
    tree.file("store/.DS_Store", "s");
    tree.file("parent/other", "o");
    ASSERT_EQ(::rmdir(tree.path("replaced").c_str()), 0);
    tree.folder("replaced-keeper");   // holds the old inode number's place in the table
    // The same path and equally empty, but another folder: only the identity tells it from the
    // recorded one.
    ASSERT_EQ(::mkdir(tree.path("replaced").c_str(), 0755), 0);
    const std::string target = tree.folder("target");
    ASSERT_EQ(::rmdir(tree.path("linked").c_str()), 0);
    // The recorded path now leads to a folder through a link. Neither the link nor its target may
    // be removed.
    ASSERT_EQ(::symlink(target.c_str(), tree.path("linked").c_str()), 0);

    runTask(record->removeEmpty());
    // a/b/c, then a/b, then a in one pass; a folder left with only ".DS_Store" goes with it.
    for (const char* gone : {"a", "store", "parent/child"})
        EXPECT_FALSE(exists(tree.path(gone))) << gone;
    // parent stays because of the file beside its child, although the child itself was empty and
    // went.
    for (const char* kept : {"filled/hidden", "replaced", "linked", "target", "parent/other"})
        EXPECT_TRUE(exists(tree.path(kept))) << kept;
}

TEST_F(CreatedFoldersTest, RecordingAgainKeepsOneEntryWithTheNewerIdentity)
{
    const URL a = folder("a");
    const auto record = CreatedFolders::create({a, at("never")});
    // A copy, so it still holds the first identity after the record has been updated. at() throws
    // if the path has none.
    const auto first = record->identities().at(a.path());
    EXPECT_TRUE(record->historyIdentities().contains(a.path()));
    // A folder that is not there is listed without an identity, and so never removed.
    EXPECT_FALSE(record->identities().contains(at("never").path()));

    // Renaming instead of deleting keeps the old folder and its inode in use, so the new "a"
    // cannot be given the same number and the identities must differ.
    ASSERT_EQ(::rename(a.path().c_str(), tree.path("old-a").c_str()), 0);
    folder("a");
    record->record({a});
    // Recording again replaces the identity in place: no second entry, and the order is unchanged.
    EXPECT_EQ(record->urls(), (std::vector<URL> {a, at("never")}));
    EXPECT_NE(record->identities().at(a.path()), first);
    EXPECT_EQ(record->identities().at(a.path()), FileIdentity::read(a.path()));
}

TEST_F(CreatedFoldersTest, MakingMissingFoldersGoesParentsFirstAndStopsAtTheFirstFailure)
{
    const auto record = CreatedFolders::create({folder("x/y/z"), folder("x"), folder("x/y"), folder("p"), folder("p/q")});
    // Children come before their parents here, since rmdir() takes only empty folders.
    for (const char* path : {"x/y/z", "x/y", "x", "p/q", "p"})
        ASSERT_EQ(::rmdir(tree.path(path).c_str()), 0);
    // p still exists, though as a file, and is not what gets reported; making p/q below it fails
    // with ENOTDIR.
    tree.file("p", "a file where a folder was");

    try {
        runTask(record->makeMissing());
        ADD_FAILURE() << "no failure";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOTDIR);
    }
    // Shorter paths first: x, then x/y, then p/q fails; x/y/z is never tried.
    EXPECT_TRUE(exists(tree.path("x/y")));
    // What was made before the failure is recorded with its new identity, so a later undo can
    // still remove it.
    EXPECT_EQ(record->identities().at(tree.path("x")), FileIdentity::read(tree.path("x")));
    EXPECT_FALSE(exists(tree.path("x/y/z")));

    // Going on after a failure still makes the rest, then reports the failure.
    EXPECT_THROW(runTask(record->makeMissing(true)), PosixError);
    EXPECT_TRUE(exists(tree.path("x/y/z")));
}

TEST_F(CreatedFoldersTest, RedoNeverMakesFoldersThroughALinkPlantedOnTheWay)
{
    const auto record = CreatedFolders::create({folder("made"), folder("made/inner")});
    ASSERT_EQ(::rmdir(tree.path("made/inner").c_str()), 0);
    ASSERT_EQ(::rmdir(tree.path("made").c_str()), 0);
    const std::string elsewhere = tree.folder("elsewhere");
    // The recorded folder is now a link to elsewhere. Following it would make "inner" inside a
    // folder that the record never knew.
    ASSERT_EQ(::symlink(elsewhere.c_str(), tree.path("made").c_str()), 0);
    EXPECT_THROW(runTask(record->makeMissing(true)), PosixError);
    EXPECT_FALSE(exists(elsewhere + "/inner"));

    // A folder the user reaches through a link of their own is fine.
    const std::string real = tree.folder("real");
    ASSERT_EQ(::symlink(real.c_str(), tree.path("mine").c_str()), 0);
    // Here the link is only the parent of what is asked for and is not itself a folder to be made,
    // so the new folder lands in `real`. makeNow() returns its result directly, without a task to
    // run.
    const auto made = CreatedFolders::makeNow({at("mine/new")}, false, true, {});
    EXPECT_TRUE(made.failures.empty());
    EXPECT_TRUE(exists(real + "/new"));
}

TEST_F(CreatedFoldersTest, MakingReportsWhatItMadeAndStopsWhenAsked)
{
    tree.file("blocker", "b");
    // The order matters: the third fails because its parent is a file, so the fourth shows whether
    // the work stopped there.
    const std::vector<URL> urls = {at("one"), at("deep/two"), at("blocker/three"), at("four")};
    const auto stopped = runTask(CreatedFolders::make(urls, true, true, {}));
    // The missing parent "deep" is made on the way but not listed; only the folders asked for are
    // reported.
    ASSERT_EQ(stopped.made.size(), 2u);
    EXPECT_EQ(stopped.made[1].url, at("deep/two"));
    EXPECT_TRUE(stopped.made[1].identity);
    ASSERT_EQ(stopped.failures.size(), 1u);
    EXPECT_EQ(stopped.failures[0].url, at("blocker/three"));
    EXPECT_EQ(stopped.failures[0].code, ENOTDIR);
    EXPECT_FALSE(exists(tree.path("four")));

    // Without intermediates a missing parent fails; `isThere` skips what is already there.
    const auto plain = runTask(CreatedFolders::make({at("one"), at("none/five"), at("four")}, false, false,
                                                    [this](const URL& url) { return url == at("one"); }));
    ASSERT_EQ(plain.made.size(), 1u);
    EXPECT_EQ(plain.made[0].url, at("four"));
    ASSERT_EQ(plain.failures.size(), 1u);
    EXPECT_EQ(plain.failures[0].code, ENOENT);
}

TEST_F(CreatedFoldersTest, ARecordRebuiltFromTheHistoryTrustsOnlyMatchingFolders)
{
    const URL kept = folder("kept");
    const URL swapped = folder("swapped");
    const auto keptKey = FileIdentity::currentHistoryKey(kept.path());
    const auto swappedKey = FileIdentity::currentHistoryKey(swapped.path());
    ASSERT_TRUE(keptKey && swappedKey);
    // The key was read before this swap, so it belongs to the folder moved away and not to the new
    // one at the same path.
    ASSERT_EQ(::rename(swapped.path().c_str(), tree.path("swapped-old").c_str()), 0);
    folder("swapped");

    const HistoryKeys keys = {{kept.path(), *keptKey}, {swapped.path(), *swappedKey}};
    // Four paths go in: kept twice, which becomes one entry, and one without a key. Three URLs
    // come out, but only kept gets an identity, since it alone has a key that matches the disk.
    const auto record = runTask(CreatedFolders::recorded({kept.path(), swapped.path(), kept.path(), tree.path("bare")}, keys));
    EXPECT_EQ(record->urls(), (std::vector<URL> {kept, swapped, at("bare")}));
    EXPECT_EQ(record->identities().size(), 1u);
    EXPECT_TRUE(record->identities().contains(kept.path()));
    EXPECT_EQ(record->historyIdentities(), (HistoryKeys {{kept.path(), *keptKey}}));
    runTask(record->removeEmpty());
    EXPECT_FALSE(exists(kept.path()));
    // The swapped folder is empty as well, so only the missing identity protects it.
    EXPECT_TRUE(exists(swapped.path()));
}

TEST_F(CreatedFoldersTest, ChangesActOnTheSharedRecord)
{
    const auto record = CreatedFolders::create({folder("made")});
    // The change that does nothing can be used like any other: its steps are no-ops and its
    // inverse is again none.
    const auto none = CreatedFolders::Change::none();
    runTask(none.prepare());
    runTask(none.finish());
    none.finishNow();
    EXPECT_TRUE(none.historyIdentities().empty());
    EXPECT_EQ(none.inverse().kind(), CreatedFolders::Change::Kind::none);

    const auto remove = CreatedFolders::Change::remove(record);
    EXPECT_TRUE(remove.historyIdentities().empty());
    // The inverse points to the same record and not to a copy, so identities renewed by one
    // direction are seen by the other.
    const auto make = remove.inverse();
    EXPECT_EQ(make.kind(), CreatedFolders::Change::Kind::make);
    EXPECT_EQ(make.record(), record);

    runTask(remove.finish());
    EXPECT_FALSE(exists(tree.path("made")));
    runTask(make.prepare());
    EXPECT_TRUE(exists(tree.path("made")));
    // The redo's new folder is what the next undo checks.
    EXPECT_EQ(record->identities().at(tree.path("made")), FileIdentity::read(tree.path("made")));
    EXPECT_EQ(make.historyIdentities(), record->historyIdentities());
    // finishNow() removes without a task. It works only because prepare() stored the new folder's
    // identity; with the old one the folder would be left alone.
    remove.finishNow();
    EXPECT_FALSE(exists(tree.path("made")));
}

} // namespace
} // namespace vf::test
