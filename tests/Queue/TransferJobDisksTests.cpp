/*
 * Runs transfer jobs against small file systems of their own to check how free space, containment
 * and disk boundaries are judged. Where a disk is needed, an enabled test passes the name of a
 * DISABLED_ test and a disk kind to a runner, and the disabled body takes the disk and does the
 * checking. Jobs go through the fixture's queue and are polled until they are no longer active.
 * Several bodies also call the static rules of TransferJob directly, so that a wrong rule can be
 * told from a job that misuses it. The bodies that bind-mount a folder unmount it as their last
 * step.
 */
#include "QueueFixture.h"

#include "Support/Format.h"
#include "Support/RealPath.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"

#include <QProcess>

#include <fstream>
#include <limits>

#include <sys/statvfs.h>

namespace vf::test {
namespace {

using TransferJobDisksTest = QueueFixture;

// The stream is a temporary that closes at the end of its statement, so all the bytes are written
// out before the path is returned and a caller can measure or copy the file at once.
std::string makeFile(const std::string& path, std::size_t size)
{
    std::ofstream(path) << std::string(size, 'x');
    return path;
}

TEST_F(TransferJobDisksTest, NotEnoughRoom)
{
    // The body is named by a string, so renaming the disabled test means changing this text too;
    // GoogleTest leaves out DISABLED_ tests in an ordinary run.
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_NotEnoughRoomHere", DiskKind::tmpfs);
}

TEST_F(TransferJobDisksTest, DISABLED_NotEnoughRoomHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root(), 1 << 20);
    // The source lies on the tree, not on the small disk: 2,000,000 bytes against a disk of 1 <<
    // 20 = 1,048,576 can't fit, whatever the file system keeps for itself.
    makeFile(tree.path("big"), 2'000'000);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(disk->mountPoint().c_str(), &room), 0);
    // f_bavail counts blocks of f_frsize bytes, and both are widened before the product. The
    // figure ends up in the expected message, so nothing may be written to the disk between this
    // reading and the job's own.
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
    // No file and no counted bytes: the job was refused before copying, not stopped when the disk
    // ran full.
    EXPECT_FALSE(exists(disk->path("big")));
    EXPECT_EQ(job->completedBytes(), 0);

    // Measured directly: a source on the tmpfs itself counts in full, as tmpfs cannot clone.
    makeFile(disk->path("small"), 1000);
    // Sizes are taken from the pairs, not from the files: "big" holds 2,000,000 bytes but is
    // passed as 2 << 20 = 2,097,152, so the need is 2,097,152 + 1000 = 2,098,152.
    const auto room2 = TransferJob::space(URL::fileURL(disk->mountPoint()), true,
                                          {{url("big"), 2 << 20}, {URL::fileURL(disk->path("small")), 1000}});
    ASSERT_TRUE(room2);
    EXPECT_EQ(room2->needed, (2 << 20) + 1000);
    EXPECT_LE(room2->available, 1 << 20);
    EXPECT_GT(room2->available, 0);
    EXPECT_EQ(room2->volumeName, URL::fileURL(disk->mountPoint()).displayName());
}

TEST_F(TransferJobDisksTest, NeededBytesSaturate)
{
    // The largest 64-bit value plus 1 would overflow, and a sum wrapped to a negative number would
    // seem to fit on any disk. The total has to stay at the maximum instead.
    const auto room = TransferJob::space(URL::fileURL(tree.root()), false,
                                         {{url("a"), std::numeric_limits<std::int64_t>::max()}, {url("b"), 1}});
    ASSERT_TRUE(room);
    EXPECT_EQ(room->needed, std::numeric_limits<std::int64_t>::max());
    // A destination that doesn't exist gives an empty result, which a caller can tell apart from a
    // volume with no room.
    EXPECT_FALSE(TransferJob::space(url("missing"), false, {{url("a"), 1}}));
}

