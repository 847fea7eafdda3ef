#pragma once

#include <sys/resource.h>

#include <functional>
#include <optional>

// The process's open-files limit, raised at start so that windows with many watched and read
// folders do not run out of descriptors.
namespace vf::OpenFilesLimit {

// The highest soft limit asked for.
inline constexpr rlim_t ceiling = 8192;

// The soft limit to set for the given limits: the smaller of the hard limit and the ceiling
// (an unlimited hard limit gives the ceiling); none when the soft limit is already there or
// above (it is never lowered).
std::optional<rlim_t> raisedSoftLimit(rlim_t soft, rlim_t hard);

using Get = std::function<int(rlimit*)>;
using Set = std::function<int(const rlimit*)>;
// Raises the soft limit as above, the hard limit unchanged. Either call failing leaves the limit
// as it was, silently. The defaults are the system's getrlimit/setrlimit of RLIMIT_NOFILE.
void raise(const Get& get = {}, const Set& set = {});

} // namespace vf::OpenFilesLimit
