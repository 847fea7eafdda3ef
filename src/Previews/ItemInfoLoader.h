#pragma once

#include "Copies/CopyProviders.h"
#include "Media/MediaInfo.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Support/ReadQueue.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vf {

class ContainerStore;

// The detail line under an item's name: a folder's item count, a picture's or video's pixel size,
// or the file size. What the disk must answer is loaded at most four at a time, joined per item,
// cached and delivered on the main thread. Main thread only.
class ItemInfoLoader {
public:
    using MediaReader = std::function<QCoro::Task<MediaInfo>(FileEntry, CancelToken)>;
    struct Ticket {
        QString key;
        std::int64_t id = 0;
    };
    static constexpr std::size_t cacheLimit = 20'000;

    ItemInfoLoader(CopyProviders copies, ContainerStore& containerStore, MediaReader mediaReader);
    ~ItemInfoLoader();

    // Forgets what it holds for the entry when the answer is false.
    bool needsLoading(const FileEntry& entry);
    static bool canLoad(const FileEntry& entry, const CopyProviders& copies);
    std::optional<QString> immediate(const FileEntry& entry, bool showHidden);
    // The state of the container whose copy has the folder at its top; none for other items.
    std::optional<QString> containerLine(const FileEntry& entry) const;
    // None when nothing is loaded, or when the cached line was handed over before returning.
    std::optional<Ticket> request(const FileEntry& entry, bool showHidden,
                                  std::function<void(const QString&)> completion);
    void cancel(const std::optional<Ticket>& ticket);
    void invalidate(const FileEntry& entry);
    static QString key(const FileEntry& entry, bool showHidden);

    const MediaReader& mediaReader() const noexcept { return m_mediaReader; }
    ReadQueue& reads() noexcept { return m_reads; }
    std::size_t loadsStarted() const noexcept { return m_loadsStarted; }

private:
    struct Load {
        FileEntry entry;
        bool showHidden = false;
        std::optional<QString> sizeText;
        std::int64_t generation = 0;
        std::unique_ptr<CancelSource> cancel = std::make_unique<CancelSource>();
        std::unordered_map<std::int64_t, std::function<void(const QString&)>> waiters;
    };

    static QCoro::Task<void> run(std::weak_ptr<int> alive, ItemInfoLoader* self, QString key,
                                 std::int64_t generation, FileEntry entry, bool showHidden, CancelToken token);
    static QCoro::Task<std::optional<QString>> load(FileEntry entry, bool showHidden, MediaReader reader,
                                                    CancelToken token);
    void finish(const QString& key, std::int64_t generation, const QString& line);
    void drop(const QString& key);

    CopyProviders m_copies;
    ContainerStore& m_containerStore;
    MediaReader m_mediaReader;
    ReadQueue m_reads {4};
    std::unordered_map<QString, QString> m_cache;
    std::unordered_map<QString, Load> m_loads;
    std::int64_t m_nextID = 0;
    std::size_t m_loadsStarted = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vf
