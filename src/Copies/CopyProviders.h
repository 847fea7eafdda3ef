#pragma once

#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProvider.h"
#include "Platform/Cancel.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The program's read-only copy providers, passed by value to every folder read. Immutable; the
// synchronous questions may be asked on any thread.
class CopyProviders {
public:
    using Providers = std::vector<std::shared_ptr<CopyProvider>>;
    // The names of a folder's entries, callable from any thread; throws PosixError.
    using ReadDirectory = std::function<std::vector<std::string>(const URL&)>;
    // Copies a complete item of a copy to a new place as an ordinary item; throws on failure.
    using Export = std::function<void(const URL& source, const URL& destination)>;

    static constexpr char clipboardName[] = "Clipboard.noindex";
    static constexpr char previewName[] = "Previews.noindex";
    // The most entries a preview listing of one folder holds.
    static constexpr std::size_t previewEntryLimit = 50'000;

    CopyProviders();
    // Without `clipboardRoot` the staging folders are unknown (nothing is staging); without
    // `readDirectory` folders are listed from the disk.
    CopyProviders(Providers providers, std::shared_ptr<const ContainerCopyStore> containerCopies,
                  std::optional<URL> clipboardRoot = std::nullopt, ReadDirectory readDirectory = {});

    const Providers& providers() const noexcept { return m_providers; }
    const ContainerCopyStore& containerCopies() const noexcept { return *m_containerCopies; }
    const ReadDirectory& readDirectory() const noexcept { return m_readDirectory; }
    const std::optional<URL>& clipboardRoot() const noexcept { return m_clipboardRoot; }
    // The same set, staging for the clipboard through `exporter`; without one nothing is staged.
    CopyProviders exporting(Export exporter) const;
    const Export& exporter() const noexcept { return m_export; }
    // "Previews.noindex" beside the clipboard staging folder.
    std::optional<URL> previewRoot() const;

    // The first provider whose copy tree holds the URL; no disk access.
    std::shared_ptr<CopyProvider> provider(const URL& url) const;
    bool contains(const URL& url) const { return provider(url) != nullptr; }
    bool isPlaceholder(const URL& url) const;
    // Whether a placeholder lies at or below any of the items: depth-first, never through a
    // link, never into a folder outside the copies. Throws Cancelled, PosixError (an item that
    // can't be examined) or the error of `readDirectory`.
    bool containsPlaceholder(const std::vector<URL>& items, const CancelToken& token = {}) const;
    static bool containsPlaceholder(const std::vector<URL>& items, const Providers& providers,
                                    const ReadDirectory& readDirectory, const CancelToken& token = {});
    // The same walk on a thread of its own.
    static QCoro::Task<bool> containsPlaceholderOffMain(CopyProviders copies, std::vector<URL> items,
                                                        CancelToken token = {});
    // Whether the URL is the clipboard staging folder or lies below it.
    bool isClipboardStaging(const URL& url) const;
    // Deletes the clipboard staging folder and the previews beside it, both kept for one run
    // only (what an ended run left would count against the previews' budget); reports nothing.
    void removeClipboardStaging() const;

    // The owning provider's answers; nothing (or true for reveal) for an item no provider holds.
    static QCoro::Task<void> previewFolder(CopyProviders copies, URL folder);
    static QCoro::Task<void> refresh(CopyProviders copies, URL folder);
    static QCoro::Task<void> invalidate(CopyProviders copies, URL folder);
    static QCoro::Task<bool> reveal(CopyProviders copies, URL url);
    // Each provider for its own items, in provider order, one after another; items no provider
    // holds are ignored. The first failure ends the call.
    static QCoro::Task<void> fetch(CopyProviders copies, std::vector<URL> items);
    static QCoro::Task<void> prepareForCopying(CopyProviders copies, std::vector<URL> items);
    // Prefetches the first provider's items of a selection up to `limit` bytes; never fails.
    static QCoro::Task<void> fetchSelection(CopyProviders copies, std::vector<URL> items, std::int64_t limit);

    std::optional<QString> displayPath(const URL& url) const;
    std::optional<QString> sourceName(const URL& url) const;
    // The path text Copy Path gives for the item: a local file's own path, the provider's text for
    // an item of a copy; none otherwise.
    std::optional<std::string> clipboardPath(const URL& url) const;
    // What the clipboard gets for the items: local items as they are, items of copies as their
    // staged copies (left out when staging fails). Blocking: run it off the main thread.
    std::vector<URL> stageForClipboard(const std::vector<URL>& items) const;
    // The user's text for a failure about the item: its provider's, or the error's own.
    QString message(const Error& error, const URL& item) const;

    // The items each provider holds, providers in their order, items in the given order.
    std::vector<std::pair<std::shared_ptr<CopyProvider>, std::vector<URL>>> groups(std::vector<URL> items) const;

private:
    Providers m_providers;
    std::shared_ptr<const ContainerCopyStore> m_containerCopies;
    std::optional<URL> m_clipboardRoot;
    ReadDirectory m_readDirectory;
    Export m_export;
};

namespace ReadOnlyCopies {
// Whether the URL lies in a read-only copy of the program: the clipboard's staging folder, a copy
// a provider holds (servers, archives opened as folders) or the container copy tree. Every change
// of files asks first.
bool contains(const URL& url, const CopyProviders& copies);
} // namespace ReadOnlyCopies

} // namespace vf
