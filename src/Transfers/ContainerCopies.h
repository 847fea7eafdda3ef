#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <map>
#include <string>

namespace vf::ContainerCopies {

// The private attributes that mark an entry of a read-only container or server copy.
inline constexpr const char* kPrivateAttributes[] = {"user.dev.vellfiles.container", "user.dev.vellfiles.engine",
                                                     "user.dev.vellfiles.modified"};

// Makes what a copy out of a read-only copy created an ordinary item: removes the private
// attributes from every entry of `owned` at or below `root` that still has its recorded identity,
// in path order, each opened pinned against path swaps. An attribute that is absent, or a file
// system without attributes, counts as removed; any other failure throws a PosixError.
void finishCopyingOut(const URL& root, const std::map<std::string, FileIdentity>& owned);

} // namespace vf::ContainerCopies
