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

} // namespace
} // namespace vf::test
