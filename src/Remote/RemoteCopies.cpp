/*
 * Maps server paths to URLs in a local copy and back by passing each call to ContainerCopies, so
 * both follow the same path rules.
 */
#include "Remote/RemoteCopies.h"

#include "Containers/ContainerCopies.h"

namespace vf::RemoteCopies {

std::vector<std::string> components(std::string_view remotePath)
{
    return ContainerCopies::normalized(remotePath);
}

URL url(std::string_view remotePath, const URL& top)
{
    return ContainerCopies::url(remotePath, top);
}

std::optional<std::string> remotePath(const URL& url, const URL& top)
{
    return ContainerCopies::containerPath(url, top);
}

} // namespace vf::RemoteCopies
