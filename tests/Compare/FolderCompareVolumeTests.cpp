#include "Compare/CompareFixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace vf {
namespace {

// An exFAT disk through FUSE (this kernel has no exFAT driver of its own, or it is not loaded):
// its times may be an hour off after a change of season, and it cannot tell letter case apart.
// The system's own answers are used, not the test's.
TEST(FolderCompareVolumes, AnExFATDiskThroughFUSEAllowsTheHourAndIgnoresCase)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a disk image needs root";
    for (const char* tool : {"unshare", "losetup", "mkfs.exfat", "mount.exfat-fuse"})
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "FUSE is unavailable: /dev/fuse can't be opened";
    test::CompareFixture f;
    f.leftFile("Readme", "one");
    f.leftFile("README", "two");
    f.leftFile("Photo.JPG", "p", 1'700'000'000);
    f.leftFile("shifted", "s", 1'700'000'000 + 3601);
    f.leftFile("newer", "n", 1'700'000'000 + 100);
    const std::string image = f.tree.file("disk.img");
    const std::string disk = f.tree.folder("disk");
    ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
    const QString script = QStringLiteral(R"(set -e
mkfs.exfat "$1" >/dev/null
dev=$(losetup -f --show "$1")
trap 'umount "$2" 2>/dev/null; losetup -d "$dev"' EXIT
mount.exfat-fuse "$dev" "$2" 2>/dev/null
for name in photo.jpg shifted newer; do
    case $name in photo.jpg) printf p ;; shifted) printf s ;; newer) printf n ;; esac >"$2/$name"
    touch -d @1700000000 "$2/$name"
done
"$3" "$4" "$2"
)");
    QProcess process;
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                   QStringLiteral("-c"), script, QStringLiteral("sh"), QString::fromStdString(image),
                   QString::fromStdString(disk), QStringLiteral(VF_COMPARE_PROBE), QString::fromStdString(f.left)});
    ASSERT_TRUE(process.waitForFinished(60'000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitCode() != 0 && !output.contains(QStringLiteral("fat ")))
        GTEST_SKIP() << "the disk could not be mounted here: " << process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5) << output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("fat 1"));
    EXPECT_EQ(lines[1], QStringLiteral("case-sensitive 0"));
    // The two spellings of "readme" can't be told apart there; the photo matches across case and
    // the shifted file across the hour.
    EXPECT_EQ(lines[2], QStringLiteral("leftNewer:newer"));
    EXPECT_TRUE(lines[3] == QStringLiteral("unknown:Readme") || lines[3] == QStringLiteral("unknown:README"))
        << output.toStdString();
    EXPECT_EQ(lines.mid(4), QStringList{QStringLiteral("identical 2")}) << output.toStdString();
}

} // namespace
} // namespace vf
