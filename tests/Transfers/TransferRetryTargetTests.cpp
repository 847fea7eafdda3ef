/*
 * Checks what a retry target remembers about a failed entry's surroundings and when it still
 * recognises them. The fixture builds a source and a partial copy and snapshots both; a target is
 * then made from those records, the tree is changed, and matches or matchesSource is asked again.
 * Identity decides, not the path alone: a folder or file swapped for another under the same name
 * has to be refused, while one moved away and back is accepted.
 */
#include "Transfers/TransferEngine.h"
#include "Transfers/TransferRetryTarget.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace vf {
namespace {

using Identities = TransferRetryTarget::Identities;

URL fileAt(const std::string& path)
{
    return URL::fileURL(path);
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. A missing file therefore fails the test but still yields a default identity,
// and the test runs on.
FileIdentity identityOf(const std::string& path)
{
    const auto identity = FileIdentity::read(path);
    EXPECT_TRUE(identity) << path;
    return identity.value_or(FileIdentity{});
}

// A copy "top" with top/sub/deep/entry.txt, all recorded as created, and its source.
class RetryTargetTest : public ::testing::Test {
protected:
    // The snapshots come last, so they hold only what is made here; files a test adds later are
    // unknown to them. The source has other.txt and the copy does not, as if the copy had stopped
    // before it.
    void SetUp() override
    {
        tree.file("source/sub/deep/entry.txt", "original");
        tree.file("source/sub/deep/other.txt", "other");
        entry = tree.file("top/sub/deep/entry.txt", "copy");
        created = TransferEngine::snapshotIdentities(fileAt(tree.path("top")));
        sourceIdentities = TransferEngine::snapshotIdentities(fileAt(tree.path("source")));
    }

    // Reads the destination's identity at the moment of the call, so an absent path gives nullopt,
    // while the created and source records stay those from SetUp.
    std::optional<TransferRetryTarget> targetFor(const std::string& destination, std::optional<URL> root)
    {
        return TransferRetryTarget::make(fileAt(destination), FileIdentity::read(destination), root, created,
                                         fileAt(tree.path("source")), sourceIdentities);
    }

    test::TempTree tree;
    std::string entry;
    // Keyed by absolute path, with four entries: top, top/sub, top/sub/deep and entry.txt.
    Identities created;
    Identities sourceIdentities;
};

TEST_F(RetryTargetTest, RecordsTheFoldersBetweenTheEntryAndTheTopOfTheCopy)
{
    const auto target = targetFor(entry, fileAt(tree.path("top")));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->parent().path(), tree.path("top/sub/deep"));
    EXPECT_EQ(target->parentIdentity(), identityOf(tree.path("top/sub/deep")));
    // The holding folder deep is kept separately as the parent and the walk stops below top, which
    // leaves only top/sub.
    ASSERT_EQ(target->ancestors().size(), 1u);
    EXPECT_EQ(target->ancestors()[0].path, tree.path("top/sub"));
    EXPECT_EQ(target->children(), (Identities{{entry, identityOf(entry)}}));
    ASSERT_TRUE(target->sourceParent());
    // The folder that holds source itself, not a folder inside it.
    EXPECT_EQ(target->sourceParent()->path, tree.root());
    EXPECT_TRUE(target->matches(fileAt(entry)));
    EXPECT_TRUE(target->matchesSource(fileAt(tree.path("source"))));
}

TEST_F(RetryTargetTest, NoAncestorsDirectlyInsideTheTopOrWithoutATop)
{
    const auto direct = targetFor(tree.path("top/sub"), fileAt(tree.path("top")));
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->ancestors().empty());
    // The children of a folder entry are everything the copy made below it.
    EXPECT_EQ(direct->children().size(), 3u);

    // Without a top nothing bounds the walk upwards, so even a deep entry records no ancestors.
    const auto rootless = targetFor(entry, std::nullopt);
    ASSERT_TRUE(rootless);
    EXPECT_TRUE(rootless->ancestors().empty());
}

TEST_F(RetryTargetTest, TheFileSystemRootAsTopWalksUpToIt)
{
    const auto target = targetFor(entry, fileAt("/"));
    ASSERT_TRUE(target);
    // Every folder from top/sub up to (not including) "/"; a "//" prefix would have found none.
    ASSERT_FALSE(target->ancestors().empty());
    EXPECT_EQ(target->ancestors().front().path, tree.path("top/sub"));
    EXPECT_NE(target->ancestors().back().path, "/");
    // No second slash after the leading one: the last ancestor sits directly below "/".
    EXPECT_EQ(target->ancestors().back().path.find('/', 1), std::string::npos);
}

TEST_F(RetryTargetTest, NoTargetWhenTheHoldingFolderIsNotAFolder)
{
    // The would-be parent is a regular file in the first case and does not exist in the second.
    EXPECT_FALSE(targetFor(tree.path("top/sub/deep/entry.txt/inside"), fileAt(tree.path("top"))));
    EXPECT_FALSE(targetFor(tree.path("gone/entry.txt"), fileAt(tree.path("top"))));
}

