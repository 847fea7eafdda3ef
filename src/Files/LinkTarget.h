#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vf::LinkTarget {

// The target of the link `name` in the open `folder` (AT_FDCWD for a path; an O_PATH descriptor
// of the link itself with an empty name); none when it can't be read.
std::optional<std::string> read(int folder, const std::string& name);

// A link's target resolved inside `root` from the link's folder components, following links met
// on the way; none when it leaves the root (absolute, ".." above it, more than 31 hops or past
// the budget of components).
std::optional<std::vector<std::string>> resolveInside(const std::string& target, std::vector<std::string> from,
                                                      const std::string& root, int hops, int& budget);

} // namespace vf::LinkTarget
