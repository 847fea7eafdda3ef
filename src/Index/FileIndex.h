#pragma once

#include "Footprints/FolderSize.h"
#include "Index/DuplicateFinder.h"
#include "Index/IndexChanges.h"
#include "Index/IndexSearch.h"
#include "Index/IndexUnderstanding.h"
#include "Index/IndexWorker.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

class NotificationCenter;
namespace SecureStorage {
class Context;
}

// The application's one way into the file-name index: owns the worker, mirrors its phase,
// merges its change sets into "VellFilesIndexDidChange" notifications (0.3 s apart at most once)
// and answers folder sizes from the store without ever waiting for its lock. Main thread only.
class FileIndex : public QObject {
public:
    // Posted with the index as the object; the IndexChanges under `changesKey`.
    static constexpr char didChangeName[] = "VellFilesIndexDidChange";
    static constexpr char phaseDidChangeName[] = "VellFilesIndexPhaseDidChange";
    static constexpr char changesKey[] = "changes";
    // A size asked for while the store is busy is looked up again this long after.
    static constexpr std::chrono::milliseconds lockRetryDelay {50};

    struct Setup {
        // Asked at start(): where the snapshot is sealed; none saves nothing.
        std::function<std::shared_ptr<const SecureStorage::Context>()> storage;
        NotificationCenter* notifications = nullptr;
        // Indexed folders, in order; the user's home (as its real path) and the applications.
        std::vector<std::string> roots;
        // Never indexed: the program's own folders (storage, caches, copy roots). Asked at start().
        std::function<std::vector<std::string>()> programFolders;
        std::set<std::string> noise;
        IndexWorker::Options worker;
    };

    enum class LookupKind { indexed, pending, unindexed };
    struct FolderSizeLookup {
        LookupKind kind = LookupKind::unindexed;
        FolderSize size {};
        static FolderSizeLookup indexed(FolderSize size) { return {LookupKind::indexed, size}; }
        static FolderSizeLookup pending() { return {LookupKind::pending, {}}; }
        static FolderSizeLookup unindexed() { return {LookupKind::unindexed, {}}; }
        friend bool operator==(const FolderSizeLookup& a, const FolderSizeLookup& b)
        {
            return a.kind == b.kind && (a.kind != LookupKind::indexed || a.size == b.size);
        }
    };

    explicit FileIndex(Setup setup);
    ~FileIndex() override;

    // The user's home and the system's applications, as real paths.
    static std::vector<std::string> defaultRoots();

    IndexWorker::Phase phase() const noexcept { return m_phase; }
    // A store exists (loaded or scanned). Virtual, as saveNow(), for the window tests.
    virtual bool isReady() const { return m_store != nullptr; }
    bool isStarted() const noexcept { return m_started; }
    // The last entry count that could be read without waiting.
    std::int64_t itemCount();
    std::shared_ptr<IndexStore> store() const { return m_store; }

    void start();
    void refreshConfig();
    void rebuild();
    // Virtual for the quit tests, which count the saves.
    virtual void saveNow();
    void saveWhenIdle();

    FolderSizeLookup folderSizeLookup(const URL& folder);
    std::optional<FolderSize> folderSize(const URL& folder);
    // Each indexed subfolder's full path with its size.
    std::map<std::string, FolderSize> childFolderSizes(const URL& folder);

    // The indexed roots that lie below a folder, with how many levels below it each lies.
    struct IndexedParts {
        struct Root {
            std::string path;
            int depth = 0;
            friend bool operator==(const Root&, const Root&) = default;
        };
        std::shared_ptr<IndexStore> store;
        std::vector<Root> roots;
    };

