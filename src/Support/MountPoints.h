#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vf::MountPoints {

// The mount points of all mounted file systems, read now from the kernel's mount table (which
// never waits on a file system, so a hung network mount cannot block it). Empty on failure.
std::set<std::string> current();
// The same, from a cache younger than one second when there is one.
std::set<std::string> recent();

// The mount points of a /proc/<pid>/mountinfo text, with the table's octal escapes decoded.
std::set<std::string> parseMountInfo(std::string_view text);
// "\040" → space, "\011" → tab, "\012" → newline, "\134" → backslash (any three octal digits).
std::string decodeEscapes(std::string_view field);

// The file system type of each mount point, read now from the kernel's mount table. Empty on
// failure.
std::map<std::string, std::string> currentTypes();
// The file system type of each mount point of a /proc/<pid>/mountinfo text; where mounts are
// stacked on one point, the last (the one seen) wins.
std::map<std::string, std::string> parseMountTypes(std::string_view text);
// Whether reading files of this type costs nothing beyond a local disk or memory: false for
// network and FUSE file systems, and for kernel interfaces (proc, sysfs) whose reads may block
// or have effects.
bool isLocalType(std::string_view type);
// The type of the file system holding the path: that of the longest mount point above it, by
// whole components. None when no entry holds it, as in a chroot whose root is not itself a
// mount point (the table lists no mount outside the root).
std::optional<std::string> typeAt(std::string_view path, const std::map<std::string, std::string>& types);
// Whether the path lies on a local file system, from the mount table (cached for a second); a
// path no entry holds is on the root's file system, asked of the kernel. False when the table
// cannot be read.
bool isLocal(std::string_view path);

// How many times the table was read (for tests and diagnostics).
std::size_t tableReads() noexcept;

} // namespace vf::MountPoints
