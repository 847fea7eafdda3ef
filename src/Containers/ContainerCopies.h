#pragma once

#include "Platform/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules that tie a local copy tree to the file system it mirrors (a container's, or a
// server's): which names may become local items, how a path inside is normalized and mapped to a
// copy URL and back, and how a link's target is kept inside the copy. Names are bytes; nothing
// here touches the disk, and everything may run on any thread.
namespace vf::ContainerCopies {

// Not empty, not "." or "..", no "/" and no NUL, fewer than 256 bytes.
bool isSafeName(std::string_view name);
// A safe name without a leading "." and of at most 128 bytes: names of container folders.
bool isContainerName(std::string_view name);

// The components of a path resolved against `base` (ignored for an absolute path): empty pieces
// and "." dropped, ".." takes the last component back and never climbs above the root.
std::vector<std::string> normalized(std::string_view path, const std::vector<std::string>& base = {});

// The copy URL of a path inside: `top` followed by the normalized components.
URL url(std::string_view containerPath, const URL& top);
// The path inside of a copy URL ("/" for the top itself); none when the URL is not at or below `top`.
std::optional<std::string> containerPath(const URL& url, const URL& top);

// The relative target to give, inside the copy, to a link at `linkPath` whose target is `target`:
// resolved as inside (never above the root) and written relative to the link's folder, so it
// never leads out of the copy. None for an empty target, one holding NUL or over 4096 bytes.
std::optional<std::string> copyLinkTarget(std::string_view target, std::string_view linkPath);

} // namespace vf::ContainerCopies
