#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace vf {

// Recognises a file-system item again after other processes may have moved, replaced or deleted
// it: its disk, inode number and birth time. Linux file systems hand a freed inode number to the
// next new item at once, so the birth time is what tells the two apart. Where the file system
// keeps no birth time (statx without STATX_BTIME) both birth fields are zero.
struct FileIdentity {
    std::uint64_t device = 0;   // dev_t is 64 bits on Linux
    std::uint64_t inode = 0;
    std::int64_t birthSeconds = 0;
    std::int64_t birthNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

    bool hasBirthTime() const noexcept { return birthSeconds != 0 || birthNanoseconds != 0; }

    static FileIdentity from(const struct statx& status) noexcept;
    // The item at the path, a final symbolic link not followed; nothing when it cannot be read.
    static std::optional<FileIdentity> read(const std::string& path);

    // The text form kept by the operation history: the volume's UUID (or, without one, the
    // decimal device number), "/", the inode number and, where there is a birth time, "/" and
    // the birth time as seconds "." nine digits of nanoseconds. The birth time is part of the
    // key because an inode number alone names the next file created after a deletion.
    std::string historyKey(const std::optional<std::string>& volumeID) const;
    // Volume UUIDs by device number, for keys made in a batch: each disk is looked up once.
    using Volumes = std::map<std::uint64_t, std::optional<std::string>>;
    // The key of this identity, given only while the item at the path is still this identity.
    std::optional<std::string> historyKeyAt(const std::string& path) const;
    // The same, taking the volume from `volumes` when known there and adding it when not.
    std::optional<std::string> historyKeyAt(const std::string& path, Volumes& volumes) const;
    // The key of whatever item is at the path now.
    static std::optional<std::string> currentHistoryKey(const std::string& path);
    // True when the item at the path now has exactly that key.
    static bool matchesHistory(const std::string& key, const std::string& path);

    // The UUID of the volume holding the item at the path, as udev names it in
    // /dev/disk/by-uuid; nothing for volumes without one (tmpfs, overlay, btrfs subvolumes, ...).
    static std::optional<std::string> volumeUUID(const std::string& path);
    // The same, looking in the given folder of UUID links.
    static std::optional<std::string> volumeUUID(const std::string& path, const std::string& uuidFolder);
};

} // namespace vf