TEST_F(TransferJobDisksTest, WhatCountsAsInside)
{
    ::mkdir(tree.path("real").c_str(), 0755);
    ::mkdir(tree.path("real/b").c_str(), 0755);
    ::mkdir(tree.path("real/b/c").c_str(), 0755);
    ASSERT_EQ(::symlink(tree.path("real").c_str(), tree.path("link").c_str()), 0);
    // The first argument of isInside is given as a resolved path, so the expected rows must start
    // from the resolved form too, in case the tree itself is reached through a link.
    const std::string real = RealPath::of(tree.path("real"));
    struct Row {
        std::string folder;
        std::string item;
        bool inside;
    };
    // A folder counts as inside an item when it is that item or lies below it, compared by whole
    // path components: "/a/bc" begins with the text "/a/b" but is not in it. The root rows matter
    // because "/" already ends in the separator, so adding another before comparing would match
    // nothing.
    const Row rows[] = {
        {"/a/b", "/a/b", true},
        {"/a/b/c", "/a/b", true},
        {"/a/bc", "/a/b", false},
        {"/a/b", "/a/b/c", false},
        {"/any/absolute/folder", "/", true},
        {"/", "/", true},
        // The item's parent is a link: judged through the link's target.
        {real + "/b/c", tree.path("link/b"), true},
        {real + "/bc", tree.path("link/b"), false},
        // The item itself is a link: judged as the link.
        {real + "/b", tree.path("link"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + " in " + row.item);
        EXPECT_EQ(TransferJob::isInside(row.folder, row.item), row.inside);
    }
}

TEST_F(TransferJobDisksTest, ABindMountOfAFolderCountsAsInsideIt)
{
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_ABindMountOfAFolderCountsAsInsideItHere", DiskKind::tmpfs);
}

TEST_F(TransferJobDisksTest, DISABLED_ABindMountOfAFolderCountsAsInsideItHere)
{
    VF_TAKE_OWN_DISK(tmpfs, tree.root());
    const std::string data = tmpfs->path("data");
    ::mkdir(data.c_str(), 0755);
    ::mkdir((data + "/sub").c_str(), 0755);
    makeFile(data + "/file", 10);
    // The bind mount makes one directory reachable by two paths with no common prefix below the
    // mount, so comparing path text can't find the containment; the entries themselves have to be
    // compared.
    const std::string view = tree.path("view");
    ::mkdir(view.c_str(), 0755);
    ASSERT_EQ(QProcess::execute("mount", {"--bind", QString::fromStdString(data), QString::fromStdString(view)}), 0);
    struct Row {
        std::string folder;
        bool inside;
    };
    // Containment runs one way. The view and its subfolder are data and data/sub under other
    // names, while the tmpfs mount point holds data and so is not inside it.
    const Row rows[] = {
        {RealPath::of(view), true},
        {RealPath::of(view + "/sub"), true},
        {RealPath::of(tree.root()), false},
        {RealPath::of(tmpfs->mountPoint()), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(TransferJob::isInside(row.folder, data), row.inside);
    }
    // Here view/sub is data/sub, so the copy would keep meeting its own output. The job has to
    // refuse it by name and leave no "data" folder behind.
    auto job = queue.enqueue({URL::fileURL(data)}, URL::fileURL(view + "/sub"), TransferMode::copy,
                             TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
    EXPECT_EQ(job->failureSummary(), QStringLiteral("“data”: A folder can’t be copied into itself"));
    EXPECT_FALSE(exists(view + "/sub/data"));
    // While the bind mount is up, deleting anything below view deletes it from data as well, so
    // the mount is taken down before the test ends.
    QProcess::execute("umount", {QString::fromStdString(view)});
}

TEST_F(TransferJobDisksTest, AnItemIsNeverInConflictWithItselfSpelledOtherwise)
{
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_AnItemIsNeverInConflictWithItselfHere", DiskKind::tmpfs);
}

TEST_F(TransferJobDisksTest, DISABLED_AnItemIsNeverInConflictWithItselfHere)
{
    // "view" shows "data" through a bind mount, as a disk that folds letter case shows a folder
    // under another spelling: the item dropped there is already there.
    VF_TAKE_OWN_DISK(tmpfs, tree.root());
    const std::string data = tmpfs->path("data");
    ::mkdir(data.c_str(), 0755);
    ::mkdir((data + "/Photos").c_str(), 0755);
    makeFile(data + "/Photos/one.jpg", 4);
    makeFile(data + "/x", 4);
    const std::string view = tree.path("view");
    ::mkdir(view.c_str(), 0755);
    ASSERT_EQ(QProcess::execute("mount", {"--bind", QString::fromStdString(data), QString::fromStdString(view)}), 0);
    // The two paths differ in text but lead to one file, and isInside must agree for a plain file:
    // x lies inside itself under its other name, but not inside its neighbour Photos.
    EXPECT_TRUE(TransferJob::sameEntry(data + "/x", view + "/x"));
    EXPECT_TRUE(TransferJob::isInside(RealPath::of(data + "/x"), view + "/x"));
    EXPECT_FALSE(TransferJob::isInside(RealPath::of(data + "/x"), view + "/Photos"));

    // No question is expected. Should one be asked after all, it is recorded and fails the check
    // below, and the look at Photos/one.jpg shows whether the folder's contents survived.
    recorder->answers = {ConflictResolution{ConflictDecision::replace}};
    struct Row {
        const char* item;
        TransferMode mode;
        std::vector<std::string> after;   // names in data afterwards
    };
    // The rows share one folder and build on each other: the "x copy" made by the second row is
    // still there in the third and fourth. Reordering or adding rows changes the expected names of
    // those after them.
    const Row rows[] = {
        // A move is done at once; a copy lands beside the item under a copy name.
        {"x", TransferMode::move, {"Photos", "x"}},
        {"x", TransferMode::copy, {"Photos", "x", "x copy"}},
        {"Photos", TransferMode::move, {"Photos", "x", "x copy"}},
        {"Photos", TransferMode::copy, {"Photos", "Photos copy", "x", "x copy"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.item) + (row.mode == TransferMode::move ? " moved" : " copied"));
        auto job = queue.enqueue({URL::fileURL(data + "/" + row.item)}, URL::fileURL(view, true), row.mode,
                                 TransferEngine::Options{}, nullptr, recording());
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
        EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
        EXPECT_TRUE(recorder->questions.empty());
        EXPECT_EQ(namesIn(data), row.after);
        EXPECT_TRUE(exists(data + "/Photos/one.jpg"));
    }
    QProcess::execute("umount", {QString::fromStdString(view)});
}

TEST_F(TransferJobDisksTest, MovesBetweenFileSystems)
{
    VF_RUN_ON_OWN_DISK("TransferJobDisksTest.DISABLED_MovesBetweenFileSystemsHere", DiskKind::ext4);
}

TEST_F(TransferJobDisksTest, DISABLED_MovesBetweenFileSystemsHere)
{
    VF_TAKE_OWN_DISK(ext4, tree.root());
    // The runner supplies only the ext4 disk, so the second file system is made here, and the test
    // is skipped with the reason when that can't be done.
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
    // A move carried out as a copy and a delete is still recorded as one completed move.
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
    // Equal device numbers are the premise of this part: comparing st_dev alone would call the two
    // folders one disk. sameDisk must say no across the mounts and yes for left and right, which
    // are reached through the same mount.
    EXPECT_EQ(left.st_dev, bound.st_dev);
    EXPECT_FALSE(TransferJob::sameDisk(URL::fileURL(ext4->path("left/item")), url("bound")));
    EXPECT_TRUE(TransferJob::sameDisk(URL::fileURL(ext4->path("left/item")), URL::fileURL(ext4->path("right"))));
    // rename fails with EXDEV between two mounts even when the file system is the same, so this
    // move has to go by way of copying and deleting.
    auto bind = queue.enqueue({URL::fileURL(ext4->path("left/item"))}, url("bound"), TransferMode::move,
                              TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(bind->state()); }));
    EXPECT_EQ(bind->state(), TransferState::finished) << bind->statusText().toStdString();
    EXPECT_TRUE(exists(tree.path("bound/item")));
    EXPECT_FALSE(exists(ext4->path("left/item")));
    // A bind mount keeps the file system below it in use, so it has to go before the ext4 disk is
    // given up.
    QProcess::execute("umount", {QString::fromStdString(tree.path("bound"))});
}

// Clones take no room: a copy within a volume that clones is not counted against its free space,
// so it runs on a volume with less room left than it copies. Elsewhere, or without cloning, the
// copy is counted and the job fails before copying anything.
TEST_F(TransferJobDisksTest, ClonesWithinOneVolumeNeedNoRoom)
{
    std::vector<std::string> skipped;
    // Each kind gets its own verdict, so a machine that lacks one file system still checks the
    // others. The test as a whole is skipped only when all three kinds were; the 3 below has to
    // match this list.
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
        // The size is rounded down to whole 1 MiB blocks so that this loop writes exactly that
        // much. With 500 MiB free it is 300 MiB, or 300 blocks, which leaves about 200. The inner
        // scope closes the file before the sync, so the next reading of free space includes it.
        std::ofstream out(disk->path("big"), std::ios::binary);
        const std::string block(1 << 20, 'v');
        for (std::int64_t written = 0; written < size; written += block.size())
            out.write(block.data(), std::streamsize(block.size()));
        ASSERT_TRUE(out.good());
    }
    ::sync();
    // If a second full copy could fit, the refusals below would prove nothing.
    ASSERT_GT(size, available());
    ASSERT_EQ(::mkdir(disk->path("inside").c_str(), 0755), 0);
    const bool clones = disk->kind() == DiskKind::xfs || disk->kind() == DiskKind::btrfs;

    struct Case {
        bool clone;
        bool fits;
    };
    // The uncloned copy comes first because it must fail on every kind and leave "inside" empty
    // for the second case. Asking for a clone on ext4 gives {true, false}: the wish alone doesn't
    // free the copy from being counted.
    const Case cases[] = {{false, false}, {true, clones}};
    for (const Case& each : cases) {
        // Read again for each case, as the failure message quotes the room at the time of the job.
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
            // A clone shares its blocks but must still report the full length.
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
