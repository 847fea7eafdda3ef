#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <map>
#include <string>

namespace vf::ContainerCopies {

// The private attributes that mark an entry of a read-only container or server copy, the mark
// of a file fetched from a server among them.
inline constexpr const char* kPrivateAttributes[] = {"user.dev.vellfiles.container", "user.dev.vellfiles.engine",
                                                     "user.dev.vellfiles.modified", "user.com.apple.quarantine"};

// Makes what a copy out of a read-only copy created an ordinary item: every entry of `owned` at
// or below `root` that still has its recorded identity, in path order, each opened pinned against
// path swaps, loses the private attributes and takes the mode a new item of the user gets (0666,
// or 0777 for a folder or an item its owner could run, less the umask) in place of the copy's
// read-only one. An attribute that is absent, or a file system without attributes, counts as
// removed; any other failure throws a PosixError. A link copied at the root, or one whose target
// leads outside `root` (absolute, above it, or through links that do), is removed.
void finishCopyingOut(const URL& root, const std::map<std::string, FileIdentity>& owned);

} // namespace vf::ContainerCopies
