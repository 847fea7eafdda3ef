#include "Copies/CopyProviders.h"

#include <algorithm>

namespace vf {

CopyProviders::CopyProviders()
    : m_containerCopies(std::make_shared<ContainerCopyStore>())
{
}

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

std::optional<std::string> CopyProviders::clipboardPath(const URL& url) const
{
    if (const auto holder = provider(url))
        return holder->clipboardPath(url);
    if (!url.isFileURL())
        return std::nullopt;
    return url.path();
}

std::vector<URL> CopyProviders::stageForClipboard(const std::vector<URL>& items) const
{
    std::vector<URL> staged;
    staged.reserve(items.size());
    for (const URL& item : items) {
        if (const auto holder = provider(item)) {
            if (auto copy = holder->stageForClipboard(item))
                staged.push_back(std::move(*copy));
        } else {
            staged.push_back(item);
        }
    }
    return staged;
}

QCoro::Task<void> CopyProviders::invalidate(CopyProviders copies, URL folder)
{
    if (const auto holder = copies.provider(folder))
        co_await holder->invalidate(folder);
}

namespace {

// The items grouped by the provider holding them, providers in order of their first item.
std::vector<std::pair<std::shared_ptr<CopyProvider>, std::vector<URL>>> byProvider(const CopyProviders& copies,
                                                                                  std::vector<URL> items)
{
    std::vector<std::pair<std::shared_ptr<CopyProvider>, std::vector<URL>>> groups;
    for (URL& item : items) {
        auto holder = copies.provider(item);
        if (!holder || !holder->isPlaceholder(item))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == holder; });
        if (group == groups.end())
            groups.emplace_back(std::move(holder), std::vector<URL>{std::move(item)});
        else
            group->second.push_back(std::move(item));
    }
    return groups;
}

} // namespace

QCoro::Task<void> CopyProviders::fetch(CopyProviders copies, std::vector<URL> items)
{
    auto groups = byProvider(copies, std::move(items));
    for (auto& [holder, urls] : groups)
        co_await holder->fetch(std::move(urls));
}

QCoro::Task<bool> CopyProviders::reveal(CopyProviders copies, URL url)
{
    const auto holder = copies.provider(url);
    if (!holder)
        co_return true;
    co_return co_await holder->reveal(std::move(url));
}

QCoro::Task<void> CopyProviders::fetchSelection(CopyProviders copies, std::vector<URL> items, std::int64_t limit)
{
    auto groups = byProvider(copies, std::move(items));
    for (auto& [holder, urls] : groups) {
        try {
            co_await holder->fetchSelection(std::move(urls), limit);
        } catch (...) {
            // A prefetch reports nothing.
        }
    }
}

QString CopyProviders::message(const Error& error, const URL& item) const
{
    if (const auto holder = provider(item))
        return holder->message(error, item);
    return error.message();
}

} // namespace vf