    // The questions a search asks. Each reads the facade on the main thread and works on its own
    // thread; the searches answer none while no store exists. `folder` replaces any scope the
    // text names. A search stops, answering no hits, once its token is cancelled.
    QCoro::Task<std::optional<IndexSearch::Result>> search(QString text, std::optional<URL> folder = std::nullopt,
                                                           int limit = 500, CancelToken token = {});
    // A request in English or in the query language, scoped to the folder when one is given.
    QCoro::Task<std::optional<IndexSearch::Understood>> understand(QString text,
                                                                   std::optional<URL> folder = std::nullopt,
                                                                   int limit = 500, CancelToken token = {});
    // The files modified within `days`, newest first.
    QCoro::Task<std::optional<std::vector<IndexHit>>> recentFiles(double days = 7, int limit = 400);
    // Every entry inside the folder (all indexed ones without a folder), newest first; none
    // without a store.
    QCoro::Task<std::optional<std::vector<IndexHit>>> everything(std::optional<URL> folder, CancelToken token = {});
    QCoro::Task<std::optional<IndexedParts>> indexedParts(URL folder);
    // The files of at least `minSize` bytes with identical contents, on a thread of its own;
    // `progress` and `isCancelled` are called there. Empty once cancelled.
    QCoro::Task<std::optional<std::vector<DuplicateGroup>>> duplicates(
        std::int64_t minSize = DuplicateFinder::defaultMinSize, DuplicateFinder::Progress progress = {},
        DuplicateFinder::IsCancelled isCancelled = {});
    // Whether the index holds the folder itself, as a real folder on its root's volume.
    QCoro::Task<bool> covers(URL folder);
    // Whether the folder lies in, equals or holds an indexed root; needs no store.
    QCoro::Task<bool> overlapsIndexedFolders(URL folder);
    // Whether a folder's changes and results must count hidden and noise entries: true unless the
    // index holds it as a visible, ordinary entry right now.
    bool includesHiddenOrNoise(const std::string& path) const;
    // The cut-off of recentFiles(): now less `days`, clamped to the index's 32-bit stamps.
    static std::uint32_t recentCutoff(double days, double now);
    // Folders resolved as the questions compare them: links resolved, lexically standard.
    static QCoro::Task<std::string> resolvedPath(URL folder);
    // The indexed parts below `path` among the store's roots.
    static std::vector<IndexedParts::Root> rootsInside(const std::string& path, const std::vector<std::string>& roots);

private:
    struct Relay;

    IndexConfig currentConfig();
    void syncPendingScope();
    void receiveStore(std::shared_ptr<IndexStore> store);
    void setPhase(IndexWorker::Phase phase);
    void changed(const IndexChanges& changes);
    void finishConfigUpdate();
    void postPendingChanges();
    bool isSettled() const;
    bool isWithinScope(const std::string& path, const std::vector<std::string>& roots) const;
    bool isWithinIndexedScope(const std::string& path) const;
    FolderSizeLookup lookupStatus(const std::string& path, const IndexStore::Storage& s) const;
    bool isExcludedEntry(std::int32_t id, const IndexStore::Storage& s) const;
    static bool isUnread(std::int32_t id, const IndexStore::Storage& s);
    static FolderSize sizeOf(std::int32_t id, const IndexStore::Storage& s);
    void fillStoreRoots(const IndexStore::Storage& s);
    // The pending folders now answered, and whether the store's lock was busy.
    std::pair<IndexChanges, bool> takeResolvedPendingLookupChanges();
    void scheduleLockRetry();

    Setup m_setup;
    std::shared_ptr<const SecureStorage::Context> m_storage;
    std::vector<std::string> m_programFolders;
    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<IndexWorker> m_worker;
    IndexWorker::Phase m_phase = IndexWorker::Phase::loading();
    std::shared_ptr<IndexStore> m_store;
    bool m_started = false;
    int m_pendingConfigCount = 0;
    std::vector<std::string> m_configuredRoots;
    std::vector<std::string> m_storeRoots;
    std::set<std::string> m_pendingLookupPaths;
    bool m_lockRetryScheduled = false;
    bool m_changePosted = false;
    IndexChanges m_pendingChanges;
    std::int64_t m_lastItemCount = 0;
    std::set<std::string> m_excludedPaths;
};

} // namespace vf
