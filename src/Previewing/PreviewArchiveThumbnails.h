#pragma once

#include "Platform/Cancel.h"
#include "Thumbnails/ThumbnailCache.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

namespace vf {

class FileReadSource;
class PreviewArchiveAccess;
class PreviewItem;

// Thumbnails of the pictures inside the archive the panel browses: at most two members are read
// at a time, each at most 8 MiB, decoded within the picture limits away from the main thread and
// kept in a cache of their own for the archive being shown. Never asks for a password: a member
// it cannot read keeps its icon. Each owner (a grid cell) has at most one request. Main thread only.
class PreviewArchiveThumbnails {
public:
    using Source = std::shared_ptr<const FileReadSource>;
    // The read source of the archive now shown; none while there is nothing to read.
    using CurrentSource = std::function<Source()>;
    // The bytes of one member; throws what the read throws.
    using Read = std::function<QCoro::Task<QByteArray>(Source source, QStringList path, CancelToken token)>;

    static constexpr std::int64_t memberLimit = 8'388'608;
    static constexpr std::size_t taskLimit = 2;
    static constexpr std::int64_t cacheCost = 33'554'432;
    static constexpr std::int64_t cacheCount = 128;

    PreviewArchiveThumbnails(CurrentSource current, Read read);
    // Over the archive access of the browsed archive: its source, and its reads with the kept password.
    explicit PreviewArchiveThumbnails(const std::shared_ptr<PreviewArchiveAccess>& access);
    ~PreviewArchiveThumbnails();
    PreviewArchiveThumbnails(const PreviewArchiveThumbnails&) = delete;
    PreviewArchiveThumbnails& operator=(const PreviewArchiveThumbnails&) = delete;

    // A picture member of at most 8 MiB of an archive that can be read now.
    bool canRequest(const PreviewItem& item) const;
    // `finished` comes after a delivered image and when none will come.
    void request(const void* owner, const PreviewItem& item, int pixels, std::function<void()> finished,
                 std::function<void(const QImage&)> completion);
    void cancel(const void* owner);
    void cancelAll();

    // One member's bytes read through the access, never prompting: without the archive's
    // password known by now the read fails and the member keeps its icon.
    static Read through(std::weak_ptr<PreviewArchiveAccess> access);
    static QString key(const QStringList& path, int pixels);

    ThumbnailCache& cache() noexcept { return m_cache; }
    const Source& source() const noexcept { return m_source; }
    // The archive's read source now, whose identity a cell's picture belongs to.
    Source currentSource() const { return m_current ? m_current() : nullptr; }
    std::size_t runningCount() const noexcept { return m_active.size(); }
    std::size_t waitingCount() const noexcept { return m_waiting.size(); }

private:
    struct Request {
        std::int64_t id = 0;
        const void* owner = nullptr;
        QStringList path;
        int pixels = 0;
        QString key;
        Source source;
        std::function<void()> finished;
        std::function<void(const QImage&)> completion;
    };
    void drain();
    static QCoro::Task<void> run(std::weak_ptr<PreviewArchiveThumbnails*> self, Request request, Read read,
                                 CancelToken token);
    void ended(const Request& request, const std::optional<QImage>& picture, bool cancelled);

    CurrentSource m_current;
    Read m_read;
    ThumbnailCache m_cache {cacheCost, cacheCount, true};
    Source m_source;
    std::deque<Request> m_waiting;
    std::unordered_map<std::int64_t, CancelSource> m_active;
    std::unordered_map<const void*, std::int64_t> m_currentOf;
    std::int64_t m_nextID = 0;
    std::shared_ptr<PreviewArchiveThumbnails*> m_self;
};

} // namespace vf
