#include "QueueFixture.h"

#include "Support/Format.h"

#include "TestSupport/LoopDisks.h"

#include <QProcess>

#include <fstream>

#include <sys/statvfs.h>

namespace vf::test {
namespace {

using TransferJobDisksTest = QueueFixture;

std::string makeFile(const std::string& path, std::size_t size)
{
    std::ofstream(path) << std::string(size, 'x');
    return path;
}

TEST_F(TransferJobDisksTest, NotEnoughRoom)
{
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_NotEnoughRoomHere", DiskKind::tmpfs);
}

TEST_F(TransferJobDisksTest, DISABLED_NotEnoughRoomHere)
{
    if (!ownsDisks())
        GTEST_SKIP() << "runs only in a mount namespace of its own";
    auto made = LoopDisk::make(DiskKind::tmpfs, tree.root(), 1 << 20);
    if (!made)
        GTEST_SKIP() << made.error();
    const std::unique_ptr<LoopDisk> disk = std::move(*made);
    makeFile(tree.path("big"), 2'000'000);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(disk->mountPoint().c_str(), &room), 0);
    const std::int64_t available = std::int64_t(room.f_bavail) * std::int64_t(room.f_frsize);

    auto job = queue.enqueue({url("big")}, URL::fileURL(disk->mountPoint()), TransferMode::copy,
                             TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
    EXPECT_EQ(job->state(), TransferState::failed);
    const QString expected = QStringLiteral("Not enough space on “%1”: %2 needed, %3 available")
                                 .arg(URL::fileURL(disk->mountPoint()).displayName(), Format::bytes(2'000'000),
                                      Format::bytes(available));
    EXPECT_EQ(job->statusText(), expected);
    EXPECT_EQ(job->failureSummary(), expected);
    EXPECT_TRUE(job->canRetry());
    EXPECT_FALSE(exists(disk->path("big")));
    EXPECT_EQ(job->completedBytes(), 0);
}

TEST_F(TransferJobDisksTest, MovesBetweenFileSystems)
{
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_MovesBetweenFileSystemsHere", DiskKind::ext4);
}

TEST_F(TransferJobDisksTest, DISABLED_MovesBetweenFileSystemsHere)
{
    VF_TAKE_OWN_DISK(ext4, tree.root());
    auto otherMade = LoopDisk::make(DiskKind::xfs, tree.root());
    if (!otherMade)
        GTEST_SKIP() << otherMade.error();
    const std::unique_ptr<LoopDisk> xfs = std::move(*otherMade);

    // ext4 → XFS: a copy, then the original goes.
    makeFile(ext4->path("across"), 70'000);
    auto across = queue.enqueue({URL::fileURL(ext4->path("across"))}, URL::fileURL(xfs->mountPoint()),
                                TransferMode::move, TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(across->state()); }));
    EXPECT_EQ(across->state(), TransferState::finished) << across->statusText().toStdString();
    EXPECT_TRUE(exists(xfs->path("across")));
    EXPECT_FALSE(exists(ext4->path("across")));
    EXPECT_EQ(across->completedMoves().size(), 1u);

    // Two bind mounts of one file system share a device, yet rename between them fails.
    ::mkdir(ext4->path("left").c_str(), 0755);
    ::mkdir(ext4->path("right").c_str(), 0755);
    ::mkdir(tree.path("bound").c_str(), 0755);
    ASSERT_EQ(QProcess::execute("mount", {"--bind", QString::fromStdString(ext4->path("right")),
                                          QString::fromStdString(tree.path("bound"))}),
              0);
    makeFile(ext4->path("left/item"), 5000);
    struct stat left {}, bound {};
    ASSERT_EQ(::stat(ext4->path("left").c_str(), &left), 0);
    ASSERT_EQ(::stat(tree.path("bound").c_str(), &bound), 0);
    EXPECT_EQ(left.st_dev, bound.st_dev);
    EXPECT_FALSE(TransferJob::sameDisk(URL::fileURL(ext4->path("left/item")), url("bound")));
    EXPECT_TRUE(TransferJob::sameDisk(URL::fileURL(ext4->path("left/item")), URL::fileURL(ext4->path("right"))));
    auto bind = queue.enqueue({URL::fileURL(ext4->path("left/item"))}, url("bound"), TransferMode::move,
                              TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(bind->state()); }));
    EXPECT_EQ(bind->state(), TransferState::finished) << bind->statusText().toStdString();
    EXPECT_TRUE(exists(tree.path("bound/item")));
    EXPECT_FALSE(exists(ext4->path("left/item")));
    QProcess::execute("umount", {QString::fromStdString(tree.path("bound"))});
}

