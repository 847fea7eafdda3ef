/*
 * Checks how items on disk are told apart and how that becomes a text key for the history. An
 * identity is made of device, inode and birth time; read takes it from a path, and historyKey
 * writes it as text with the volume's UUID in front or, without one, the device number.
 * historyKeyAt first makes sure that the path still holds the same item, and matchesHistory
 * compares a stored key with what is at a path now. Keys for many items can share a map of known
 * volumes, so that a volume is looked up once.
 */
#include "Files/FileIdentity.h"

#include "Files/FileStatus.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;

TEST(FileIdentityTests, MissingPathHasNoIdentityAndNoKey)
{
    TempTree tree;
    const std::string missing = tree.path("missing");
    EXPECT_FALSE(FileIdentity::read(missing));
    EXPECT_FALSE(FileIdentity::currentHistoryKey(missing));
    EXPECT_FALSE(FileIdentity{}.historyKeyAt(missing));
    EXPECT_FALSE(FileIdentity::matchesHistory("0/0", missing));
}

TEST(FileIdentityTests, SymbolicLinkIsItselfNotItsTarget)
{
    TempTree tree;
    const std::string target = tree.file("target", "x");
    const std::string link = tree.symlink("link", target);
    const auto linkIdentity = FileIdentity::read(link);
    const auto targetIdentity = FileIdentity::read(target);
    ASSERT_TRUE(linkIdentity && targetIdentity);
    EXPECT_NE(*linkIdentity, *targetIdentity);
    // lstat does not follow the last link either, which makes it an independent measure for the
    // inode and device that read reported.
    struct stat linkStatus {};
    ASSERT_EQ(::lstat(link.c_str(), &linkStatus), 0);
    EXPECT_EQ(linkIdentity->inode, linkStatus.st_ino);
    EXPECT_EQ(linkIdentity->device, static_cast<std::uint64_t>(linkStatus.st_dev));
    EXPECT_NE(*FileIdentity::currentHistoryKey(link), *FileIdentity::currentHistoryKey(target));
}

TEST(FileIdentityTests, RecreatedFileIsAnotherItemWithAnotherKey)
{
    TempTree tree;
    const std::string path = tree.file("item", "first");
    // The loop below may meet a reused inode number. Without a birth time the old and the new file
    // would then have equal identities, and the test would fail for no fault of the code.
    if (!test::keepsBirthTime(path))
        GTEST_SKIP() << "the file system of " << tree.root()
                     << " keeps no birth time, so a reused inode number cannot be told apart";
    const auto before = FileIdentity::read(path);
    const auto keyBefore = FileIdentity::currentHistoryKey(path);
    ASSERT_TRUE(before && keyBefore);
    EXPECT_TRUE(before->hasBirthTime());

    // Recreate until the file system hands out the same inode number again (ext4 usually does at
    // once): that is the case where only the birth time can tell the items apart.
    std::optional<FileIdentity> after;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The wait puts the old file's times in the past. A new file made within the same clock
        // tick could otherwise get both the old inode number and the old birth time.
        test::waitPastChangeTime(path);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        tree.file("item", "second");
        after = FileIdentity::read(path);
        ASSERT_TRUE(after);
        // If 20 attempts bring no repeated number, the checks below still hold, then through the
        // inode number alone.
        if (after->inode == before->inode)
            break;
    }
    EXPECT_NE(*after, *before);
    const auto keyAfter = FileIdentity::currentHistoryKey(path);
    ASSERT_TRUE(keyAfter);
    EXPECT_NE(*keyAfter, *keyBefore);
    EXPECT_FALSE(FileIdentity::matchesHistory(*keyBefore, path));
    EXPECT_TRUE(FileIdentity::matchesHistory(*keyAfter, path));
    // The old identity no longer gives a key at its path.
    EXPECT_FALSE(before->historyKeyAt(path));
    EXPECT_EQ(after->historyKeyAt(path), keyAfter);
}

