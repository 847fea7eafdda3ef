/*
 * Checks renames, replacing copies, clone support and verification on real disks of several kinds,
 * and through FUSE. The enabled tests only start a disabled partner by name; the partner takes the
 * disk and does the work there. checkRenames() and checkReplace() need nothing but a folder path,
 * so the same results are demanded directly on a disk and behind a bindfs mount.
 */
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine+Verify.h"
#include "Transfers/TransferProgress.h"

#include "TestSupport/LoopDisks.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferTestFiles.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vf {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::contentsOf;

// Makes missing parent folders and replaces earlier contents. The stream is a temporary, so the
// file is closed before write() returns and other calls can read it in full.
void write(const std::string& path, const std::string& contents)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Exclusive renames in `folder`: nothing is ever replaced, and a rename that fails after the name
// was reserved leaves no reservation.
void checkRenames(const std::string& folder)
{
    write(folder + "/source", "mine");
    write(folder + "/file", "theirs");
    write(folder + "/folder/inside", "theirs");
    fs::create_symlink("nowhere", folder + "/dangling");
    // Both values have to give the same answers, so a caller can't tell from the result how the
    // name was guarded.
    for (const bool exclusive : {true, false}) {
        for (const char* taken : {"/file", "/folder", "/dangling"}) {
            const auto before = FileIdentity::read(folder + taken);
            EXPECT_EQ(TransferEngine::rename(at(folder + "/source"), at(folder + taken), exclusive), EEXIST) << taken;
            EXPECT_EQ(FileIdentity::read(folder + taken), before) << taken;
        }
        // Into itself: refused by the final rename, after the name was reserved where that is needed.
        EXPECT_EQ(TransferEngine::rename(at(folder + "/folder"), at(folder + "/folder/sub"), exclusive), EINVAL);
        // symlink_status() looks at the name itself, so a reservation left behind would be found
        // whatever its kind, even as a dangling link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/folder/sub")));
    }
    EXPECT_EQ(contentsOf(folder + "/file"), "theirs");
    EXPECT_EQ(contentsOf(folder + "/folder/inside"), "theirs");
    // source has outlasted six refused renames, three names with each value of exclusive, and
    // still carries its contents to a free name.
    EXPECT_EQ(TransferEngine::rename(at(folder + "/source"), at(folder + "/free")), 0);
    EXPECT_EQ(contentsOf(folder + "/free"), "mine");
}

// A copy that replaces an existing file and folder in `folder`.
void checkReplace(const std::string& folder)
{
    write(folder + "/in/Report.pdf", "new");
    write(folder + "/in/Folder/a.txt", "a");
    write(folder + "/out/Report.pdf", "old");
    write(folder + "/out/Folder/old.txt", "old");
    TransferControl control;
    TransferProgress progress;
    for (const char* name : {"/Report.pdf", "/Folder"}) {
        TransferItem item{at(folder + "/in" + name), at(folder + "/out" + name), TransferItem::Operation::copy,
                          ConflictDecision::replace};
        // Read before the copy, because afterwards the name belongs to the new item.
        const auto old = FileIdentity::read(folder + "/out" + name);
        const auto result = TransferEngine::perform(0, item, {.verify = true}, control, progress);
        EXPECT_EQ(result.outcome, TransferItem::Outcome::done) << name;
        ASSERT_TRUE(result.replaced) << name;
        // The old item is moved aside and not copied: the same identity turns up at the place
        // given in replaced, while landed is the identity of what now has the name.
        EXPECT_EQ(FileIdentity::read(result.replaced->to.path()), old) << name;
        EXPECT_EQ(FileIdentity::read(folder + "/out" + name), result.landed) << name;
    }
    EXPECT_EQ(contentsOf(folder + "/out/Report.pdf"), "new");
    EXPECT_EQ(contentsOf(folder + "/out/Folder/a.txt"), "a");
    // Replacing a folder is no merge: old.txt left together with the folder it was in.
    EXPECT_FALSE(fs::exists(folder + "/out/Folder/old.txt"));
    // Working names that contain .vellfiles- may exist during the replacement, but none may stay
    // beside the results.
    for (const auto& entry : fs::directory_iterator(folder + "/out"))
        EXPECT_EQ(entry.path().filename().string().find(".vellfiles-"), std::string::npos) << entry.path();
}

TEST(TransferDisksTest, RenameAndReplaceOnEveryDisk)
{
    VF_RUN_ON_EVERY_DISK("TransferDisksTest.DISABLED_RenameAndReplaceHere");
}

TEST(TransferDisksTest, DISABLED_RenameAndReplaceHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    checkRenames(disk->path("renames"));
    checkReplace(disk->path("replace"));
}

