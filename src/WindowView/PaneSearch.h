#pragma once

#include "Browser/ResultGroup.h"
#include "Index/DuplicateFinder.h"
#include "Index/FileIndex.h"
#include "Index/IndexSearch.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/FileEventStream.h"
#include "Platform/URL.h"
#include "Support/LatestUpdate.h"
#include "Index/FolderSearch.h"
#include "Index/IndexUnderstanding.h"
#include "Index/SpotlightQuery.h"
#include "Search/SpotlightSearch.h"
#include "Window/Destination.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

class BrowserServices;
class IndexChanges;
class Pane;

// A pane's search runner: turns the pane's search or Recents destination into results. Each run
// takes a new generation; a run that a newer one, another destination or a cancellation made
// stale shows nothing. A search goes to the file index, or reads a folder the index does not
// cover directly; index changes that touch it run it again two seconds after they settle. Main
// thread only; one per pane, made on first use, never outliving its pane.
class PaneSearch {
public:
    using Clock = std::chrono::steady_clock;
    // Size groups handled, of all of them.
    using DuplicateProgress = std::pair<std::int64_t, std::int64_t>;
    // A wait that a cancellation ends early and silently.
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancelToken)>;
    // What the runner asks of the index and the content index; the services' by default.
    struct Sources {
        std::function<bool()> isReady;
        std::function<QCoro::Task<std::optional<IndexSearch::Understood>>(QString, std::optional<URL>, int,
                                                                         CancelToken)>
            understand;
        std::function<QCoro::Task<std::optional<std::vector<IndexHit>>>(double, int)> recentFiles;
        std::function<QCoro::Task<bool>(URL)> covers;
        std::function<QCoro::Task<bool>(URL)> overlapsIndexedFolders;
        std::function<QCoro::Task<std::optional<FileIndex::IndexedParts>>(URL)> indexedParts;
        std::function<bool(const std::string&)> includesHiddenOrNoise;
        // Asked beside the index: a cancelled token (a newer run) ends the question unanswered.
        std::function<QCoro::Task<std::vector<URL>>(QString, int, CancelToken)> contentSearch;
        // What a metadata search probes, and how long it may take.
        SpotlightSearch::Candidates metadataCandidates;
        double metadataTimeout = 15;
        FolderSearch::Clock clock;
        // Starts a new direct scan; tests hold it back.
        std::function<void(FolderSearch&)> startScan;
        std::function<QCoro::Task<std::optional<std::vector<DuplicateGroup>>>(
            std::int64_t, DuplicateFinder::Progress, DuplicateFinder::IsCancelled)>
            duplicates;
        // How the finder's progress reaches the main thread; the newest value 200 ms later.
        LatestUpdate<DuplicateProgress>::Schedule progressSchedule;
    };

    static constexpr int indexLimit = 500;
    static constexpr int recentDays = 7;
    static constexpr int recentLimit = 400;
    static constexpr int contentLimit = 15;
    static constexpr int metadataLimit = 1000;
    static constexpr auto refreshDelay = std::chrono::milliseconds(2000);
    static constexpr auto firstScanCheck = std::chrono::milliseconds(120);
    static constexpr auto scanCheck = std::chrono::milliseconds(400);
    static constexpr auto slowScanCheck = std::chrono::milliseconds(1000);
    static constexpr std::int64_t slowScanPast = 200'000;
    // Room made for a scanned tree's watches before its first read; a bigger tree grows it.
    static constexpr std::int64_t expectedScanFolders = 1024;
    static constexpr auto scanRelease = std::chrono::milliseconds(61'000);
    static constexpr std::int64_t duplicateMinSize = 1'000'000;
    static constexpr std::size_t duplicateGroupsShown = 500;

    PaneSearch(Pane& pane, BrowserServices& services);
    // Waits and sources of the tests' own; a default-made one is the real thing.
    PaneSearch(Pane& pane, BrowserServices& services, Sources sources, Wait waitForRefresh, Wait waitForScanProgress,
               Wait waitForRelease = {});
    virtual ~PaneSearch();
    PaneSearch(const PaneSearch&) = delete;
    PaneSearch& operator=(const PaneSearch&) = delete;

    // Answers the pane's destination: a folder asks nothing.
    void run();
    // Before the pane shows `destination`: a running search ends unless the pane goes on showing
    // a search; a direct scan goes on for a search of the same folder.
    virtual void leave(const Destination& destination);
    // Stops everything: the run, the refresh and the direct scan.
    virtual void stop();
    // Whether index changes touch what the pane shows; for duplicates, only the first store
    // arriving while the pane waits for it.
    virtual bool affects(const IndexChanges& changes) const;
    // Index changes: a touched search runs again two seconds after the running one ends; a
    // duplicate search that found no store looks once the first one has come.
    void refreshAfterIndexChange(const IndexChanges& changes);
    virtual void runSearch();
    virtual void findDuplicates();
    virtual void scheduleRefresh();

    // Set when the user starts a search by typing in a folder: until a run of it has asked, a
    // search of everywhere looks in that folder instead when the index does not cover it, and
    // onScopeToFolder is told (the window shows the search scoped to the folder).
    bool startedInFolder = false;
    std::function<void(const URL& folder)> onScopeToFolder;

    // The one-line summary of the last search, and who hears of each new one.
    const QString& summary() const noexcept { return m_summary; }
    std::function<void(const QString&)> onSummary;
    int latest() const noexcept { return m_latest; }
    bool isRunning() const noexcept { return m_task.has_value(); }
    bool isRefreshScheduled() const noexcept { return m_refreshTask.has_value(); }
    const std::shared_ptr<FolderSearch>& folderScan() const noexcept { return m_folderScan; }

    // The summary of an index search.
    static QString resultsSummary(std::int64_t total, const std::optional<QString>& folder, std::int64_t byContent,
                                  const std::optional<SearchFilter>& interpretation, bool patternGaveUp);
    // The summary of a metadata search.
    static QString metadataSummary(const SpotlightQuery& query, const SpotlightSearch::Result& result,
                                   const std::optional<QString>& folder);
    // The summaries of a direct scan: while it reads, and once it has finished.
    static QString scanProgressSummary(const QString& folder, std::int64_t scanned);
    static QString scanFinalSummary(const QString& folder, std::int64_t total,
                                    const std::optional<SearchFilter>& interpretation, bool usesIndex);
    // Which documents the content index adds: not already shown, inside the scope (not the scope
    // itself), in the index's order.
    static std::vector<URL> contentCandidates(const std::vector<URL>& hits, const std::vector<FileEntry>& besides,
                                              const std::optional<URL>& scope);
    // The text the content index is asked about, if any.
    static std::optional<QString> contentText(const QString& text, const std::optional<SearchFilter>& interpretation);
    // One titled group of results per set of copies, leaving out sets with fewer than two copies
    // still readable.
    static std::vector<ResultGroup> duplicateResults(const std::vector<DuplicateGroup>& groups,
                                                     const std::map<std::string, FileEntry>& entries);
    static QString duplicateSummary(const std::vector<DuplicateGroup>& groups);
    // Each readable copy's entry by its path, read off the main thread; empty once cancelled.
    static QCoro::Task<std::map<std::string, FileEntry>> duplicateEntries(std::vector<DuplicateGroup> groups,
                                                                          CancelToken token);
    // Waits for the duration on the monotonic clock, or until the token is cancelled.
    static QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token);

