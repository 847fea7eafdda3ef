#pragma once

#include "Browser/PaneTask.h"
#include "Copies/CopyProviders.h"
#include "Media/MediaInfo.h"
#include "Model/FileEntry.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

// A pane's queue of media-information reads: answers from its cache at once, runs at most four
// reads at a time with the newest request first, and reports each arrival through onUpdate.
// Main thread only.
class MediaInfoLoader final : public QObject {
public:
    // The token is cancelled when the read is no longer wanted.
    using Reader = std::function<QCoro::Task<MediaInfo>(FileEntry, CancelToken)>;
    static constexpr std::size_t readLimit = 4;

    MediaInfoLoader(CopyProviders copies, Reader reader);
    ~MediaInfoLoader() override;

    // The real read: MediaInfo::read of the entry's location and content type.
    static Reader read();

    bool canRead(const FileEntry& entry) const { return canRead(entry, m_copies); }
    static bool canRead(const FileEntry& entry, const CopyProviders& copies);

    void request(const FileEntry& entry);
    std::optional<MediaInfo> cached(const FileEntry& entry);
    void cancelPending();

    std::function<void(const FileEntry&)> onUpdate;

    std::size_t runningCount() const noexcept { return m_tasks.size(); }
    std::size_t pendingCount() const noexcept { return m_pending.size(); }
    bool isRequested(const FileEntry& entry) const { return m_requested.contains(entry); }

private:
    void invalidate(const FileEntry& entry);
    void startNext();
    static QCoro::Task<void> readOne(QPointer<MediaInfoLoader> loader, FileEntry entry, CopyProviders copies,
                                     Reader reader, std::int64_t generation, std::shared_ptr<PaneTask> handle);

    std::unordered_map<FileEntry, MediaInfo> m_cache;
    std::vector<FileEntry> m_pending;
    std::unordered_set<FileEntry> m_requested;
    std::unordered_map<FileEntry, std::shared_ptr<PaneTask>> m_tasks;
    std::int64_t m_generation = 0;
    Reader m_reader;
    CopyProviders m_copies;
};

} // namespace vf
