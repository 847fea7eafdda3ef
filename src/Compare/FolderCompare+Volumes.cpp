#include "Compare/FolderCompare.h"

#include "Platform/FileDescriptor.h"
#include "Support/MountPoints.h"
#include "Support/RealPath.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What the comparison asks of the volumes under the two folders.
namespace vf::FolderCompare {

namespace {

constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kFuseMagic = 0x65735546;

// A small system file (udev record, uevent, mount table) read whole; none when it can't be.
std::optional<std::string> systemFile(const std::string& path)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The value of a "KEY=value" line.
std::optional<std::string> lineValue(const std::string& text, std::string_view key)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// A FUSE driver of a FAT disk. Those on a block device (exfat-fuse, fusefat: "fuseblk") give
// the device's numbers as the folder's device: its kind comes from udev's record of it, else
// from its boot sector. Others are told by the type their mount carries.
bool onFATFuse(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    if (::major(st.st_dev) != 0) {
        const std::string id = std::to_string(::major(st.st_dev)) + ':' + std::to_string(::minor(st.st_dev));
        if (const auto record = systemFile("/run/udev/data/b" + id))
            if (const auto type = lineValue(*record, "E:ID_FS_TYPE"))
                return *type == "vfat" || *type == "exfat";
        const auto event = systemFile("/sys/dev/block/" + id + "/uevent");
        const auto name = event ? lineValue(*event, "DEVNAME") : std::nullopt;
        if (!name || name->find("..") != std::string::npos)
            return false;
        const FileDescriptor device(::open(("/dev/" + *name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        char sector[512] {};
        if (!device || ::pread(device.get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector))
            return false;
        return std::memcmp(sector + 3, "EXFAT   ", 8) == 0 || std::memcmp(sector + 54, "FAT1", 4) == 0
               || std::memcmp(sector + 82, "FAT32   ", 8) == 0;
    }
    const auto table = systemFile("/proc/self/mountinfo");
    if (!table)
        return false;
    const auto type = MountPoints::typeAt(RealPath::of(folder), MountPoints::parseMountTypes(*table));
    return type && (type->ends_with(".fusefat") || type->ends_with(".exfat") || type->ends_with(".exfat-fuse"));
}

} // namespace

bool isFATLike(const std::string& folder)
{
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0)
        return false;
    const auto type = static_cast<long>(info.f_type);
    if (type == MSDOS_SUPER_MAGIC || type == kExfatMagic)
        return true;
    return type == kFuseMagic && onFATFuse(folder);
}

bool isCaseSensitive(const std::string& folder)
{
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0)
        return false;
    const auto type = static_cast<long>(info.f_type);
    if (type == MSDOS_SUPER_MAGIC || type == kExfatMagic || type == kCifsMagic || type == kSmb2Magic)
        return false;
    if (type == kFuseMagic && onFATFuse(folder))
        return false;
    // A folder with the casefold flag (ext4, f2fs) looks names up without regard to case.
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return !(fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL));
}

} // namespace vf::FolderCompare
