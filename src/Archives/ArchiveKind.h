#pragma once

#include <optional>
#include <string_view>

namespace vf {

// The archive families the archive reader lists: zip containers, and everything read as a tar
// stream (compressed tars, 7z, rar, cpio, disk images, cabinets).
enum class ArchiveKind { zip, tar };

// The family a file name says; reads nothing from disk.
std::optional<ArchiveKind> archiveKind(std::string_view fileName);

} // namespace vf
