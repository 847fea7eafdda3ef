#pragma once

#include "Model/FileEntry.h"
#include "Thumbnails/FileThumbnails.h"

#include <QImage>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vf {

// One icon grid's queue of file thumbnails: at most `limit` requests are with the shared service
// at a time, the rest wait first in, first out. Each owner (a cell) has at most one request; a
// result reaches it only while that request is still its current one. Main thread only.
class PreviewThumbnails {
public:
    using Image = std::function<void(const QImage&)>;
    static constexpr std::size_t limit = 8;

    explicit PreviewThumbnails(FileThumbnails& thumbnails);
    ~PreviewThumbnails();
    PreviewThumbnails(const PreviewThumbnails&) = delete;
    PreviewThumbnails& operator=(const PreviewThumbnails&) = delete;

    void request(const FileEntry& entry, double size, double scale, const void* owner, Image image);
    void cancel(const void* owner);
    // Withdraws everything without a callback and hands nothing new out.
    void cancelAll();
    // Final: later requests are ignored.
    void close();

    bool isClosed() const noexcept { return m_closed; }
    std::size_t pendingCount() const noexcept { return m_pending.size(); }
    std::size_t activeCount() const noexcept { return m_active.size(); }
    FileThumbnails& thumbnails() const noexcept { return m_thumbnails; }

private:
    struct Request {
        FileEntry entry;
        double size = 80;
        double scale = 1;
        Image image;
        std::optional<FileThumbnails::Ticket> ticket;
    };
    void drain();
    // Whether `request` is still the active one of `owner`.
    bool isActive(const void* owner, const std::shared_ptr<Request>& request) const;

    FileThumbnails& m_thumbnails;
    std::deque<std::pair<const void*, std::shared_ptr<Request>>> m_pending;
    std::unordered_map<const void*, std::shared_ptr<Request>> m_active;
    bool m_draining = false;
    bool m_closed = false;
    // The service's callbacks may come after the queue went away.
    std::shared_ptr<PreviewThumbnails*> m_self;
};

} // namespace vf
