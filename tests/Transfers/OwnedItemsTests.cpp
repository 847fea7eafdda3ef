/*
 * Exercises the rules by which a transfer deletes or moves just what it can show to be its own.
 * Snapshots map paths to file identities, and removal compares the disk with such a record and
 * keeps entries outside it. The original of a move is also compared with its copy before it may
 * go. Temporary names and the exclusive rename put an item in place without replacing another. The
 * tests work on real temporary trees and swap, relink or lock entries between the snapshot and the
 * call.
 */
#include "Transfers/TransferEngine+Owned.h"

#include "TestSupport/AccessChecks.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferTestFiles.h"
#include "Trash/Trash.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using TransferEngine::Identities;

using test::at;
using test::contentsOf;

// Sets access and modification time alike. A link is changed itself and not its target, and a
// failure returns from this helper alone.
void setModified(const std::string& path, std::time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// --- Names -----------------------------------------------------------------------------------

TEST(OwnedNamesTest, FittingCutsOnCharacterBoundaries)
{
    const std::string emoji = "\xF0\x9F\x98\x80";   // four bytes
    // Limits are in bytes while cuts fall between whole characters. Two of the two-byte "é" fill 4
    // of 5 bytes, and the fifth would split the next. In the accent case "ae" would fit into 2
    // bytes, but the accent after it belongs to the "e", so both go.
    const struct {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"ééé", 5, "éé"},
        {"ééé", 6, "ééé"},
        {"short", 255, "short"},
        {"ab" + emoji, 5, "ab"},
        {emoji, 3, ""},
        {"é", 1, ""},
        // A combining accent stays with its letter.
        {"ae\xCC\x81", 2, "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferEngine::fitting(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
}

TEST(OwnedNamesTest, TemporaryNamesAreHiddenSiblingsThatFitALinuxName)
{
    const URL report = at("/data/Report.pdf");
    const URL temporary = TransferEngine::temporaryURL(report);
    EXPECT_EQ(temporary.deletingLastPathComponent().path(), "/data");
    EXPECT_TRUE(QRegularExpression(R"(^\.Report\.pdf\.vellfiles-[0-9A-F]{8}$)")
                    .match(QString::fromStdString(temporary.lastPathComponent()))
                    .hasMatch())
        << temporary.lastPathComponent();
    EXPECT_NE(TransferEngine::temporaryURL(report), temporary);

    const std::string longest(255, 'n');
    const std::string name = TransferEngine::temporaryURL(at("/data/" + longest)).lastPathComponent();
    EXPECT_EQ(name.size(), 255u);
    // The suffix takes 19 bytes: 11 for ".vellfiles-" and 8 hex digits. Of 255 that leaves 236,
    // the leading dot and the first 235 bytes of the name.
    EXPECT_EQ(name.substr(0, 236), "." + longest.substr(0, 235));

    // Bytes that are not UTF-8 survive as they are.
    const std::string odd = "caf\xE9.txt";
    // The name is 8 bytes long, so with the dot in front 9 bytes are compared. A round trip
    // through decoded text would have replaced the lone 0xE9.
    EXPECT_EQ(TransferEngine::temporaryURL(at("/data/" + odd)).lastPathComponent().substr(0, 9), "." + odd);
}

TEST(OwnedNamesTest, ATemporaryNameCanBeCreatedForTheLongestName)
{
    test::TempTree tree;
    const std::string longest = tree.file(std::string(255, 'n'), "x");
    const URL temporary = TransferEngine::temporaryURL(at(longest));
    ASSERT_EQ(TransferEngine::rename(at(longest), temporary), 0);
    EXPECT_TRUE(fs::exists(temporary.path()));
}

// --- Exclusive rename ------------------------------------------------------------------------

TEST(OwnedRenameTest, NeverReplacesWithOrWithoutExclusiveRename)
{
    // Both ways of renaming must give the same answers, since not every file system supports an
    // exclusive rename.
    for (const bool exclusive : {true, false}) {
        test::TempTree tree;
        const std::string source = tree.file("source", "mine");
        const std::string file = tree.file("file", "theirs");
        const std::string folder = tree.file("folder/inside", "theirs");
        // A check that follows links would find nothing behind this one and take the name as free.
        const std::string dangling = tree.symlink("dangling", "nowhere");
        const auto sourceIdentity = FileIdentity::read(source);
        for (const std::string& taken : {file, tree.path("folder"), dangling}) {
            const auto before = FileIdentity::read(taken);
            EXPECT_EQ(TransferEngine::rename(at(source), at(taken), exclusive), EEXIST) << taken;
            EXPECT_EQ(FileIdentity::read(taken), before);
            EXPECT_EQ(FileIdentity::read(source), sourceIdentity);
        }
        EXPECT_EQ(contentsOf(file), "theirs");
        EXPECT_EQ(contentsOf(folder), "theirs");
        EXPECT_EQ(fs::read_symlink(dangling), "nowhere");
        EXPECT_EQ(TransferEngine::rename(at(source), at(tree.path("free")), exclusive), 0);
        EXPECT_EQ(FileIdentity::read(tree.path("free")), sourceIdentity);
        EXPECT_FALSE(fs::exists(source));
    }
}

TEST(OwnedRenameTest, AFailedRenameLeavesNoReservation)
{
    test::TempTree tree;
    // Across devices the rename fails after the name was reserved.
    const std::string source = tree.file("source", "x");
    const std::string other = "/dev/shm";
    if (!fs::is_directory(other))
        GTEST_SKIP() << "no /dev/shm";
    struct stat a {}, b {};
    ASSERT_EQ(::stat(source.c_str(), &a), 0);
    ASSERT_EQ(::stat(other.c_str(), &b), 0);
    // On one device the rename would simply succeed, and the failure this test needs could not
    // arise.
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "the temporary folder is on /dev/shm's disk";
    const std::string target = other + "/vf-reservation-" + std::to_string(::getpid());
    EXPECT_EQ(TransferEngine::rename(at(source), at(target), false), EXDEV);
    // Looks for an entry of whatever kind, since a placeholder left behind would block the name
    // for later transfers.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::exists(source));
}

// --- Plain folders and merging ---------------------------------------------------------------

TEST(OwnedMergeTest, PlansStepsDepthFirstInNameOrder)
{
    // Puts the different kinds of pair into one tree. "a-folder" exists on both sides, so the plan
    // goes inside and has a step for the file and none for the folder; "other.txt", which is at
    // the destination alone, does not appear.
    test::TempTree tree;
    tree.file("in/.DS_Store", "");
    tree.file("in/b-new.txt", "new");
    const std::string newer = tree.file("in/c-newer.txt", "newer");
    const std::string older = tree.file("in/d-older.txt", "older");
    tree.file("in/a-folder/inner.txt", "inner");
    tree.file("in/e-file-over-folder", "file");
    const std::string same = tree.file("in/f-same.txt", "same");

    tree.file("out/a-folder/other.txt", "");
    const std::string existingNewer = tree.file("out/c-newer.txt", "");
    const std::string existingOlder = tree.file("out/d-older.txt", "");
    tree.folder("out/e-file-over-folder");
    const std::string existingSame = tree.file("out/f-same.txt", "");
    setModified(newer, 2'000'000'000, 0);
    setModified(existingNewer, 1'000'000'000, 0);
    setModified(older, 1'000'000'000, 0);
    setModified(existingOlder, 2'000'000'000, 0);
    // Within the same whole second the existing item is kept.
    setModified(same, 1'500'000'000, 900'000'000);
    setModified(existingSame, 1'500'000'000, 100'000'000);

    using TransferEngine::MergeStep;
    // No decision means that the name is free. A newer item replaces the existing one, a file
    // against a folder keeps both, and the older and the same-second items give no step: 0.9
    // against 0.1 of one second does not count as newer.
    const std::vector<MergeStep> expected{
        {at(tree.path("in/a-folder/inner.txt")), at(tree.path("out/a-folder/inner.txt")), std::nullopt},
        {at(tree.path("in/b-new.txt")), at(tree.path("out/b-new.txt")), std::nullopt},
        {at(newer), at(existingNewer), ConflictDecision::replace},
        {at(tree.path("in/e-file-over-folder")), at(tree.path("out/e-file-over-folder")), ConflictDecision::keepBoth},
    };
    EXPECT_EQ(TransferEngine::mergePlan(at(tree.path("in")), at(tree.path("out"))), expected);
}

TEST(OwnedMergeTest, NothingToMergeAndLinksAreNotFolders)
{
    test::TempTree tree;
    tree.file("in/.DS_Store", "");
    tree.folder("out");
    EXPECT_TRUE(TransferEngine::mergePlan(at(tree.path("in")), at(tree.path("out"))).empty());
    EXPECT_TRUE(TransferEngine::isPlainFolder(at(tree.path("in"))));
    tree.symlink("link", "in");
    EXPECT_FALSE(TransferEngine::isPlainFolder(at(tree.path("link"))));
    EXPECT_FALSE(TransferEngine::isPlainFolder(at(tree.path("in/.DS_Store"))));
}

// --- Removing what was created ---------------------------------------------------------------

TEST(OwnedRemovalTest, RemovesRecordedEntriesAndKeepsForeignOnes)
{
    test::TempTree tree;
    tree.file("d/a", "a");
    tree.file("d/sub/b", "b");
    tree.file("d/\xFF-odd", "odd");
    // Taken before the foreign file is added, so that file is missing from the record. "sub" then
    // cannot be removed because it is not empty, and neither can "d" above it.
    const Identities created = TransferEngine::snapshotIdentities(at(tree.path("d")));
    const std::string foreign = tree.file("d/sub/x", "someone else's");

    TransferEngine::removeIfPresent(at(tree.path("d")), std::nullopt, created);
    EXPECT_FALSE(fs::exists(tree.path("d/a")));
    EXPECT_FALSE(fs::exists(tree.path("d/sub/b")));
    EXPECT_FALSE(fs::exists(tree.path("d/\xFF-odd")));
    EXPECT_EQ(contentsOf(foreign), "someone else's");
    EXPECT_TRUE(fs::is_directory(tree.path("d/sub")));

    ASSERT_EQ(::unlink(foreign.c_str()), 0);
    // The same record works a second time: entries already gone are passed over, and the folders
    // that had to stay are now empty and go.
    TransferEngine::removeIfPresent(at(tree.path("d")), std::nullopt, created);
    EXPECT_FALSE(fs::exists(tree.path("d")));
}

TEST(OwnedRemovalTest, AFolderSwappedForALinkIsNotFollowed)
{
    test::TempTree tree;
    tree.file("d/sub/b", "b");
    const Identities created = TransferEngine::snapshotIdentities(at(tree.path("d")));
    // A lookalike elsewhere, reached through a link at the recorded folder's path.
    fs::rename(tree.path("d/sub"), tree.path("lookalike"));
    // The link leads to the very folder that was recorded, with the same b inside. The path
    // through a link is what must stop the removal, since comparing b alone would match.
    tree.symlink("d/sub", "../lookalike");

    TransferEngine::removeIfPresent(at(tree.path("d/sub/b")), at(tree.path("d")), created);
    TransferEngine::removeIfPresent(at(tree.path("d")), std::nullopt, created);
    EXPECT_TRUE(fs::exists(tree.path("lookalike/b")));
    EXPECT_TRUE(fs::is_symlink(tree.path("d/sub")));

    // The whole top swapped for a link: nothing at all.
    tree.file("e/c", "c");
    const Identities createdE = TransferEngine::snapshotIdentities(at(tree.path("e")));
    fs::rename(tree.path("e"), tree.path("e-real"));
    tree.symlink("e", "e-real");
    TransferEngine::removeIfPresent(at(tree.path("e")), std::nullopt, createdE);
    EXPECT_TRUE(fs::exists(tree.path("e-real/c")));
}

TEST(OwnedRemovalTest, AnEntryInsideIsReachedOnlyThroughRecordedFolders)
{
    test::TempTree tree;
    tree.file("d/sub/b", "b");
    tree.file("d/sub/c", "c");
    Identities created = TransferEngine::snapshotIdentities(at(tree.path("d")));
    TransferEngine::removeIfPresent(at(tree.path("d/sub/b")), at(tree.path("d")), created);
    EXPECT_FALSE(fs::exists(tree.path("d/sub/b")));
    EXPECT_TRUE(fs::exists(tree.path("d/sub/c")));

    // c itself stays recorded, yet it can no longer be reached, because one folder on the way is
    // unproven.
    created.erase(tree.path("d/sub"));
    TransferEngine::removeIfPresent(at(tree.path("d/sub/c")), at(tree.path("d")), created);
    EXPECT_TRUE(fs::exists(tree.path("d/sub/c")));
}

TEST(OwnedRemovalTest, KeepingTheRootEmptiesAFolderAndKeepsAFile)
{
    test::TempTree tree;
    tree.file("d/a", "a");
    tree.file("d/sub/b", "b");
    const std::string file = tree.file("f", "f");
    Identities created = TransferEngine::snapshotIdentities(at(tree.path("d")));
    created.merge(TransferEngine::snapshotIdentities(at(file)));

    // The last argument keeps the root. A folder loses its recorded contents, and a file, which is
    // nothing but its root, stays whole.
    TransferEngine::removeIfPresent(at(tree.path("d")), std::nullopt, created, true);
    EXPECT_TRUE(fs::is_directory(tree.path("d")));
    EXPECT_TRUE(fs::is_empty(tree.path("d")));
    TransferEngine::removeIfPresent(at(file), std::nullopt, created, true);
    EXPECT_TRUE(fs::exists(file));
}

TEST(OwnedRemovalTest, AReadOnlyRecordedFolderIsEmptiedWithoutPrivileges)
{
    test::TempTree tree;
    tree.file("d/locked/a", "a");
    ASSERT_EQ(::chmod(tree.path("d/locked").c_str(), 0500), 0);
    const Identities created = TransferEngine::snapshotIdentities(at(tree.path("d")));
    // A privileged user could delete from a folder without write permission, so the checks are
    // turned on after the snapshot, and the unlink below shows that they work. The removal then
    // has to give the folder write permission itself, as 0500 lacks it.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    ASSERT_NE(::unlink(tree.path("d/locked/a").c_str()), 0) << "the folder is not protected";
    TransferEngine::removeIfPresent(at(tree.path("d")), std::nullopt, created);
    EXPECT_FALSE(fs::exists(tree.path("d")));
}

// --- The original of a move ------------------------------------------------------------------

class OriginalTest : public ::testing::Test {
protected:
    // Builds an original and a faithful copy, with links copied as links. Times are evened out to
    // the nanosecond, since the comparison looks at them; links are left out. The iterator gives
    // paths below "source", so what remains after cutting that prefix, such as "/sub/b.txt", names
    // the same entry in the copy.
    void SetUp() override
    {
        tree.file("source/a.txt", "alpha");
        tree.file("source/sub/b.txt", "beta");
        tree.symlink("source/sub/link", "b.txt");
        fs::copy(tree.path("source"), tree.path("copy"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The copy keeps the times the original had.
        for (const auto& entry : fs::recursive_directory_iterator(tree.path("source"))) {
            if (!entry.is_symlink()) {
                const std::string relative = entry.path().string().substr(tree.path("source").size());
                setModified(entry.path().string(), 1'600'000'000, 123'456'789);
                setModified(tree.path("copy") + relative, 1'600'000'000, 123'456'789);
            }
        }
    }

    std::optional<QString> changed() { return TransferEngine::changedSinceCopy(at(tree.path("source")), at(tree.path("copy"))); }

    test::TempTree tree;
};

TEST_F(OriginalTest, AnUnchangedTreeMatchesItsCopy)
{
    EXPECT_EQ(changed(), std::nullopt);
}

TEST_F(OriginalTest, ReportsNewAndModifiedEntriesByTheirPathInsideTheOriginal)
{
    tree.file("source/sub/notes.txt", "added");
    EXPECT_EQ(changed(), QString("“sub/notes.txt” is new"));
    ASSERT_EQ(::unlink(tree.path("source/sub/notes.txt").c_str()), 0);

    {
        // The inner scope closes the stream before the time is put back. A later flush would set a
        // new time, and the test would no longer show that the size alone, 9 bytes and not 5,
        // gives the change away.
        std::ofstream grow(tree.path("source/a.txt"), std::ios::app);
        grow << "more";
    }
    setModified(tree.path("source/a.txt"), 1'600'000'000, 123'456'789);
    EXPECT_EQ(changed(), QString("“a.txt” was modified"));
}

TEST_F(OriginalTest, AWriteDuringTheCopyIsSeenWithinTheSameSecond)
{
    // Same size, written a moment after the copy took the original's time.
    setModified(tree.path("source/sub/b.txt"), 1'600'000'000, 623'456'789);
    // The two times differ by 500,000,000 nanoseconds in the same second. The merge plan ignores
    // such a difference; here it must count, because the original would be deleted.
    EXPECT_EQ(changed(), QString("“sub/b.txt” was modified"));
}

TEST_F(OriginalTest, LinkTargetsAreComparedAsWholeBytes)
{
    // The targets differ in the last of 1,101 bytes, so a read cut short would find them equal. In
    // the second pair both odd bytes are invalid UTF-8 and would decode to the same replacement
    // character.
    const std::string longA = std::string(1100, 'x') + "a";
    const std::string longB = std::string(1100, 'x') + "b";
    const struct {
        std::string original;
        std::string copy;
    } cases[] = {
        {longA, longB},
        {"caf\xE9", "caf\xE8"},
    };
    for (const auto& c : cases) {
        fs::remove(tree.path("source/sub/link"));
        fs::remove(tree.path("copy/sub/link"));
        tree.symlink("source/sub/link", c.original);
        tree.symlink("copy/sub/link", c.copy);
        EXPECT_EQ(changed(), QString("“sub/link” was modified"));
        EXPECT_EQ(TransferEngine::readLink(tree.path("source/sub/link")), c.original);
    }
    fs::remove(tree.path("copy/sub/link"));
    tree.symlink("copy/sub/link", cases[1].original);
    EXPECT_EQ(changed(), std::nullopt);
    EXPECT_EQ(TransferEngine::readLink(tree.path("source/a.txt")), std::nullopt);
}

TEST_F(OriginalTest, AnUnreadableFolderCannotBeChecked)
{
    ASSERT_EQ(::chmod(tree.path("source/sub").c_str(), 0), 0);
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    // Not being able to look is a reason to keep the original, not a sign that it is unchanged.
    EXPECT_EQ(changed(), QString("it couldn’t be checked"));
}

TEST_F(OriginalTest, RemoveSourceRemovesAnUnchangedOriginal)
{
    const URL source = at(tree.path("source"));
    const URL copy = at(tree.path("copy"));
    const Identities identities = TransferEngine::snapshotIdentities(source);
    const auto parent = TransferRetryTarget::directoryIdentity(at(tree.root()));
    // No value means success. The call gets the identities of the placed copy, of the source's
    // parent and of the entries to delete, all read while nothing has changed.
    EXPECT_EQ(TransferEngine::removeSource(source, copy, FileIdentity::read(copy.path()), parent, identities),
              std::nullopt);
    EXPECT_FALSE(fs::exists(source.path()));
    EXPECT_EQ(contentsOf(tree.path("copy/sub/b.txt")), "beta");
}

TEST_F(OriginalTest, RemoveSourceKeepsTheOriginalWhenTheCopyOrTheFolderChanged)
{
    const URL source = at(tree.path("source"));
    const URL copy = at(tree.path("copy"));
    const Identities identities = TransferEngine::snapshotIdentities(source);
    const auto landed = FileIdentity::read(copy.path());
    const QString message("Copied, but the original couldn’t be removed: You don’t have permission");

    // The placed copy was replaced by another item.
    fs::rename(copy.path(), tree.path("copy-old"));
    tree.file("copy", "another item");
    EXPECT_EQ(TransferEngine::removeSource(source, copy, landed, std::nullopt, identities), message);
    EXPECT_EQ(contentsOf(tree.path("source/a.txt")), "alpha");

    // The source's folder is not the one recorded.
    auto wrongParent = TransferRetryTarget::directoryIdentity(at(tree.root()));
    ASSERT_TRUE(wrongParent);
    wrongParent->identity = *FileIdentity::read(tree.path("copy-old"));
    // The copy was swapped above and would refuse on its own, so it is passed as empty. That
    // leaves the wrong parent as the reason.
    EXPECT_EQ(TransferEngine::removeSource(source, std::nullopt, std::nullopt, wrongParent, identities), message);
    EXPECT_EQ(contentsOf(tree.path("source/sub/b.txt")), "beta");

    // A recorded entry was replaced since.
    tree.file("replacement", "other");
    // Renaming over a.txt puts another item at a recorded path. b.txt still matches the record and
    // is kept all the same: one mismatch stops the whole removal.
    fs::rename(tree.path("replacement"), tree.path("source/a.txt"));
    EXPECT_EQ(TransferEngine::removeSource(source, std::nullopt, std::nullopt, std::nullopt, identities), message);
    EXPECT_EQ(contentsOf(tree.path("source/sub/b.txt")), "beta");
}

TEST_F(OriginalTest, RemoveSourceKeepsWhatWasAddedAndSaysSo)
{
    const URL source = at(tree.path("source"));
    const Identities identities = TransferEngine::snapshotIdentities(source);
    const std::string added = tree.file("source/sub/added.txt", "new");
    EXPECT_TRUE(TransferEngine::removeSource(source, std::nullopt, std::nullopt, std::nullopt, identities));
    EXPECT_EQ(contentsOf(added), "new");
}

// --- The Trash -------------------------------------------------------------------------------

TEST(OwnedTrashTest, AnItemSwappedOutUnderATemporaryNameIsRecordedAtItsPlace)
{
    test::TempTree tree;
    test::PrivateTrash privateTrash(tree);
    const std::string place = tree.file("docs/Report.pdf", "old");
    const URL temporary = TransferEngine::temporaryURL(at(place));
    // The item is moved aside first, as when it is about to be replaced. The Trash must still show
    // its real name and place, not the temporary one.
    ASSERT_EQ(TransferEngine::rename(at(place), temporary), 0);

    const URL trashed = TransferEngine::trash(temporary, at(place));
    EXPECT_EQ(trashed.lastPathComponent(), "Report.pdf");
    EXPECT_EQ(contentsOf(trashed.path()), "old");
    const auto record = Trash::record(trashed);
    ASSERT_TRUE(record);
    // The record holds the folder's resolved path, so the expected one is resolved too, in case
    // the temporary folder is reached through a link.
    EXPECT_EQ(record->path, fs::canonical(tree.path("docs")).string() + "/Report.pdf");
    if (const auto listed = privateTrash.run("trash-list", {})) {
        EXPECT_TRUE(listed->contains(QString::fromStdString(record->path))) << listed->toStdString();
    }

    const std::string elsewhere = tree.file("other/x", "x");
    // The place must be in the item's own folder. "other" and "docs" differ, so the call throws
    // and the item stays where it is.
    EXPECT_THROW(TransferEngine::trash(at(elsewhere), at(tree.path("docs/x"))), Error);
    EXPECT_TRUE(fs::exists(elsewhere));
}

TEST(OwnedTrashTest, TrashMessageNamesTheItem)
{
    EXPECT_EQ(TransferEngine::trashMessage(at("/a/Report.pdf")),
              QString("“Report.pdf” couldn’t be moved to the Trash, so it wasn’t replaced"));
    EXPECT_EQ(TransferEngine::changedSince(), QString("The items have moved or been changed since."));
}

} // namespace
} // namespace vf
