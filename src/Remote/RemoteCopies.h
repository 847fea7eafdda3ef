#pragma once

#include "Platform/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Paths inside a server's local copy: the copy's top folder stands for the server's "/".
namespace vf::RemoteCopies {

// The components of a server path: empty ones and "." dropped, ".." takes the last one back
// (nothing above the top), so the result never climbs out of the copy.
std::vector<std::string> components(std::string_view remotePath);

// The URL in the copy under `top` of a server path; a leading "/" is optional.
URL url(std::string_view remotePath, const URL& top);

// The server path of a URL of the copy under `top` ("/" for the top itself); none outside it.
std::optional<std::string> remotePath(const URL& url, const URL& top);

} // namespace vf::RemoteCopies
