#pragma once

#include "Copies/CopyProvider.h"
#include "Media/MediaInfo.h"
#include "Model/FileEntry.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"

#include <QMimeDatabase>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf::test {

// A listed file of the given content type ("" for none), no disk access.
inline FileEntry typedFile(const std::string& path, const char* type = "image/png", bool symlink = false)
{
    const URL url = URL::fileURL(path);
    std::optional<QMimeType> mime;
    if (*type)
        mime = QMimeDatabase().mimeTypeForName(QString::fromLatin1(type));
    return FileEntry(url, url.lastPathComponent(), false, false, false, symlink, false, 1, std::nullopt, std::nullopt,
                     std::nullopt, QStringLiteral("Image"), mime, std::nullopt);
}

// Reads that wait until the test answers them; records what was read, in order.
struct HeldReads {
    std::vector<std::string> started;
    std::vector<std::shared_ptr<OneShot<MediaInfo>>> shots;

    void answer(std::size_t index, MediaInfo info = {}) { shots.at(index)->answer(info); }
};

inline QCoro::Task<MediaInfo> heldRead(std::shared_ptr<HeldReads> reads, FileEntry entry)
{
    reads->started.push_back(entry.url().lastPathComponent());
    auto shot = std::make_shared<OneShot<MediaInfo>>();
    reads->shots.push_back(shot);
    co_return co_await OneShot<MediaInfo>::wait(shot);
}

// A copy provider over a root whose placeholders the test sets.
class PlaceholderProvider final : public CopyProvider {
public:
    explicit PlaceholderProvider(std::string root) : root(std::move(root)) {}
    std::string root;
    std::set<std::string> placeholders;

    // What fetch was asked, in order; a fetch waits for `gate` when one is set, then fails with
    // `failure` or makes its items whole unless `fetchLeavesPlaceholders`.
    std::vector<std::vector<std::string>> fetched;
    std::vector<std::pair<std::vector<std::string>, std::int64_t>> prefetched;
    std::shared_ptr<OneShot<int>> gate;
    std::optional<int> failure;
    bool fetchLeavesPlaceholders = false;

    bool contains(const URL& url) const override { return url.path() == root || url.path().starts_with(root + "/"); }
    QCoro::Task<void> fetch(std::vector<URL> items) override
    {
        std::vector<std::string> paths;
        for (const URL& url : items)
            paths.push_back(url.path());
        fetched.push_back(paths);
        if (auto wait = gate)
            co_await OneShot<int>::wait(wait);
        if (failure)
            throw PosixError(*failure);
        if (!fetchLeavesPlaceholders)
            for (const std::string& path : paths)
                placeholders.erase(path);
    }
    // Reading for a copy out is a fetch here: the items have nothing below them.
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override { return fetch(std::move(items)); }
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit) override
    {
        std::vector<std::string> paths;
        for (const URL& url : items)
            paths.push_back(url.path());
        prefetched.emplace_back(paths, limit);
        co_return;
    }
    QString message(const Error& error, const URL&) const override
    {
        return QStringLiteral("provider: ") + error.message();
    }
    bool isPlaceholder(const URL& url) const override { return placeholders.contains(url.path()); }
    QCoro::Task<void> refresh(URL) override { co_return; }
    QCoro::Task<void> previewFolder(URL) override { co_return; }
    QCoro::Task<void> invalidate(URL) override { co_return; }
};

} // namespace vf::test
