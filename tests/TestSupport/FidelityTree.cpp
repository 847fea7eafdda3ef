/*
 * Builds a folder of entries that are hard to copy faithfully, and turns a folder into text so
 * that a tree and its copy can be compared as strings. Building goes step by step on the disk and
 * stops at the first failure, whose reason it returns; contents come first, modification times
 * last. Describing joins a recursive walk of its own with the output of external tools, sorted so
 * that the disk's listing order doesn't show. Two separate probes tell how much room a file takes
 * and how its extents are laid out, which the text doesn't cover.
 */
#include "TestSupport/FidelityTree.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::test {
namespace {

// The nanoseconds are not round, so a copy that keeps only seconds or microseconds (.123456000)
// gives a different description.
constexpr struct timespec kTime {978307200, 123456789};

struct Ran {
    int exitCode = -1;
    std::string output;
};

// Waits up to two minutes. Only standard output is kept, so a tool's complaints on standard error
// don't reach the caller.
Ran runIn(const std::string& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromLocal8Bit(folder.c_str()));
    process.start(program, arguments);
    process.waitForFinished(120000);
    Ran ran;
    // A program ended by a crash has no exit code of its own and counts as -1, which callers
    // testing for 0 take as failure.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    ran.output.assign(out.constData(), std::size_t(out.size()));
    return ran;
}

// O_EXCL makes an existing file an error, so a tree can't be built over an older one. The umask
// applies to `mode`.
std::optional<std::string> writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0)
        return "can't write " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

// Blocks of tool output (separated by blank lines) in byte order, since walks follow each
// disk's own listing order.
std::string sortedBlocks(const std::string& text)
{
    std::vector<std::string> blocks;
    std::istringstream in(text);
    std::string line;
    std::string block;
    while (std::getline(in, line)) {
        if (line.empty()) {
            // Several blank lines in a row add no empty block.
            if (!block.empty())
                blocks.push_back(block);
            block.clear();
        } else {
            block += line + "\n";
        }
    }
    // The last block may have no blank line after it.
    if (!block.empty())
        blocks.push_back(block);
    std::sort(blocks.begin(), blocks.end());
    std::string joined;
    for (const auto& each : blocks)
        joined += each + "\n";
    return joined;
}

// By sha256sum, fed on its standard input: a name that is not UTF-8 can't pass as an argument
// through QString.
std::string sha256Of(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "unreadable";
    QProcess process;
    // Runs in the child once Qt has set up its standard streams, so the file replaces the input
    // pipe. The duplicate on 0 survives the exec, while O_CLOEXEC closes the original.
    process.setChildProcessModifier([fd] { ::dup2(fd, 0); });
    process.start("sha256sum", {"-"});
    process.waitForFinished(120000);
    ::close(fd);
    // The digest is 64 hex digits, followed by a file name that is cut off here. Anything shorter
    // means that the tool failed.
    const QByteArray sum = process.readAllStandardOutput().left(64);
    return sum.size() == 64 ? sum.toStdString() : "unreadable";
}

// Appends the entry's line, then calls itself for what is in a folder, so a folder comes before
// its contents. The setuid file, for instance, starts "setuid f 4755" and has "size 12".
void describeEntry(const std::string& root, const std::string& relative, std::string& lines)
{
    const std::string path = relative == "." ? root : root + "/" + relative;
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        lines += relative + " unreadable\n";
        return;
    }
    std::ostringstream line;
    // A FIFO needs its own letter: as 'f' it would be opened for hashing, and that open blocks
    // until a writer comes.
    const char type = S_ISDIR(status.stx_mode) ? 'd' : S_ISLNK(status.stx_mode) ? 'l' : S_ISFIFO(status.stx_mode) ? 'p' : 'f';
    line << relative << " " << type << " " << std::oct << (status.stx_mode & 07777) << std::dec << " "
         << status.stx_uid << ":" << status.stx_gid << " " << status.stx_mtime.tv_sec << "." << status.stx_mtime.tv_nsec;
    if (type == 'f' || type == 'l')
        line << " size " << status.stx_size;
    if (type == 'l') {
        char target[4096];
        // readlink adds no terminating zero, so the length bounds the text; a failure (-1) gives
        // an empty target.
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        line << " -> " << std::string(target, std::size_t(std::max<ssize_t>(length, 0)));
    }
    if (type == 'f')
        line << " sha256 " << sha256Of(path);
    lines += line.str() + "\n";
    if (type != 'd')
        return;
    // Names are collected and the folder closed before descending, so deep trees don't hold a
    // descriptor per level.
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        describeEntry(root, relative == "." ? name : relative + "/" + name, lines);
}

} // namespace

