#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vf::DiskOfPath {

// The disk key of a path, so that reads can be grouped per disk: the removable volume holding it,
// else the longest mount point (other than "/") containing it, else a cloud provider's folder,
// else "/". Uses the process's home folder and the recent mount points.
std::string of(std::string_view path);
// The same with the home folder and mount points given (a home not starting with "/" is replaced
// by the process's home folder).
std::string of(std::string_view path, std::string_view home, const std::set<std::string>& mounts = {});

// "<root><name>" for a path on a removable volume mounted under one of the removable roots.
std::optional<std::string> volume(std::string_view path);
// Where removable volumes are mounted for this user: "/media/<user>/" and "/run/media/<user>/".
const std::vector<std::string>& removableRoots();

} // namespace vf::DiskOfPath