TEST_F(RetryTargetTest, AFreePlaceStaysMatchingAndANewItemThereDoesNot)
{
    const std::string missing = tree.path("top/sub/deep/missing.txt");
    // Called directly to say outright that nothing was there when the target was made; matching
    // then means the place is still free.
    const auto target = TransferRetryTarget::make(fileAt(missing), std::nullopt, fileAt(tree.path("top")), created,
                                                  fileAt(tree.path("source")), sourceIdentities);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->matches(fileAt(missing)));
    tree.file("top/sub/deep/missing.txt", "appeared");
    EXPECT_FALSE(target->matches(fileAt(missing)));

    // A recorded entry that has since gone counts as a free place too.
    const auto recorded = targetFor(entry, fileAt(tree.path("top")));
    ASSERT_TRUE(recorded);
    ASSERT_EQ(::unlink(entry.c_str()), 0);
    EXPECT_TRUE(recorded->matches(fileAt(entry)));
}

TEST_F(RetryTargetTest, AReplacedOrRedirectedHoldingFolderDoesNotMatch)
{
    const auto target = targetFor(entry, fileAt(tree.path("top")));
    ASSERT_TRUE(target);

    // The same path, another folder.
    std::filesystem::rename(tree.path("top/sub/deep"), tree.path("top/sub/deep-old"));
    // Builds a new deep folder while the old one lives on as deep-old, so the two cannot share an
    // inode number.
    tree.file("top/sub/deep/entry.txt", "lookalike");
    EXPECT_FALSE(target->matches(fileAt(entry)));
    std::filesystem::remove_all(tree.path("top/sub/deep"));

    // The path now leads through a link to the old folder: it resolves elsewhere.
    tree.symlink("top/sub/deep", "deep-old");
    EXPECT_FALSE(target->matches(fileAt(entry)));
    std::filesystem::remove(tree.path("top/sub/deep"));
    // A rename keeps inode and birth time, so putting the old folder back restores the match. That
    // shows the two refusals above came from the folder at that path and not from some lasting
    // change to the entry.
    std::filesystem::rename(tree.path("top/sub/deep-old"), tree.path("top/sub/deep"));
    EXPECT_TRUE(target->matches(fileAt(entry)));

    // An ancestor replaced.
    std::filesystem::rename(tree.path("top/sub"), tree.path("top/sub-old"));
    std::filesystem::create_directory(tree.path("top/sub"));
    // The real deep moves under the new sub, so the parent and the entry are the recorded ones
    // again and only the ancestor differs.
    std::filesystem::rename(tree.path("top/sub-old/deep"), tree.path("top/sub/deep"));
    EXPECT_FALSE(target->matches(fileAt(entry)));
}

TEST_F(RetryTargetTest, SourceSideToleratesVanishedEntriesButNotChangedOnes)
{
    const auto target = targetFor(entry, fileAt(tree.path("top")));
    ASSERT_TRUE(target);
    const URL source = fileAt(tree.path("source"));

    // other.txt is in the source snapshot, and its absence alone must not block a retry.
    ASSERT_EQ(::unlink(tree.path("source/sub/deep/other.txt").c_str()), 0);
    EXPECT_TRUE(target->matchesSource(source));

    // Made while the old one still exists, so it cannot take over its inode number.
    tree.file("replacement", "a new file under the old name");
    std::filesystem::rename(tree.path("replacement"), tree.path("source/sub/deep/entry.txt"));
    EXPECT_FALSE(target->matchesSource(source));

    // The tolerance covers entries below the source, not the source itself. The replaced entry.txt
    // goes too, so it can no longer be the reason for this refusal.
    std::filesystem::remove_all(tree.path("source"));
    EXPECT_FALSE(target->matchesSource(source));
}

TEST_F(RetryTargetTest, TheSourcesFolderMustStayTheSame)
{
    const std::string other = tree.folder("elsewhere");
    tree.file("elsewhere/source/x", "x");
    // The empty source record leaves only the source and the folder holding it to compare.
    const auto target = TransferRetryTarget::make(fileAt(entry), FileIdentity::read(entry), fileAt(tree.path("top")),
                                                  created, fileAt(other + "/source"), {});
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->matchesSource(fileAt(other + "/source")));
    // Renamed instead of deleted, so the new elsewhere cannot be given the old folder's inode
    // number.
    std::filesystem::rename(other, tree.path("elsewhere-old"));
    tree.file("elsewhere/source/x", "x");
    EXPECT_FALSE(target->matchesSource(fileAt(other + "/source")));
}

TEST_F(RetryTargetTest, OwnedEntriesForARepair)
{
    const auto target = targetFor(entry, fileAt(tree.path("top")));
    ASSERT_TRUE(target);
    const FileIdentity rootIdentity = identityOf(tree.path("top"));
    // The top's identity is passed in because the target's own ancestors stop below it. The result
    // joins the whole chain: top, the ancestor sub, the parent deep and the entry with its
    // children.
    const Identities owned = target->createdIdentities(fileAt(entry), fileAt(tree.path("top")), rootIdentity);
    const Identities expected{
        {tree.path("top"), rootIdentity},
        {tree.path("top/sub"), identityOf(tree.path("top/sub"))},
        {tree.path("top/sub/deep"), identityOf(tree.path("top/sub/deep"))},
        {entry, identityOf(entry)},
    };
    EXPECT_EQ(owned, expected);
}

} // namespace
} // namespace vf