// Clones take no room: a copy within a volume that clones is not counted against its free space,
// so it runs on a volume with less room left than it copies. Elsewhere, or without cloning, the
// copy is counted and the job fails before copying anything.
TEST_F(TransferJobDisksTest, ClonesWithinOneVolumeNeedNoRoom)
{
    std::vector<std::string> skipped;
    for (const DiskKind kind : {DiskKind::xfs, DiskKind::btrfs, DiskKind::ext4}) {
        const OwnDiskVerdict verdict = runOnOwnDisk("TransferJobDisksTest.DISABLED_ClonesWithinOneVolumeHere", kind);
        if (verdict.skipped)
            skipped.push_back(std::string(diskName(kind)) + ": " + verdict.reason);
        else
            EXPECT_TRUE(verdict.passed) << diskName(kind) << "\n" << verdict.output;
    }
    if (skipped.size() == 3)
        GTEST_SKIP() << skipped[0] << "; " << skipped[1] << "; " << skipped[2];
}

TEST_F(TransferJobDisksTest, DISABLED_ClonesWithinOneVolumeHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    const auto available = [&] {
        struct statvfs room {};
        EXPECT_EQ(::statvfs(disk->mountPoint().c_str(), &room), 0);
        return std::int64_t(room.f_bavail) * std::int64_t(room.f_frsize);
    };
    // Fill 60% of the room with one file: a second whole copy can't fit.
    const std::int64_t size = available() / 10 * 6 / (1 << 20) * (1 << 20);
    {
        std::ofstream out(disk->path("big"), std::ios::binary);
        const std::string block(1 << 20, 'v');
        for (std::int64_t written = 0; written < size; written += block.size())
            out.write(block.data(), std::streamsize(block.size()));
        ASSERT_TRUE(out.good());
    }
    ::sync();
    ASSERT_GT(size, available());
    ASSERT_EQ(::mkdir(disk->path("inside").c_str(), 0755), 0);
    const bool clones = disk->kind() == DiskKind::xfs || disk->kind() == DiskKind::btrfs;

    struct Case {
        bool clone;
        bool fits;
    };
    const Case cases[] = {{false, false}, {true, clones}};
    for (const Case& each : cases) {
        const std::int64_t room = available();
        TransferEngine::Options options;
        options.clone = each.clone;
        auto job = queue.enqueue({URL::fileURL(disk->path("big"))}, URL::fileURL(disk->path("inside")),
                                 TransferMode::copy, options, nullptr, ConflictResolver::keepBoth);
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 60s));
        if (each.fits) {
            EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
            EXPECT_TRUE(job->failures().empty());
            struct stat copied {};
            ASSERT_EQ(::stat(disk->path("inside/big").c_str(), &copied), 0);
            EXPECT_EQ(copied.st_size, size);
        } else {
            EXPECT_EQ(job->state(), TransferState::failed) << "clone " << each.clone;
            EXPECT_EQ(job->statusText(), QStringLiteral("Not enough space on “%1”: %2 needed, %3 available")
                                             .arg(URL::fileURL(disk->mountPoint()).displayName(), Format::bytes(size),
                                                  Format::bytes(room)));
            EXPECT_FALSE(exists(disk->path("inside/big")));
        }
    }
}

} // namespace
} // namespace vf::test
