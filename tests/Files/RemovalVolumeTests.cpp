#include "Files/RemovalVolume.h"

#include "TestSupport/OwnMounts.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

namespace vf {
namespace {

using test::TempTree;

TEST(RemovalVolumeTests, RefusalNamesTheFirstRefusedItemAndAsksNoFurther)
{
    const std::vector<URL> items = {URL::fileURL("/a/one"), URL::fileURL("/a/two"), URL::fileURL("/a/three"),
                                    URL::fileURL("/a/four")};
    std::vector<std::string> asked;
    const auto classify = [&](const URL& url) -> RemovalVolume {
        asked.push_back(url.lastPathComponent());
        if (url.lastPathComponent() == "two")
            return RemovalVolume::readOnly;
        // Never reached through the full list, since the search ends at "two"; it would show up in
        // the asked list if the search went on.
        if (url.lastPathComponent() == "three")
            return RemovalVolume::protectedSystem;
        return RemovalVolume::writable;
    };
    const auto refusal = RemovalVolume::refusal(items, classify);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->item, items[1]);
    EXPECT_EQ(refusal->volume, RemovalVolume::readOnly);
    EXPECT_EQ(asked, (std::vector<std::string>{"one", "two"}));

    // No items means nothing to refuse, and "one" with "four" are both writable, so neither call
    // yields a refusal.
    EXPECT_FALSE(RemovalVolume::refusal({}, classify));
    EXPECT_FALSE(RemovalVolume::refusal({items[0], items[3]}, classify));
}

TEST(RemovalVolumeTests, RefusalTexts)
{
    const RemovalVolume::Refusal readOnly(URL::fileURL("/media/disk/Report.pdf"), RemovalVolume::readOnly);
    EXPECT_EQ(readOnly.errorDescription(), QStringLiteral("“Report.pdf” is on a read-only disk."));
    EXPECT_EQ(readOnly.message(), readOnly.errorDescription());
    EXPECT_EQ(readOnly.recoverySuggestion(),
              QStringLiteral("Files on this disk can’t be moved to Trash or deleted while the disk is read-only."));

    const RemovalVolume::Refusal system(URL::fileURL("/usr/bin"), RemovalVolume::protectedSystem);
    EXPECT_EQ(system.errorDescription(), QStringLiteral("“bin” is protected by the system."));
    EXPECT_EQ(system.recoverySuggestion(),
              QStringLiteral("The system does not allow this system item to be moved to Trash or deleted."));

    // A name with "%1" in it or bytes that are not UTF-8 is shown as it is, escaped where needed.
    const RemovalVolume::Refusal odd(URL::fileURL("/m/%1 \xff"), RemovalVolume::readOnly);
    // The expected text is joined with plus signs, so the "%1" in the name cannot be taken for a
    // placeholder on this side.
    EXPECT_EQ(odd.errorDescription(), QStringLiteral("“") + displayString("%1 \xff") + QStringLiteral("” is on a read-only disk."));
}

TEST(RemovalVolumeTests, WritableAndUnreadableVolumesAreWritable)
{
    TempTree tree;
    EXPECT_EQ(RemovalVolume::read(URL::fileURL(tree.file("item", "x"))), RemovalVolume::writable);
    // The folder holding this item does not exist, so there is no volume to read; that counts as
    // writable and causes no refusal.
    EXPECT_EQ(RemovalVolume::read(URL::fileURL(tree.path("missing/item"))), RemovalVolume::writable);
}

TEST(RemovalVolumeTests, ReadOnlyMountsAndTheReadOnlySystemVolume)
{
    TempTree tree;
    const std::string disk = tree.folder("disk");
    // Each failed expectation sets one bit of the child's exit status.
    const int failed = test::withOwnMounts([&] {
        int bits = 0;
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return test::kNoOwnMounts;
        const std::string item = disk + "/item";
        const std::string folder = disk + "/folder";
        // Both folders must be made before the remount below, after which the disk takes no new
        // entries. The 64 lies outside the check bits, whose sum is at most 31, so a failed setup
        // can be told from a failed check.
        if (::mkdir(folder.c_str(), 0700) != 0 || ::mkdir(item.c_str(), 0700) != 0)
            return 64;
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return test::kNoOwnMounts;
        if (RemovalVolume::read(URL::fileURL(item)) != RemovalVolume::readOnly)
            bits |= 1;
        // Nothing exists at "inner"; the answer comes from the folder that would hold it, which is
        // on the read-only disk.
        if (RemovalVolume::read(URL::fileURL(folder + "/inner")) != RemovalVolume::readOnly)
            bits |= 2;
        // The disk's own folder is removed from the folder holding it, which is writable.
        if (RemovalVolume::read(URL::fileURL(disk)) != RemovalVolume::writable)
            bits |= 4;
        // With MS_BIND the remount changes only this mount's flag, not the file system under it.
        // It has to follow the check of the disk's own folder, because the temporary tree may
        // itself lie on the root mount and would then stop being writable.
        if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return test::kNoOwnMounts;
        if (RemovalVolume::read(URL::fileURL("/vmlinuz")) != RemovalVolume::protectedSystem)
            bits |= 8;
        // The disk is a mount of its own, so a read-only root must not turn its items into system
        // items.
        if (RemovalVolume::read(URL::fileURL(item)) != RemovalVolume::readOnly)
            bits |= 16;
        return bits;
    });
    if (failed == test::kNoOwnMounts)
        GTEST_SKIP() << "read-only mounts need a mount namespace of our own (CAP_SYS_ADMIN)";
    EXPECT_EQ(failed, 0) << "bits of the failed checks";
}

} // namespace
} // namespace vf