// Clones, and so the whole-tree clone restart, only within one disk that clones.
TEST(TransferDisksTest, OnlyOneDiskThatClonesCanClone)
{
    VF_RUN_ON_EVERY_DISK("TransferDisksTest.DISABLED_OnlyOneDiskThatClonesCanCloneHere");
}

TEST(TransferDisksTest, DISABLED_OnlyOneDiskThatClonesCanCloneHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    // If no disk was asked for, the kind counts as tmpfs, and clones below is then false.
    const test::DiskKind kind = test::askedDisk().value_or(test::DiskKind::tmpfs);
    write(disk->path("in/a"), "a");
    write(tree.path("elsewhere/a"), "a");
    const bool clones = kind == test::DiskKind::xfs || kind == test::DiskKind::btrfs;
    // out doesn't exist yet, and the answer must still be right, as a copy asks before it makes
    // its destination. In the last check the parent folder is absent too, and the answer is false
    // on every disk.
    EXPECT_EQ(TransferEngine::canClone(disk->path("in"), disk->path("out")), clones);
    EXPECT_FALSE(TransferEngine::canClone(tree.path("elsewhere"), disk->path("out"))) << "another disk";
    EXPECT_FALSE(TransferEngine::canClone(disk->path("in"), disk->path("missing/out")));
}

// Verification reads the copy from its disk: the disk is flushed and the copy's pages dropped
// first, so none of them is left in memory afterwards (dirty pages could not have been dropped).
TEST(TransferDisksTest, VerificationReadsTheCopyFromItsDisk)
{
    VF_RUN_ON_OWN_DISK("TransferDisksTest.DISABLED_VerificationReadsTheCopyFromItsDiskHere", test::DiskKind::ext4);
}

TEST(TransferDisksTest, DISABLED_VerificationReadsTheCopyFromItsDiskHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    const std::string contents(4 << 20, 'v');
    // The original stays in the temporary tree, so only the copy lies on the disk under test.
    write(tree.path("original"), contents);
    const std::string copy = disk->path("copy");
    write(copy, contents);   // just written: its pages are in memory, not yet on the disk
    TransferControl control;
    TransferProgress progress;
    const auto checked = TransferEngine::verify(at(tree.path("original")), at(copy),
                                                TransferEngine::snapshotIdentities(at(copy)), {}, control, progress);
    EXPECT_TRUE(checked.mismatches.empty());
    EXPECT_FALSE(checked.cancelled);

    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Mapping alone reads no contents, so looking at the pages this way doesn't load the ones
    // being counted. The mapping stays valid after the descriptor is closed.
    void* mapped = ::mmap(nullptr, contents.size(), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte for each page, rounded up. With pages of 4,096 bytes, 4 MiB gives (4,194,304 +
    // 4,095) / 4,096 = 1,024 entries.
    std::vector<unsigned char> resident((contents.size() + std::size_t(page) - 1) / std::size_t(page));
    ASSERT_EQ(::mincore(mapped, contents.size(), resident.data()), 0);
    ::munmap(mapped, contents.size());
    // Only the lowest bit of each byte tells whether the page is in memory, so the others are
    // masked off.
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char bit) { return bit & 1; }), 0);
}

// A FUSE file system knows neither exclusive renames, swaps nor unnamed files: the reservation
// and the trash-then-rename order take over.
TEST(TransferDisksTest, RenameAndReplaceThroughFuse)
{
    VF_RUN_ON_OWN_DISK("TransferDisksTest.DISABLED_RenameAndReplaceThroughFuseHere", test::DiskKind::tmpfs);
}

TEST(TransferDisksTest, DISABLED_RenameAndReplaceThroughFuseHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    if (QStandardPaths::findExecutable("bindfs").isEmpty())
        GTEST_SKIP() << "bindfs is not installed";
    const std::string passed = tree.folder("fuse");
    fs::create_directories(disk->path("real"));
    // execute() waits for bindfs to return, and an exit code of 0 is taken to mean that the folder
    // is mounted.
    if (QProcess::execute("bindfs", {QString::fromStdString(disk->path("real")), QString::fromStdString(passed)}) != 0)
        GTEST_SKIP() << "bindfs cannot mount here";
    // Declared after the tree and the disk, so it is destroyed before them: the FUSE mount has to
    // go while the folder it shows and its mount point still exist.
    struct Unmount {
        std::string path;
        ~Unmount() { QProcess::execute("umount", {QString::fromStdString(path)}); }
    } unmount{passed};
    checkRenames(passed + "/renames");
    checkReplace(passed + "/replace");
}

} // namespace
} // namespace vf
