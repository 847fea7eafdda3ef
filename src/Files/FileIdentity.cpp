/*
 * Turns statx results into comparable item identities and those identities into text keys that
 * outlive a device number change when the volume has a UUID. Reads go through FileStatus into
 * from(); key making then combines the identity with the volume found by matching block device
 * numbers against a folder of links. The only state carried between calls is the caller's Volumes
 * map.
 */
#include "Files/FileIdentity.h"

#include "Files/FileStatus.h"

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>

namespace vf {

namespace {
constexpr char kUUIDFolder[] = "/dev/disk/by-uuid";
}

FileIdentity FileIdentity::from(const struct statx& status) noexcept
{
    FileIdentity identity;
    identity.device = FileStatus::device(status);
    identity.inode = status.stx_ino;
    // Without the mask bit both birth fields stay zero, so equality then rests on device and inode
    // alone.
    if (status.stx_mask & STATX_BTIME) {
        identity.birthSeconds = status.stx_btime.tv_sec;
        identity.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

std::optional<FileIdentity> FileIdentity::read(const std::string& path)
{
    const auto status = FileStatus::ofPath(path);
    if (!status)
        return std::nullopt;
    return from(*status);
}

// With no volume ID, device 2050, inode 42 and a birth time of 12 s and 5 ns give
// "2050/42/12.000000005". Stored keys are compared as whole strings, so changing this format stops
// older ones from matching.
std::string FileIdentity::historyKey(const std::optional<std::string>& volumeID) const
{
    std::string key = volumeID ? *volumeID : std::to_string(device);
    key += '/';
    key += std::to_string(inode);
    if (hasBirthTime()) {
        char birth[48];
        std::snprintf(birth, sizeof birth, "/%lld.%09lld", static_cast<long long>(birthSeconds),
                      static_cast<long long>(birthNanoseconds));
        key += birth;
    }
    return key;
}

std::optional<std::string> FileIdentity::historyKeyAt(const std::string& path) const
{
    Volumes volumes;
    return historyKeyAt(path, volumes);
}

std::optional<std::string> FileIdentity::historyKeyAt(const std::string& path, Volumes& volumes) const
{
    // An unreadable path yields an empty optional, which also differs from this identity and ends
    // here.
    if (read(path) != *this)
        return std::nullopt;
    // A volume known to have no UUID is stored as an empty value, so it is not looked up again
    // either.
    if (const auto known = volumes.find(device); known != volumes.end())
        return historyKey(known->second);
    const auto volume = volumeUUID(path);
    // The item may have been replaced while the volume was asked; only a confirmed answer is kept.
    if (read(path) != *this)
        return std::nullopt;
    volumes.emplace(device, volume);
    return historyKey(volume);
}

std::optional<std::string> FileIdentity::currentHistoryKey(const std::string& path)
{
    const auto identity = read(path);
    if (!identity)
        return std::nullopt;
    return identity->historyKey(volumeUUID(path));
}

bool FileIdentity::matchesHistory(const std::string& key, const std::string& path)
{
    const auto current = currentHistoryKey(path);
    return current && *current == key;
}

std::optional<std::string> FileIdentity::volumeUUID(const std::string& path)
{
    return volumeUUID(path, kUUIDFolder);
}

std::optional<std::string> FileIdentity::volumeUUID(const std::string& path, const std::string& uuidFolder)
{
    const auto item = FileStatus::ofPath(path);
    if (!item)
        return std::nullopt;
    const std::uint64_t device = FileStatus::device(*item);
    DIR* folder = ::opendir(uuidFolder.c_str());
    if (!folder)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The links point at the volumes' block devices.
        struct stat target {};
        // Flag 0 follows the link, so st_rdev is the number of the block device itself, comparable
        // with the item's device. A dangling link fails here and is skipped.
        if (::fstatat(::dirfd(folder), entry->d_name, &target, 0) == 0 && S_ISBLK(target.st_mode)
            && static_cast<std::uint64_t>(target.st_rdev) == device) {
            found = name;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace vf
