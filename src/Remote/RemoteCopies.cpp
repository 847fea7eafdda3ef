#include "Remote/RemoteCopies.h"

namespace vf::RemoteCopies {

std::vector<std::string> components(std::string_view remotePath)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= remotePath.size()) {
        std::size_t end = remotePath.find('/', start);
        if (end == std::string_view::npos)
            end = remotePath.size();
        const std::string_view part = remotePath.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

URL url(std::string_view remotePath, const URL& top)
{
    URL result = top;
    for (const std::string& part : components(remotePath))
        result = result.appendingPathComponent(part, false);
    return result;
}

std::optional<std::string> remotePath(const URL& url, const URL& top)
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

} // namespace vf::RemoteCopies