// `root` must exist and hold none of these names yet. The tools are looked for before anything is
// created.
std::optional<std::string> makeFidelityTree(const std::string& root)
{
    for (const char* tool : {"setfacl", "getfacl"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return std::string(tool) + " is missing (install acl)";
    if (QStandardPaths::findExecutable("getfattr").isEmpty())
        return std::string("getfattr is missing (install attr)");

    std::string random(3 << 20, '\0');
    // The fixed seed gives the same bytes on every run.
    std::mt19937 generator(7);
    for (auto& byte : random)
        byte = static_cast<char>(generator());
    if (auto failed = writeFile(root + "/big", random))
        return failed;
    if (auto failed = writeFile(root + "/empty", {}))
        return failed;
    {
        const int fd = ::open((root + "/sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Writing at 32 MiB leaves a hole before the data, and extending to 64 MiB leaves one
        // after it.
        if (fd < 0 || ::pwrite(fd, "data", 4, 32 << 20) != 4 || ::ftruncate(fd, 64 << 20) != 0 || ::close(fd) != 0)
            return std::string("can't make the sparse file: ") + std::strerror(errno);
    }
    if (::symlink("nowhere/at all", (root + "/dangling").c_str()) != 0)
        return std::string("can't make the link: ") + std::strerror(errno);
    if (auto failed = writeFile(root + "/acl", "acl", 0640))
        return failed;
    const char comment[] = "a comment";
    // The size leaves out the terminating zero, so the value is 9 bytes.
    if (::setxattr((root + "/acl").c_str(), "user.xdg.comment", comment, sizeof comment - 1, 0) != 0)
        return std::string("no user attributes here: ") + std::strerror(errno);
    // The mask limits nobody's rwx to r-x in effect. It also takes the place of the group bits in
    // the mode, so the description shows 650 for this file, not 640.
    if (const Ran set = runIn(root, "setfacl", {"-m", "u:nobody:rwx,m::r-x", "acl"}); set.exitCode != 0)
        return "setfacl failed on the access ACL";
    if (auto failed = writeFile(root + "/caf\xe9", "not UTF-8"))
        return failed;
    if (::mkfifo((root + "/fifo").c_str(), 0620) != 0)
        return std::string("can't make the FIFO: ") + std::strerror(errno);
    if (auto failed = writeFile(root + "/setuid", "#!/bin/true\n", 0755))
        return failed;
    // Set after the content is written, because a write by an ordinary user clears the set-user-ID
    // bit.
    if (::chmod((root + "/setuid").c_str(), 04755) != 0)
        return std::string("can't set the set-user-ID bit: ") + std::strerror(errno);
    if (::mkdir((root + "/shared").c_str(), 0750) != 0)
        return std::string("can't make a folder: ") + std::strerror(errno);
    // Must come before the file below is created: a default ACL is inherited only at creation.
    if (const Ran set = runIn(root, "setfacl", {"-d", "-m", "u:nobody:r-x", "shared"}); set.exitCode != 0)
        return "setfacl failed on the default ACL";
    if (auto failed = writeFile(root + "/shared/under", "inherits"))
        return failed;
    if (::mkdir((root + "/readonly").c_str(), 0755) != 0)
        return std::string("can't make a folder: ") + std::strerror(errno);
    if (auto failed = writeFile(root + "/readonly/inside", "kept"))
        return failed;

    // Times wait until every entry exists, since creating an entry changes its folder's
    // modification time. AT_SYMLINK_NOFOLLOW stamps the dangling link itself; following it would
    // fail.
    const struct timespec times[2] = {kTime, kTime};
    for (const char* name : {"big", "empty", "sparse", "dangling", "acl", "caf\xe9", "fifo", "setuid", "shared/under",
                             "readonly/inside", "shared"})
        if (::utimensat(AT_FDCWD, (root + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return std::string("can't set the times of ") + name + ": " + std::strerror(errno);
    // Only now, as an ordinary user can't create "inside" in a folder without write permission.
    // The owner can still set its times afterwards.
    if (::chmod((root + "/readonly").c_str(), 0555) != 0)
        return std::string("can't make the folder read-only: ") + std::strerror(errno);
    for (const std::string& folder : {root + "/readonly", root})
        if (::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return std::string("can't set the times of a folder: ") + std::strerror(errno);
    return std::nullopt;
}

std::string describeTree(const std::string& root)
{
    std::string lines;
    describeEntry(root, ".", lines);
    // Running in `root` on "." keeps paths relative, so trees in different places can give equal
    // text. Owners are numeric and links aren't followed.
    lines += "ACLs:\n" + sortedBlocks(runIn(root, "getfacl", {"-R", "-P", "-n", "."}).output);
    // Hex keeps any value printable: "a comment" reads 0x6120636f6d6d656e74. Attributes outside
    // `user.` are not compared.
    lines += "attributes:\n"
             + sortedBlocks(runIn(root, "getfattr", {"-R", "-P", "-d", "-m", "^user\\.", "-e", "hex", "."}).output);
    return lines;
}

// Holes take no blocks, so a sparse file gives far less than its size. A link is measured itself,
// and -1 means nothing could be read at the path.
std::int64_t allocatedBytes(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return -1;
    // st_blocks counts units of 512 bytes whatever the disk's block size: 8 blocks are 4096 bytes.
    return std::int64_t(status.st_blocks) * 512;
}

// No value means that the file couldn't be opened or the file system refused the request; an empty
// file gives a count of 0 instead.
std::optional<Extents> extentsOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr unsigned kMost = 256;
    // The extents follow the header in the same memory, and the vector's zeros clear the reserved
    // fields.
    std::vector<char> room(sizeof(fiemap) + kMost * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Flushes the file first, so that data still waiting in memory has its place on the disk.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kMost;
    const int result = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (result != 0)
        return std::nullopt;
    Extents extents;
    // The kernel fills in at most kMost extents, so a more fragmented file counts as 256.
    extents.count = int(map->fm_mapped_extents);
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)
            ++extents.shared;
    return extents;
}

} // namespace vf::test
