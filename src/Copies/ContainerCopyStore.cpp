#include "Copies/ContainerCopyStore.h"

namespace vf {

std::optional<QString> ContainerCopyStore::engineFolder(const URL&) const
{
    return std::nullopt;
}

bool ContainerCopyStore::isContainerTop(const URL&) const
{
    return false;
}

bool ContainerCopyStore::isStack(const URL&) const
{
    return false;
}

std::optional<ContainerCopyStore::Copy> ContainerCopyStore::copy(const URL&) const
{
    return std::nullopt;
}

std::optional<URL> ContainerCopyStore::root() const
{
    return std::nullopt;
}

} // namespace vf
