/*
 * Formats and mounts disposable file systems, and runs a single gtest test again in a child
 * process whose mounts are private. The parent passes its wishes through two environment
 * variables, which the child reads back to learn that it may mount and which kind to make. A disk
 * object owns its mount, image and mount point, and its destructor undoes them in that order. What
 * the environment lacks comes back as a reason in text, and the parent reads the child's printed
 * gtest summary to tell a skip from a pass or a failure.
 */
#include "TestSupport/LoopDisks.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// runOnOwnDisk() sets these for the child; ownsDisks() and askedDisk() read them there.
constexpr const char* kOwnDisksVariable = "VF_OWN_DISKS";
constexpr const char* kDiskVariable = "VF_TEST_DISK";

struct DiskFacts {
    std::string_view name;
    std::int64_t smallest; // mkfs.xfs refuses less than 300 MiB, mkfs.btrfs about 110 MiB
    const char* mkfs;
    const char* package;
};

// A new kind needs its entry here, and its options in make(). The tmpfs entry has null tool names,
// so make() has to leave before it looks for a mkfs.
DiskFacts factsOf(DiskKind kind)
{
    switch (kind) {
    case DiskKind::ext4:
        return {"ext4", 64LL << 20, "mkfs.ext4", "e2fsprogs"};
    case DiskKind::xfs:
        return {"xfs", 300LL << 20, "mkfs.xfs", "xfsprogs"};
    case DiskKind::btrfs:
        return {"btrfs", 128LL << 20, "mkfs.btrfs", "btrfs-progs"};
    case DiskKind::tmpfs:
        return {"tmpfs", 0, nullptr, nullptr};
    case DiskKind::exfatFuse:
        return {"exfat-fuse", 16LL << 20, "mkfs.exfat", "exfatprogs"};
    }
    return {};
}

// Runs a tool without a shell; answers its output when it fails.
std::expected<void, std::string> runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait also fails when the program could not be started. A tool still running after two
    // minutes is killed and waited for, so its output so far can go into the error.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        return std::unexpected(program.toStdString() + " " + arguments.join(' ').toStdString() + ": "
                               + QString::fromLocal8Bit(process.readAll()).trimmed().toStdString());
    }
    return {};
}

QString findTool(const char* name)
{
    // Root's tools live in sbin, which an ordinary PATH may lack.
    QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QString::fromLatin1(name), {"/usr/sbin", "/sbin"});
    return found;
}

} // namespace

// The view points at a string literal, so it stays valid for the life of the program.
std::string_view diskName(DiskKind kind)
{
    return factsOf(kind).name;
}

std::optional<DiskKind> diskNamed(std::string_view name)
{
    for (const DiskKind kind : kDiskKinds)
        if (diskName(kind) == name)
            return kind;
    // kDiskKinds leaves this kind out, so the loop above can't find it.
    if (diskName(DiskKind::exfatFuse) == name)
        return DiskKind::exfatFuse;
    return std::nullopt;
}

LoopDisk::LoopDisk(DiskKind kind, std::string mountPoint, std::string image)
    : m_kind(kind), m_mountPoint(std::move(mountPoint)), m_image(std::move(image))
{
}

std::string LoopDisk::path(std::string_view relative) const
{
    return m_mountPoint + "/" + std::string(relative);
}

