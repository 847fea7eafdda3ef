#pragma once

#include "Platform/URL.h"

#include <optional>
#include <string>
#include <string_view>

// Paths inside a server's local copy: the copy's top folder stands for the server's "/".
namespace vf::RemoteCopies {

// The server path of a URL of the copy under `top` ("/" for the top itself); none outside it.
inline std::optional<std::string> remotePath(const URL& url, const URL& top)
{
    if (!url.isFileURL() || !top.isFileURL())
        return std::nullopt;
    const std::string path = url.lexicallyStandardized().path();
    const std::string base = top.lexicallyStandardized().path();
    if (path == base)
        return std::string("/");
    const std::string prefix = base == "/" ? base : base + "/";
    if (!path.starts_with(prefix))
        return std::nullopt;
    return "/" + path.substr(prefix.size());
}

// The URL in the copy under `top` of a server path; the path is taken as absolute there.
inline URL url(std::string_view remotePath, const URL& top)
{
    URL result = URL::fileURL(top.lexicallyStandardized().path(), true);
    std::size_t start = 0;
    while (start < remotePath.size()) {
        std::size_t end = remotePath.find('/', start);
        if (end == std::string_view::npos)
            end = remotePath.size();
        // "." names the folder itself; ".." is refused by the callers before.
        if (end > start && remotePath.substr(start, end - start) != ".")
            result = result.appendingPathComponent(remotePath.substr(start, end - start), true);
        start = end + 1;
    }
    return result;
}

} // namespace vf::RemoteCopies
