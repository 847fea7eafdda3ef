#pragma once

#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProvider.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The program's read-only copy providers, passed by value to every folder read.
class CopyProviders {
public:
    CopyProviders();
    CopyProviders(std::vector<std::shared_ptr<CopyProvider>> providers,
                  std::shared_ptr<const ContainerCopyStore> containerCopies);

    // The process-wide set, made on first use. No server or container copies exist yet, so it
    // holds no provider.
    static const CopyProviders& live();

    const std::vector<std::shared_ptr<CopyProvider>>& providers() const noexcept { return m_providers; }
    const ContainerCopyStore& containerCopies() const noexcept { return *m_containerCopies; }

    // The first provider whose copy tree holds the URL; no disk access.
    std::shared_ptr<CopyProvider> provider(const URL& url) const;
    bool contains(const URL& url) const { return provider(url) != nullptr; }
    bool isPlaceholder(const URL& url) const;
    // Tells the provider holding the folder to list it again on the next read; nothing for a
    // folder no provider holds.
    static QCoro::Task<void> invalidate(CopyProviders copies, URL folder);
    // Fetches the placeholders among the items, each through the provider holding it, in order.
    static QCoro::Task<void> fetch(CopyProviders copies, std::vector<URL> items);
    // Whether the provider holding the item could bring it into its copy; true for an item no
    // provider holds.
    static QCoro::Task<bool> reveal(CopyProviders copies, URL url);
    // Prefetches a selection's placeholders up to `limit` bytes; never fails.
    static QCoro::Task<void> fetchSelection(CopyProviders copies, std::vector<URL> items, std::int64_t limit);
    // The path text Copy Path gives for the item: a local file's own path, the provider's text for
    // an item of a copy; none otherwise.
    std::optional<std::string> clipboardPath(const URL& url) const;
    // What the clipboard gets for the items: local items as they are, items of copies as their
    // staged copies (left out when staging fails). Blocking: run it off the main thread.
    std::vector<URL> stageForClipboard(const std::vector<URL>& items) const;
    // The user's text for a failure about the item: its provider's, or the error's own.
    QString message(const Error& error, const URL& item) const;

private:
    std::vector<std::shared_ptr<CopyProvider>> m_providers;
    std::shared_ptr<const ContainerCopyStore> m_containerCopies;
};

} // namespace vf
