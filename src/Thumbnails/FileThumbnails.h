#pragma once

#include "Containers/ContainerStore.h"
#include "Copies/CopyProviders.h"
#include "Icons/ContainerIconMark.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Thumbnails/BookCoverThumbnails.h"
#include "Support/ReadQueue.h"
#include "Thumbnails/ThumbnailCache.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vf {

class IconCache;

// The one thumbnail service of the file views: answers from its cache, or joins or starts one
// generation per key, at most four at a time. Main thread only; generators run on their own threads.
class FileThumbnails {
public:
    struct CacheLimits {
        std::int64_t cost = 0;
        std::int64_t count = 1;
        bool observesMemoryPressure = false;
    };
    // One generation: the file at `pixels` on its longer side.
    struct Request {
        FileEntry entry;
        double bucket = 0;
        double scale = 1;
        int pixels = 0;
    };
    // Called once from any thread: the picture, or none; `cancelled` when it was stopped.
    using Handler = std::function<void(std::optional<QImage> picture, bool cancelled)>;
    using Generate = std::function<void(const Request& request, std::shared_ptr<std::atomic_bool> stopped, Handler)>;

    struct Ticket {
        QString key;
        std::int64_t id = 0;
    };

    static constexpr std::int64_t acceptedSide = 4096;
    static constexpr std::int64_t acceptedBytes = 134'217'728;

    FileThumbnails(CacheLimits limits, std::int64_t readLimit, CopyProviders copies, ContainerStore& containerStore,
                   Generate generate = standardGenerator(),
                   BookCoverThumbnails::Reader coverReader = BookCoverThumbnails::unavailableReader());
    ~FileThumbnails();

    // None when the answer came at once (completion, then finished) or no picture will come
    // (finished alone).
    std::optional<Ticket> request(const FileEntry& entry, double size, double scale, std::function<void()> finished,
                                  std::function<void(const QImage&)> completion);
    void cancel(const std::optional<Ticket>& ticket);
    struct Cached {
        QImage image;
        bool exact = false;   // from the size's bucket or a larger one
    };
    std::optional<Cached> cached(const FileEntry& entry, double size, double scale);
    // Forgets every picture and failure of the entry's path.
    void invalidate(const FileEntry& entry);
    bool hasFailed(const QString& key) const { return m_failed.contains(key); }

    static bool canThumbnail(const FileEntry& entry, const CopyProviders& copies);
    static double bucket(double size);
    static QString key(const FileEntry& entry, double bucket, double scale);
    // Crops transparent margins, keeping a small margin around the content and more below it.
    static QImage trimmed(const QImage& picture, const std::function<bool()>& isCancelled);
    // A frame of a video, asked of the media worker; called on the main thread.
    using VideoFrame = Generate;
    // The freedesktop shared cache, then the readers of pictures, drawings and PDF pages, and for
    // videos `video` (without one a video keeps its icon).
    static Generate standardGenerator(VideoFrame video);
    static Generate standardGenerator() { return standardGenerator(VideoFrame {}); }
    // A cover reader over a function that makes a book's cover at about `pixels` on its longer
    // side (blocking, on an own thread); whatever it throws leaves the book its icon.
    using CoverPicture = std::function<QImage(const std::string& path, int pixels, const CancelToken& token)>;
    static BookCoverThumbnails::Reader coverReader(CoverPicture picture);
    // What the standard generator makes of the file, on the calling thread: the shared thumbnail
    // made for it, a drawing, a PDF's first page or a picture; none for films and sound. Blocking.
    static std::optional<QImage> pictureOf(const FileEntry& entry, int pixels);
    // A picture from the device at about `pixels` on its longer side: a photo's own small picture
    // when it is large enough, else the picture decoded; its size is read first and a picture
    // needing more memory than a fixed limit is never decoded.
    static std::optional<QImage> readPicture(QIODevice& device, int pixels);

    // The badge of a container's top folder, and of a Compose project's folder over its members.
    static ContainerIconMark containerMark(std::optional<ContainerInfo::State> state, bool busy);
    static ContainerIconMark stackMark(const std::vector<ContainerInfo::State>& states, bool anyBusy);
    // What views draw for an item before or instead of its thumbnail: the top folders of
    // container copies and Compose project folders show the container symbols with a state badge.
    static QIcon itemIcon(IconCache& icons, const FileEntry& entry, const ContainerCopyStore& copies,
                          const ContainerStore& store);
    QIcon itemIcon(IconCache& icons, const FileEntry& entry) const
    {
        return itemIcon(icons, entry, m_copies.containerCopies(), m_containerStore);
    }

    const CacheLimits& limits() const noexcept { return m_limits; }
    ReadQueue& reads() noexcept { return m_reads; }
    ThumbnailCache& cache() noexcept { return m_cache; }
    ContainerStore& containerStore() noexcept { return m_containerStore; }
    const CopyProviders& copies() const noexcept { return m_copies; }
    const BookCoverThumbnails& covers() const noexcept { return m_covers; }
    std::size_t pendingCount() const noexcept { return m_pending.size(); }

private:
    struct Observer {
        std::function<void(const QImage&)> image;
        std::function<void()> finished;
    };
    struct Pending {
        FileEntry entry;
        Request request;
        std::int64_t generation = 0;
        std::shared_ptr<std::atomic_bool> stopped = std::make_shared<std::atomic_bool>(false);
        bool started = false;
        std::unordered_map<std::int64_t, Observer> callbacks;
    };

    void start(const QString& key, std::int64_t generation);
    void answered(const QString& key, std::int64_t generation, std::optional<QImage> picture, bool cancelled,
                  std::int64_t cost);
    void finish(const QString& key, std::int64_t generation, std::optional<QImage> picture, bool cancelled,
                std::int64_t cost);
    void stop(Pending& pending);

    CacheLimits m_limits;
    ReadQueue m_reads;
    ThumbnailCache m_cache;
    CopyProviders m_copies;
    ContainerStore& m_containerStore;
    Generate m_generate;
    BookCoverThumbnails m_covers;
    std::unordered_map<QString, Pending> m_pending;
    std::unordered_set<QString> m_failed;
    std::unordered_map<std::string, std::unordered_set<QString>> m_keysByPath;
    std::int64_t m_nextID = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vf