TEST(FileIdentityTests, HistoryKeyText)
{
    const FileIdentity noBirth{2049, 12, 0, 0};
    const FileIdentity born{2049, 12, 1700000000, 42};
    struct Case {
        FileIdentity identity;
        std::optional<std::string> volume;
        std::string key;
    };
    // A birth time of 0 and 0 is left out of the key. Nanoseconds are padded to nine digits, so 42
    // becomes ".000000042", and the largest 64-bit inode must be written unsigned.
    const Case cases[] = {
        {noBirth, std::nullopt, "2049/12"},
        {noBirth, "0b5e6f3c-1d2a-4c8e-9f00-123456789abc", "0b5e6f3c-1d2a-4c8e-9f00-123456789abc/12"},
        {born, std::nullopt, "2049/12/1700000000.000000042"},
        {born, "ABCD-1234", "ABCD-1234/12/1700000000.000000042"},
        {FileIdentity{7, 18446744073709551615ull, 1, 999999999}, std::nullopt, "7/18446744073709551615/1.999999999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.identity.historyKey(c.volume), c.key);
}

TEST(FileIdentityTests, EveryFieldTellsItemsApart)
{
    const FileIdentity base{1, 2, 3, 4};
    EXPECT_EQ(base, (FileIdentity{1, 2, 3, 4}));
    for (const FileIdentity& other :
         {FileIdentity{9, 2, 3, 4}, FileIdentity{1, 9, 3, 4}, FileIdentity{1, 2, 9, 4}, FileIdentity{1, 2, 3, 9}}) {
        EXPECT_NE(base, other);
        // Without a volume the device number goes into the key. With a UUID it would be left out,
        // and the first variant, which differs only in its device, would give the same key as
        // base.
        EXPECT_NE(base.historyKey(std::nullopt), other.historyKey(std::nullopt));
    }
}

TEST(FileIdentityTests, ReplacedItemGivesNoKeyToTheOldIdentity)
{
    TempTree tree;
    const std::string path = tree.file("item", "old");
    const auto old = FileIdentity::read(path);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->historyKeyAt(path), FileIdentity::currentHistoryKey(path));
    // Keep the old file alive under another name so its inode cannot be reused.
    ASSERT_EQ(::rename(path.c_str(), tree.path("kept").c_str()), 0);
    tree.file("item", "new");
    EXPECT_FALSE(old->historyKeyAt(path));
    const auto replacement = FileIdentity::currentHistoryKey(path);
    ASSERT_TRUE(replacement);
    // Spells out what the current key consists of: the identity now at the path, plus the UUID of
    // its volume or its device number when there is none.
    EXPECT_EQ(*replacement, FileIdentity::read(path)->historyKey(FileIdentity::volumeUUID(path)));
}

TEST(FileIdentityTests, BatchKeysTakeAKnownVolumeAndLearnTheRest)
{
    TempTree tree;
    const std::string path = tree.file("item", "x");
    const auto identity = FileIdentity::read(path);
    ASSERT_TRUE(identity);
    // Just a number that differs from the item's own device, so an entry for it must not be used.
    const std::uint64_t other = identity->device + 1;
    struct Case {
        const char* what;
        FileIdentity::Volumes known;
        std::optional<std::string> key;   // none: the key the item gives when its volume is asked
        FileIdentity::Volumes after;
    };
    // An entry without a UUID means that the volume is known to have none, which is not the same
    // as having no entry. "CACHED-UUID" is made up, so finding it in a key proves that the map was
    // used and the volume was not asked.
    const Case cases[] = {
        {"its disk known", {{identity->device, "CACHED-UUID"}}, identity->historyKey("CACHED-UUID"),
         {{identity->device, "CACHED-UUID"}}},
        {"its disk known to have no UUID", {{identity->device, std::nullopt}}, identity->historyKey(std::nullopt),
         {{identity->device, std::nullopt}}},
        {"only another disk known", {{other, "OTHER-UUID"}}, std::nullopt,
         {{other, "OTHER-UUID"}, {identity->device, FileIdentity::volumeUUID(path)}}},
    };
    for (const Case& c : cases) {
        FileIdentity::Volumes volumes = c.known;
        EXPECT_EQ(identity->historyKeyAt(path, volumes), c.key ? c.key : identity->historyKeyAt(path)) << c.what;
        // A hit leaves the map as it was. A miss adds one entry for the item's device, even when
        // the volume turns out to have no UUID, and keeps the others.
        EXPECT_EQ(volumes, c.after) << c.what;
    }
    // A known volume never stands in for the check that the item is still the same one.
    ASSERT_EQ(::rename(path.c_str(), tree.path("kept").c_str()), 0);
    tree.file("item", "new");
    FileIdentity::Volumes volumes {{identity->device, "CACHED-UUID"}};
    EXPECT_FALSE(identity->historyKeyAt(path, volumes));
}

TEST(FileIdentityTests, VolumeUUIDComesFromTheLinkToTheVolumesDevice)
{
    TempTree tree;
    const std::string item = tree.file("item");
    const auto status = FileStatus::ofPath(item);
    ASSERT_TRUE(status);
    const std::string uuids = tree.folder("by-uuid");
    const std::string devices = tree.folder("dev");
    const dev_t volume = FileStatus::device(*status);
    // The second node differs from the first only by a minor number one higher. The right link can
    // therefore be found only by the device number of the node behind it.
    if (::mknod((devices + "/volume").c_str(), S_IFBLK | 0600, volume) != 0
        || ::mknod((devices + "/other").c_str(), S_IFBLK | 0600, makedev(major(volume), minor(volume) + 1)) != 0)
        GTEST_SKIP() << "making block device nodes needs CAP_MKNOD";
    tree.symlink("by-uuid/1111-OTHER", "../dev/other");
    tree.symlink("by-uuid/0b5e6f3c-1d2a-4c8e-9f00-123456789abc", "../dev/volume");
    // A plain file among the links has to be passed over without ending the search.
    tree.file("by-uuid/not-a-device");

    EXPECT_EQ(FileIdentity::volumeUUID(item, uuids), "0b5e6f3c-1d2a-4c8e-9f00-123456789abc");
    EXPECT_FALSE(FileIdentity::volumeUUID(tree.path("missing"), uuids));
    // A missing folder of links gives no UUID and no exception.
    EXPECT_FALSE(FileIdentity::volumeUUID(item, tree.path("no-such-folder")));
}

} // namespace
} // namespace vf
