/*
 * Finds the first provider that contains a URL and passes placeholder checks and invalidation on
 * to it; a URL without a provider is no placeholder, and invalidating it does nothing.
 */
#include "Model/CopyProviders.h"

namespace vf {

CopyProviders::CopyProviders()
    : m_containerCopies(std::make_shared<ContainerCopyStore>())
{
}

// A null store is replaced by a new one, so neither constructor leaves m_containerCopies null.
CopyProviders::CopyProviders(std::vector<std::shared_ptr<CopyProvider>> providers,
                             std::shared_ptr<const ContainerCopyStore> containerCopies)
    : m_providers(std::move(providers))
    , m_containerCopies(containerCopies ? std::move(containerCopies) : std::make_shared<ContainerCopyStore>())
{
}

const CopyProviders& CopyProviders::live()
{
    static const CopyProviders providers;
    return providers;
}

std::shared_ptr<CopyProvider> CopyProviders::provider(const URL& url) const
{
    // Order decides when several providers contain the URL.
    for (const auto& candidate : m_providers) {
        if (candidate->contains(url))
            return candidate;
    }
    return nullptr;
}

bool CopyProviders::isPlaceholder(const URL& url) const
{
    const auto holder = provider(url);
    return holder && holder->isPlaceholder(url);
}

// Taken by value: the coroutine's frame must own its arguments across the co_await.
QCoro::Task<void> CopyProviders::invalidate(CopyProviders copies, URL folder)
{
    if (const auto holder = copies.provider(folder))
        co_await holder->invalidate(folder);
}

} // namespace vf
