#pragma once

#include "Index/FileIndex.h"
#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "Index/IndexUnderstanding.h"
#include "Platform/Cancel.h"
#include "Platform/FileEventStream.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vf {

// One folder the index covers in part or not at all, searched as it is read: a scan into a
// private store on a thread of its own, leaving out the indexed parts, whose hits come from the
// main index instead. Searches see what has been read so far. Never descends into kernel,
// network or FUSE mounts. Any thread; made and started once per folder.
class FolderSearch : public std::enable_shared_from_this<FolderSearch> {
public:
    using IndexedParts = FileIndex::IndexedParts;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A finished scan answers new searches of its folder for this long.
    static constexpr std::chrono::seconds servesFor {60};

    // Links resolved, lexically standard: the form folder() and canServe() compare.
    static QCoro::Task<std::string> path(URL folder);

    FolderSearch(std::string folder, std::optional<IndexedParts> indexed, Clock clock = {});
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Watches each folder of the scan just before it is read, through a stream started to watch
    // along reads; the stream's mode ends with the scan. Before start().
    void watchWhileReading(std::shared_ptr<FileEventStream> stream) { m_watch = std::move(stream); }
    // Starts the scan on an own thread and returns at once.
    void start();
    void cancel();

    const std::string& folder() const noexcept { return m_folder; }
    bool usesIndex() const noexcept { return m_indexed.has_value(); }
    std::int64_t scannedCount() const;
    bool isFinished() const;
    // Set once the scan has ended, after isFinished() turned true: a wait for progress given it
    // ends early then.
    CancelToken ended() const { return m_ended.token(); }
    // The same folder, not cancelled, and still scanning or finished less than servesFor ago.
    bool canServe(const std::string& path) const;

    // What is known so far. Blocks.
    IndexSearch::Understood search(const QString& text, int limit = 500,
                                   const IndexSearch::IsCancelled& isCancelled = {}) const;
    // The same on an own thread.
    static QCoro::Task<IndexSearch::Understood> search(std::shared_ptr<FolderSearch> scan, QString text,
                                                       int limit = 500, CancelToken token = {});

    // The private store (for tests and the sizes shown).
    std::shared_ptr<IndexStore> store() const noexcept { return m_store; }

private:
    void scan();
    void transferSizes();
    void endWatching();

    const std::string m_folder;
    const std::optional<IndexedParts> m_indexed;
    const Clock m_clock;
    const std::shared_ptr<IndexStore> m_store;
    const std::shared_ptr<IndexScanner> m_scanner;
    const std::shared_ptr<IndexSearch::ResultCache> m_indexResults;
    // Held while the scan reads, by the scan's thread once started.
    std::shared_ptr<FileEventStream> m_watch;
    CancelSource m_ended;
    mutable std::mutex m_mutex;
    bool m_finished = false;
    std::optional<std::chrono::steady_clock::time_point> m_finishedAt;
};

} // namespace vf