// The kind's name becomes both the folder and the image name, so a folder holds one disk of each
// kind: an ext4 disk in /tmp/t mounts at /tmp/t/ext4 with its image at /tmp/t/ext4.img.
std::expected<std::unique_ptr<LoopDisk>, std::string> LoopDisk::make(DiskKind kind, const std::string& folder,
                                                                     std::int64_t size)
{
    const DiskFacts facts = factsOf(kind);
    const std::string name(facts.name);
    if (::geteuid() != 0)
        return std::unexpected("a " + name + " disk of its own needs root");
    const std::string point = folder + "/" + name;
    // A folder that is already there is used as the mount point.
    if (::mkdir(point.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected("can't make the mount point " + point + ": " + std::strerror(errno));
    // Made before anything is mounted, so each failing return below runs the destructor and clears
    // up what exists by then. A tmpfs gets an empty image path, which tells the destructor there
    // is no file to remove.
    std::unique_ptr<LoopDisk> disk(new LoopDisk(kind, point, kind == DiskKind::tmpfs ? std::string() : point + ".img"));
    if (kind == DiskKind::tmpfs) {
        // Without a size this gives "size=268435456,mode=0755", which is 256 MiB.
        const std::string options = "size=" + std::to_string(size > 0 ? size : std::int64_t(256) << 20) + ",mode=0755";
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::unexpected(std::string("mounting a tmpfs failed: ") + std::strerror(errno));
        disk->m_mounted = true;
        return disk;
    }

    if (::access("/dev/loop-control", R_OK | W_OK) != 0)
        return std::unexpected("no loop devices here (/dev/loop-control: " + std::string(std::strerror(errno)) + ")");
    const QString mkfs = findTool(facts.mkfs);
    if (mkfs.isEmpty())
        return std::unexpected(std::string(facts.mkfs) + " is missing (install " + facts.package + ")");

    // Sparse: the image takes only what the file system writes.
    const std::int64_t bytes = std::max<std::int64_t>(size > 0 ? size : (256LL << 20), facts.smallest);
    const int fd = ::open(disk->m_image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected("can't make the image " + disk->m_image + ": " + std::strerror(errno));
    const bool sized = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    if (!sized)
        return std::unexpected("can't size the image " + disk->m_image + ": " + std::strerror(errno));

    QStringList arguments;
    switch (kind) {
    case DiskKind::ext4:
        // 4 KiB blocks as on a real disk (mkfs picks 1 KiB for small ones).
        arguments = {"-q", "-F", "-b", "4096"};
        break;
    case DiskKind::xfs:
    case DiskKind::btrfs:
        // Both tools take -f to overwrite a file system they find in the image.
        arguments = {"-q", "-f"};
        break;
    case DiskKind::tmpfs:
    case DiskKind::exfatFuse:
        break;
    }
    arguments << QString::fromStdString(disk->m_image);
    if (auto made = runTool(mkfs, arguments); !made)
        return std::unexpected(made.error());
    if (auto mounted = disk->mountNow(); !mounted)
        return std::unexpected(mounted.error());
    return disk;
}

// Shared by make() and remount(). It sets m_mounted only after the tool succeeds, so the
// destructor never unmounts something that was not mounted here.
std::expected<void, std::string> LoopDisk::mountNow()
{
    const QString mountTool = findTool("mount");
    if (mountTool.isEmpty())
        return std::unexpected("the mount tool is missing (install mount)");
    // The tool finds a free loop device and lets it go with the last unmount.
    QStringList arguments {"-o", "loop", QString::fromStdString(m_image), QString::fromStdString(m_mountPoint)};
    // With this type, mount hands over to the mount.exfat-fuse helper, which needs /dev/fuse.
    // Checking both first gives a reason that names what is missing.
    if (m_kind == DiskKind::exfatFuse) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return std::unexpected("no FUSE here (/dev/fuse: " + std::string(std::strerror(errno)) + ")");
        if (findTool("mount.exfat-fuse").isEmpty())
            return std::unexpected("mount.exfat-fuse is missing (install exfat-fuse)");
        arguments = QStringList {"-t", "exfat-fuse"} + arguments;
    }
    if (auto mounted = runTool(mountTool, arguments); !mounted)
        return std::unexpected("mounting the " + std::string(diskName(m_kind)) + " image failed: " + mounted.error());
    m_mounted = true;
    return {};
}

std::expected<void, std::string> LoopDisk::remount()
{
    // Refused before unmounting, since a tmpfs lives in memory and its files would be gone.
    if (m_kind == DiskKind::tmpfs)
        return std::unexpected("a tmpfs keeps nothing across a remount");
    // A plain unmount fails while files on the disk are open, so close them first. On that failure
    // the disk stays mounted and usable.
    if (m_mounted && ::umount2(m_mountPoint.c_str(), 0) != 0)
        return std::unexpected("unmounting " + m_mountPoint + " failed: " + std::strerror(errno));
    // Cleared before mounting again, so that if the mount fails the destructor does not try to
    // unmount.
    m_mounted = false;
    return mountNow();
}

LoopDisk::~LoopDisk()
{
    // When the disk is still busy, a lazy unmount takes it out of the tree at once and finishes
    // when the last user lets go. This has to come before the rmdir, which can't remove a mount
    // point in use.
    if (m_mounted && ::umount2(m_mountPoint.c_str(), 0) != 0)
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    if (!m_image.empty())
        ::unlink(m_image.c_str());
    ::rmdir(m_mountPoint.c_str());
}

bool ownsDisks()
{
    // Only the presence of the variable counts, not its value.
    return std::getenv(kOwnDisksVariable) != nullptr;
}

// Empty both when no kind was asked for and when the name is not a known kind.
std::optional<DiskKind> askedDisk()
{
    const char* name = std::getenv(kDiskVariable);
    return name ? diskNamed(name) : std::nullopt;
}

// Ends in one of three ways: skipped with a reason, passed, or neither, which means the test
// failed and `output` says how.
OwnDiskVerdict runOnOwnDisk(const QString& testName, std::optional<DiskKind> kind, const QProcessEnvironment& extra)
{
    OwnDiskVerdict verdict;
    if (::geteuid() != 0) {
        verdict.skipped = true;
        verdict.reason = "disks of its own need root (a mount namespace and loop devices); running as uid "
                         + std::to_string(::geteuid());
        return verdict;
    }
    const QString unshare = findTool("unshare");
    if (unshare.isEmpty()) {
        verdict.skipped = true;
        verdict.reason = "the unshare tool is missing (install util-linux)";
        return verdict;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kOwnDisksVariable, "1");
    if (kind)
        environment.insert(kDiskVariable, QString::fromLatin1(diskName(*kind).data(), qsizetype(diskName(*kind).size())));
    // Added last, so an entry in `extra` wins over the inherited environment and the two variables
    // above.
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the child's mounts from showing in the parent's namespace. The
    // second flag is needed because gtest leaves DISABLED_ tests out even when the filter names
    // them.
    process.start(unshare, {"-m", "--propagation", "private", QCoreApplication::applicationFilePath(),
                            "--gtest_also_run_disabled_tests", "--gtest_filter=" + testName});
    // The child has ten minutes. Killing it leaves `finished` false, so a hung test can't count as
    // passed.
    const bool finished = process.waitForFinished(600000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    verdict.output = QString::fromLocal8Bit(process.readAll()).toStdString();
    // This message comes from the tool itself, before any test has run, so it means a skip rather
    // than a failure.
    if (verdict.output.find("unshare failed") != std::string::npos) {
        verdict.skipped = true;
        verdict.reason = "no mount namespace of its own here: " + verdict.output;
        return verdict;
    }
    // Looked at before the exit code, because gtest exits with 0 for a skipped test as well.
    if (verdict.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        // gtest prints "<file>:<line>: Skipped" and the reason on the lines after it.
        verdict.skipped = true;
        const std::size_t mark = verdict.output.find(": Skipped\n");
        if (mark != std::string::npos) {
            const std::size_t start = mark + std::strlen(": Skipped\n");
            // Takes the text up to the next blank line. If there is none, the count becomes huge
            // and substr stops at the end of the output.
            verdict.reason = verdict.output.substr(start, verdict.output.find("\n\n", start) - start);
        }
        if (verdict.reason.empty())
            verdict.reason = "skipped in its own mount namespace";
        return verdict;
    }
    // A clean exit is not enough: a filter that matches no test can also end with 0, so the
    // summary has to report one passed test.
    verdict.passed = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                     && verdict.output.find("[  PASSED  ] 1 test") != std::string::npos;
    return verdict;
}

} // namespace vf::test
