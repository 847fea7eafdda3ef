#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferProgress.h"

#include "TestSupport/LoopDisks.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferTestFiles.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vf {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::contentsOf;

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
    for (const bool exclusive : {true, false}) {
        for (const char* taken : {"/file", "/folder", "/dangling"}) {
            const auto before = FileIdentity::read(folder + taken);
            EXPECT_EQ(TransferEngine::rename(at(folder + "/source"), at(folder + taken), exclusive), EEXIST) << taken;
            EXPECT_EQ(FileIdentity::read(folder + taken), before) << taken;
        }
        // Into itself: refused by the final rename, after the name was reserved where that is needed.
        EXPECT_EQ(TransferEngine::rename(at(folder + "/folder"), at(folder + "/folder/sub"), exclusive), EINVAL);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/folder/sub")));
    }
    EXPECT_EQ(contentsOf(folder + "/file"), "theirs");
    EXPECT_EQ(contentsOf(folder + "/folder/inside"), "theirs");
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
        const auto old = FileIdentity::read(folder + "/out" + name);
        const auto result = TransferEngine::perform(0, item, {.verify = true}, control, progress);
        EXPECT_EQ(result.outcome, TransferItem::Outcome::done) << name;
        ASSERT_TRUE(result.replaced) << name;
        EXPECT_EQ(FileIdentity::read(result.replaced->to.path()), old) << name;
        EXPECT_EQ(FileIdentity::read(folder + "/out" + name), result.landed) << name;
    }
    EXPECT_EQ(contentsOf(folder + "/out/Report.pdf"), "new");
    EXPECT_EQ(contentsOf(folder + "/out/Folder/a.txt"), "a");
    EXPECT_FALSE(fs::exists(folder + "/out/Folder/old.txt"));
    for (const auto& entry : fs::directory_iterator(folder + "/out"))
        EXPECT_EQ(entry.path().filename().string().find(".vellfiles-"), std::string::npos) << entry.path();
}

TEST(TransferDisksTest, RenameAndReplaceOnEveryDisk)
{
    std::string reasons;
    int ran = 0;
    for (const test::DiskKind kind : test::kDiskKinds) {
        const auto verdict = test::runOnOwnDisk("TransferDisksTest.DISABLED_RenameAndReplaceHere", kind);
        if (verdict.skipped) {
            reasons += std::string(test::diskName(kind)) + ": " + verdict.reason + "; ";
            continue;
        }
        ++ran;
        EXPECT_TRUE(verdict.passed) << test::diskName(kind) << "\n" << verdict.output;
    }
    if (ran == 0)
        GTEST_SKIP() << reasons;
}

TEST(TransferDisksTest, DISABLED_RenameAndReplaceHere)
{
    test::TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    checkRenames(disk->path("renames"));
    checkReplace(disk->path("replace"));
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
    if (QProcess::execute("bindfs", {QString::fromStdString(disk->path("real")), QString::fromStdString(passed)}) != 0)
        GTEST_SKIP() << "bindfs cannot mount here";
    struct Unmount {
        std::string path;
        ~Unmount() { QProcess::execute("umount", {QString::fromStdString(path)}); }
    } unmount{passed};
    checkRenames(passed + "/renames");
    checkReplace(passed + "/replace");
}

} // namespace
} // namespace vf
