#pragma once

#include "Archives/Archiver.h"

#include <functional>
#include <span>

#include <sys/types.h>

namespace vf::ArchiveWriter {

// Reads up to the span's size; 0 at the end of the stream.
using Read = std::function<std::size_t(std::span<char>)>;
using SpaceReader = std::function<std::optional<Archiver::Space>(int folder)>;

// Turns a "SAU1" unpack stream into items below `root`: relative to open folders, one component
// at a time, never following a link, never replacing anything (taken names get numbers), and
// stopping before the disk's reserve is reached. True when the stream's end was reached; false
// when it ended early. Throws Archiver::Failure, Cancelled or what `read` throws; what was written
// stays for the caller to remove.
bool write(int root, mode_t permissions, Archiver::Control& control, const Read& read,
           const SpaceReader& space = Archiver::space);

} // namespace vf::ArchiveWriter
