/*
 * Checks, for each kind of disk, that the test support really mounts the file system asked for.
 * The parameterised test passes the name of the disabled test on, and that one does the work on
 * the disk: it compares the type, writes a file and looks for it after a remount.
 */
#include "TestSupport/LoopDisks.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/statfs.h>

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {
namespace {

class OwnDisks : public ::testing::TestWithParam<DiskKind> {};

TEST_P(OwnDisks, MountTheFileSystemAskedFor)
{
    // The name is plain text, so it must be changed together with the test below.
    VF_RUN_ON_OWN_DISK("OwnDisksHere.DISABLED_MountedAndWritable", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OwnDisks, ::testing::ValuesIn(kDiskKinds),
                         [](const auto& info) { return std::string(diskName(info.param)); });

// Runs only inside runOnOwnDisk: the disk is of the asked type, writable, survives a remount.
TEST(OwnDisksHere, DISABLED_MountedAndWritable)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    struct statfs facts {};
    ASSERT_EQ(::statfs(disk->mountPoint().c_str(), &facts), 0);
    const auto magic = static_cast<unsigned long>(facts.f_type);
    switch (disk->kind()) {
    case DiskKind::ext4:
        EXPECT_EQ(magic, EXT4_SUPER_MAGIC);
        break;
    case DiskKind::xfs:
        EXPECT_EQ(magic, XFS_SUPER_MAGIC);
        break;
    case DiskKind::btrfs:
        EXPECT_EQ(magic, BTRFS_SUPER_MAGIC);
        break;
    case DiskKind::tmpfs:
        EXPECT_EQ(magic, TMPFS_MAGIC);
        break;
    // The kernel reports FUSE here, whichever file system is served through it.
    case DiskKind::exfatFuse:
        EXPECT_EQ(magic, FUSE_SUPER_MAGIC);
        break;
    }
    const int fd = ::open(disk->path("kept").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    // A tmpfs lives in memory and loses its files when unmounted.
    if (disk->kind() != DiskKind::tmpfs) {
        ASSERT_TRUE(disk->remount().has_value());
        EXPECT_EQ(::access(disk->path("kept").c_str(), F_OK), 0);
    }
}

} // namespace
} // namespace vf::test
