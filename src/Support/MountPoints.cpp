/*
 * Reads the kernel's mount table to tell which paths are mount points and whether a path lies on a
 * local file system. mountTable() fetches the text and the two parsers turn it into a set of
 * points or a map from point to type. recent() and isLocal() each keep their own parsed result for
 * a second, under one shared mutex. The table is read with that mutex released, so threads that
 * find a stale cache together may each read it, and the last to store wins.
 */
#include "Support/MountPoints.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vf::MountPoints {

namespace {

std::atomic<std::size_t> g_reads{0};

struct Kept {
    std::set<std::string> points;
    // Taken before the table is read, so the age of the entry includes the time the read took.
    std::chrono::steady_clock::time_point read;
};
std::mutex g_mutex;
std::optional<Kept> g_kept;

struct KeptTypes {
    std::map<std::string, std::string> types;
    std::chrono::steady_clock::time_point read;
};
std::optional<KeptTypes> g_keptTypes;

std::string mountTable()
{
    // Counted before the open, so failed attempts count too.
    g_reads.fetch_add(1, std::memory_order_relaxed);
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[16384];
    // The kernel may hand the table out in pieces, so reading goes on until it returns nothing; a
    // read interrupted by a signal is tried again.
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The root's file system, for when the table does not list "/" (a chroot): only types known to
// be remote, FUSE or kernel interfaces count as not local.
bool rootIsLocal()
{
    struct statfs info {};
    if (::statfs("/", &info) != 0)
        return false;
    // A list of exclusions, the reverse of isLocalType(): an unknown type counts as local here,
    // but as not local when its name comes from the table.
    static constexpr unsigned long notLocal[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x01021997,  // 9P
        0x00C36400,  // Ceph
        0x5346414F,  // AFS
        0x9FA0,      // proc
        0x62656572,  // sysfs
    };
    const auto magic = static_cast<unsigned long>(info.f_type);
    return std::find(std::begin(notLocal), std::end(notLocal), magic) == std::end(notLocal);
}

bool isOctal(char c) noexcept
{
    return c >= '0' && c <= '7';
}

} // namespace

namespace {

template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        // A last line without a newline is still visited, up to the end of the text.
        auto lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        visit(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
    }
}

} // namespace

std::string decodeEscapes(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "\134" gives 1 * 64 + 3 * 8 + 4 = 92, a backslash. Decoded output is not scanned again,
        // so "\134040" becomes the four characters "\040" and not a space. A value above 255, such
        // as "\777" (511), stays as written.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::set<std::string> parseMountInfo(std::string_view text)
{
    // Each line: id parent major:minor root mountpoint options ... ; fields split by single spaces.
    std::set<std::string> points;
    forEachLine(text, [&points](std::string_view line) {
        std::size_t fieldStart = 0;
        // Steps over four spaces to reach the fifth field: in "36 35 98:0 / /mnt rw" the start
        // moves through 3, 6 and 11 to 13, where "/mnt" begins. A line with too few fields leaves
        // npos and is skipped.
        for (int field = 0; field < 4 && fieldStart != std::string_view::npos; ++field) {
            fieldStart = line.find(' ', fieldStart);
            if (fieldStart != std::string_view::npos)
                ++fieldStart;
        }
        if (fieldStart == std::string_view::npos || fieldStart >= line.size())
            return;
        auto fieldEnd = line.find(' ', fieldStart);
        if (fieldEnd == std::string_view::npos)
            fieldEnd = line.size();
        const auto point = line.substr(fieldStart, fieldEnd - fieldStart);
        if (!point.empty())
            points.insert(decodeEscapes(point));
    });
    return points;
}

std::set<std::string> current()
{
    return parseMountInfo(mountTable());
}

std::map<std::string, std::string> currentTypes()
{
    return parseMountTypes(mountTable());
}

std::map<std::string, std::string> parseMountTypes(std::string_view text)
{
    // Each line: id parent major:minor root mountpoint options [optional fields] - type source ...
    std::map<std::string, std::string> types;
    forEachLine(text, [&types](std::string_view line) {
        std::vector<std::string_view> fields;
        for (std::size_t start = 0; start <= line.size();) {
            auto end = line.find(' ', start);
            if (end == std::string_view::npos)
                end = line.size();
            fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // The number of optional fields varies, so the type is found from the lone "-" and not at
        // a fixed index. In "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the dash is field
        // 7 and the type field 8. Six fixed fields come before it, hence the test for an index
        // below 6.
        const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 5 || separator == fields.end() || separator - fields.begin() < 6
            || separator + 1 == fields.end())
            return;
        // Overwrites an earlier entry for the same point; a plain insert would keep the mount that
        // is hidden underneath.
        types.insert_or_assign(decodeEscapes(fields[4]), std::string(*(separator + 1)));
    });
    return types;
}

bool isLocalType(std::string_view type)
{
    // Names are compared whole, so "fuseblk" is local while "fuse" and "fuse.sshfs" are not. A
    // type missing from the list counts as not local.
    static constexpr std::string_view local[] = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2", "bcachefs", "zfs",
        "tmpfs", "ramfs", "overlay", "squashfs", "erofs", "iso9660", "udf", "vfat", "msdos", "exfat",
        "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus", "ufs", "minix",
    };
    return std::find(std::begin(local), std::end(local), type) != std::end(local);
}

std::optional<std::string> typeAt(std::string_view path, const std::map<std::string, std::string>& types)
{
    const std::string* type = nullptr;
    std::size_t longest = 0;
    for (const auto& [point, kind] : types) {
        // The character after the prefix must be a slash, so "/mnt/usb" does not hold "/mnt/usb2".
        // The root needs its own case because its slash is already part of the prefix: in "/home"
        // the next character is "h".
        const bool holds = point == "/"
            || (path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/'));
        if (holds && point.size() >= longest) {
            longest = point.size();
            type = &kind;
        }
    }
    if (!type)
        return std::nullopt;
    return *type;
}

bool isLocal(std::string_view path)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(g_mutex);
    if (!g_keptTypes || now - g_keptTypes->read >= std::chrono::seconds(1)) {
        lock.unlock();
        auto types = parseMountTypes(mountTable());
        lock.lock();
        g_keptTypes = KeptTypes {std::move(types), now};
    }
    // An empty table means the read failed or gave no usable line, so the answer is no, without
    // asking about the root.
    if (g_keptTypes->types.empty())
        return false;
    if (const auto type = typeAt(path, g_keptTypes->types))
        return isLocalType(*type);
    // Released first because statfs may wait on the file system, and other callers should not wait
    // with it.
    lock.unlock();
    return rootIsLocal();
}

std::set<std::string> recent()
{
    const auto now = std::chrono::steady_clock::now();
    {
        // The inner scope ends the lock before current() reads the table.
        std::lock_guard lock(g_mutex);
        if (g_kept && now - g_kept->read < std::chrono::seconds(1))
            return g_kept->points;
    }
    auto points = current();
    std::lock_guard lock(g_mutex);
    // The set is copied into the cache, since the caller gets it as well.
    g_kept = Kept{points, now};
    return points;
}

std::size_t tableReads() noexcept
{
    return g_reads.load(std::memory_order_relaxed);
}

} // namespace vf::MountPoints