protected:
    Pane& pane() const noexcept { return m_pane; }

private:
    struct Life {
        PaneSearch* self;
    };
    using Weak = std::weak_ptr<Life>;
    struct Run {
        Weak life;
        int generation = 0;
        Destination target;
        CancelToken token;
        bool isCurrent() const;
        PaneSearch* self() const;
    };

    static QCoro::Task<void> body(Run run);
    // The end of the newest run: the runner is idle, and a refresh that waited for it comes.
    static void finish(const Run& run);
    static QCoro::Task<void> runQuery(Run run, QString text, std::optional<URL> scope);
    static QCoro::Task<void> searchIndex(Run run, QString text, std::optional<URL> scope);
    static QCoro::Task<void> searchSpotlight(Run run, SpotlightQuery query, std::optional<URL> scope);
    static QCoro::Task<void> runRecents(Run run);
    static QCoro::Task<void> searchDirectly(Run run, QString text, URL scope);
    // What the content index is asked for the request read as `interpretation`; none for two
    // characters or fewer.
    static std::optional<QString> contentRequest(const QString& text,
                                                 const std::optional<SearchFilter>& interpretation);
    // `early` is the answer to `earlyText`, asked before the index's answer came; it serves when
    // the answer's reading asks the same.
    static QCoro::Task<std::vector<FileEntry>> contentMatches(Run run, QString text,
                                                              std::optional<SearchFilter> interpretation,
                                                              std::vector<FileEntry> besides, std::optional<URL> scope,
                                                              std::optional<QString> earlyText,
                                                              std::optional<QCoro::Task<std::vector<URL>>> early);
    static QCoro::Task<void> duplicatesBody(Run run, std::shared_ptr<LatestUpdate<DuplicateProgress>> updates,
                                            CancelToken flag);
    static QCoro::Task<void> showDuplicates(Run run, std::vector<DuplicateGroup> groups, CancelToken flag);
    void showDuplicateProgress(DuplicateProgress progress, int generation);
    static QCoro::Task<void> refreshLater(Weak life, int generation, Destination destination, CancelToken token);
    static QCoro::Task<void> releaseLater(Weak life, std::weak_ptr<FolderSearch> scan, Wait wait, CancelToken ended);
    void showIndexing();
    void setSummary(QString text);
    QString displayName(const URL& folder) const;
    void cancelFolderScan();
    // Watches the tree of a folder read directly, but for the indexed parts: a change reads it
    // again once the results are shown, as index changes do for indexed folders.
    static QCoro::Task<std::shared_ptr<FileEventStream>> watchTree(Weak life, std::string path,
                                                                   std::set<std::string> indexed);
    void scannedFolderChanged();

    Pane& m_pane;
    BrowserServices& m_services;
    Sources m_sources;
    Wait m_waitForRefresh;
    Wait m_waitForScanProgress;
    Wait m_waitForRelease;
    std::shared_ptr<Life> m_life;
    QString m_summary;
    int m_latest = 0;
    std::optional<CancelSource> m_task;
    std::optional<CancelSource> m_refreshTask;
    std::optional<CancelSource> m_duplicateSearch;
    // The duplicates pane shows "Indexing…": it promises the sets once the first index is built.
    bool m_duplicatesAwaitIndex = false;
    // Ends the scans' release waits when the search goes, so none waits past the program's end.
    CancelSource m_releases;
    bool m_refreshPending = false;
    std::shared_ptr<FolderSearch> m_folderScan;
    std::optional<URL> m_folderScanScope;
    std::shared_ptr<FileEventStream> m_scannedWatch;
    std::string m_watchedScanPath;
    // The folder changed since the scan kept in m_folderScan read it.
    bool m_folderScanStale = false;
};

} // namespace vf
