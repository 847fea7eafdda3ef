#pragma once

#include "Platform/FileDescriptor.h"

#include <string>

namespace vf {

// Opens `relative` below the folder `folder` with `flags` (close-on-exec and no-follow are
// added), never following a symbolic link on the way or at its end and never leaving the folder:
// openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or openBeneathByComponents where the
// kernel lacks it. An invalid descriptor, with errno set, when refused or failed.
FileDescriptor openBeneath(int folder, const std::string& relative, int flags);
// One component at a time, refusing links, empty components, "." and "..".
FileDescriptor openBeneathByComponents(int folder, const std::string& relative, int flags);

} // namespace vf
