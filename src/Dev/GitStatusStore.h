#pragma once

#include "Dev/GitIndexRefresh.h"
#include "Dev/GitObservation.h"
#include "Dev/GitRepoWatcher.h"
#include "Dev/GitStatus.h"
#include "Dev/GitStatusBadge.h"
#include "Platform/SharedTask.h"
#include "Platform/URL.h"
#include "Support/ContinuousClock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vf {

class NotificationCenter;

// The one cache of git state the file views consult. Its answers never touch the disk or run
// git: discovery of a folder's repository and status runs happen behind them, and a changed
// snapshot or a newly found repository is announced by gitStatusDidChange with the root.
// Runs per repository are rationed: one at a time, requests during a run folded into one
// follow-up, starts minimumInterval apart, unforced runs skipped for timeoutBackoff after a time-out.
// GUI thread only.
class GitStatusStore : public QObject {
public:
    static constexpr char gitStatusDidChange[] = "VellFilesGitStatusDidChange";
    // Past this many folders the folder map is emptied before the next one is recorded.
    static constexpr std::size_t folderLimit = 4096;

    // The slow work, apart so that tests bring fakes.
    struct Backend {
        std::function<bool()> isAvailable;
        // Both blocking; run together as one job on a thread of their own.
        std::function<std::optional<GitRepository>(const URL& folder)> locate;
        std::function<std::optional<QString>(const GitRepository&)> branchName;
        std::function<QCoro::Task<GitStatusSnapshot>(GitRepository, GitIgnoredMode, double timeout)> load;
        std::function<QCoro::Task<GitEventFilter>(GitRepository)> readFilter;
        std::function<std::unique_ptr<GitRepoWatcher>(const GitRepository&, GitEventFilter, const GitStatusSnapshot*,
                                                      std::function<void()> onChange)>
            makeWatcher;
        // None: a run that times out is left at that.
        std::function<QCoro::Task<GitIndexRefresh::Result>(GitRepository, double timeout)> refreshIndex;

        // git itself: the runner, discovery, the loader and the repository watcher.
        static Backend real();
    };

    GitStatusStore(Backend backend, NotificationCenter& center, QObject* parent = nullptr);
    ~GitStatusStore() override;

    // Tuning, read when a run or discovery starts.
    double timeout = 3.0;
    GitIgnoredMode ignoredMode = GitIgnoredMode::matching;
    double minimumInterval = 0.4;
    double timeoutBackoff = 30.0;
    double maximumAge = 2.0;
    bool isEnabled = false;   // the backend's isAvailable at creation
    // A run that times out is most often one that hashes every file again because their stat
    // data changed (a copy, a restore, a touch) and runs never write the index: then the index
    // is refreshed, in the background, under this limit, and a run follows. After a refresh
    // that found nothing to do or failed, the next waits indexRefreshInterval; one that found a
    // git of the repository at work is tried again after indexRefreshRetry.
    double indexRefreshTimeout = 300.0;
    double indexRefreshInterval = 30.0;
    double indexRefreshRetry = 2.0;

    std::int64_t completedRuns() const noexcept { return m_completedRuns; }

    // The cached answer for a folder; on a miss starts its discovery and answers none (the
    // notification follows when a repository is found).
    std::optional<GitRepository> repositoryContaining(const URL& folder);
    // repositoryContaining of the item's parent folder.
    std::optional<GitRepository> repositoryForItem(const URL& item);
    // The cached answer, or that of the discovery (joining one in progress).
    QCoro::Task<std::optional<GitRepository>> repositoryFound(URL folder);
    // The branch HEAD named when the repository was last discovered; none when detached or unread.
    std::optional<QString> placeholderBranch(const GitRepository& repository) const;

    // Snapshots answered by pointer stay valid until the store next finishes a run.
    const GitStatusSnapshot* snapshot(const URL& root) const;
    const GitStatusSnapshot* snapshotContaining(const URL& folder);
    std::optional<GitStatusSnapshot::Outcome> lastFailure(const URL& root) const;

    // Discovers the folder's repository afresh, keeps it watched while the observation lives and
    // its snapshot current; none outside a repository or without git.
    QCoro::Task<std::unique_ptr<GitObservation>> observe(URL folder);
    // Asks for a run; `force` skips only the back-off after a time-out.
    void refresh(const GitRepository& repository, bool force = false);
    void invalidate(const URL& root);
    void invalidateContaining(const URL& item);
    bool isWatching(const URL& root) const;
    // Whether the index of the repository with that root is being refreshed, and whether its
    // refresh waits for another git at work there (the pill says so).
    bool isRefreshingIndex(const URL& root) const;
    bool indexRefreshWaitsForGit(const URL& root) const;
    // Why the latest refresh of that index failed; none after one that did not.
    std::optional<QString> indexRefreshFailure(const URL& root) const;
    // The snapshot of the run in progress, a fresh stored one, or that of a forced run now.
    QCoro::Task<std::optional<GitStatusSnapshot>> status(GitRepository repository);

    // Item answers, through the cached answer of the item's parent folder.
    std::optional<GitFileState> state(const URL& item, bool isDirectory);
    const GitPathStatus* pathStatus(const URL& item);
    bool isIgnored(const URL& item);
    std::optional<GitBadge> badge(const URL& item, bool isDirectory);

    // For tests: folders with a recorded answer.
    std::size_t knownFolderCount() const noexcept { return m_repositoriesByFolder.size(); }

private:
    friend class GitObservation;
    using Found = std::optional<GitRepository>;
    struct FolderAnswer {
        Found repository;
        std::optional<QString> branch;   // read beside the discovery, off the GUI thread
    };
    struct Discovered {
        Found repository;
        std::optional<QString> branch;
    };
    struct Finding {
        std::uint64_t id = 0;
        SharedTask<Discovered> task;
    };
    struct Failure {
        GitStatusSnapshot::Outcome outcome;
        GitStatusSnapshot::Clock::time_point date;
    };
    struct Watching {
        std::unique_ptr<GitRepoWatcher> watcher;
        std::int64_t count = 0;
    };
    struct Placed {
        const GitStatusSnapshot* snapshot;
        std::string relativePath;
    };
    template<class T>
    using PathMap = std::unordered_map<std::string, T>;

    SharedTask<Discovered> find(const std::string& folderPath, bool fresh);
    static QCoro::Task<Discovered> discover(QPointer<GitStatusStore> self, Backend backend, std::string folderPath,
                                            std::uint64_t id, bool enabled);
    static QCoro::Task<std::unique_ptr<GitObservation>> observing(QPointer<GitStatusStore> self, URL folder);
    void watch(const GitRepository& repository, GitEventFilter filter);
    void record(const Discovered& answer, const std::string& folderPath);
    void invalidateRootPath(const std::string& rootPath);
    void endObserving(const std::string& rootPath);
    static QCoro::Task<GitStatusSnapshot> run(QPointer<GitStatusStore> self, GitRepository repository,
                                              std::chrono::nanoseconds delay, GitIgnoredMode mode, double timeout);
    void finish(const GitRepository& repository, const GitStatusSnapshot& snapshot);
    static QCoro::Task<std::optional<GitStatusSnapshot>> statusOf(QPointer<GitStatusStore> self,
                                                                  GitRepository repository);
    void post(const GitRepository& repository);
    void refreshIndex(const GitRepository& repository);
    static QCoro::Task<void> refreshingIndex(QPointer<GitStatusStore> self, GitRepository repository,
                                             QCoro::Task<GitIndexRefresh::Result> refreshing);

    std::optional<Placed> locateItem(const URL& item);
    std::optional<Placed> locateItem(std::string_view path);

    Backend m_backend;
    NotificationCenter& m_center;
    std::int64_t m_completedRuns = 0;
    std::uint64_t m_lastFindingId = 0;
    PathMap<FolderAnswer> m_repositoriesByFolder;
    PathMap<GitRepository> m_repositoriesByRoot;
    PathMap<std::optional<QString>> m_branchesByRoot;
    PathMap<GitStatusSnapshot> m_snapshots;
    PathMap<Failure> m_lastFailure;
    std::unordered_set<std::string> m_stale;
    PathMap<SharedTask<GitStatusSnapshot>> m_running;
    std::unordered_set<std::string> m_rerun;
    PathMap<ContinuousClock::time_point> m_lastStart;
    PathMap<Watching> m_watchers;
    PathMap<Finding> m_finding;
    std::unordered_set<std::string> m_refreshingIndex;
    PathMap<ContinuousClock::time_point> m_lastIndexRefresh;   // the end of the latest that did not help
    PathMap<QString> m_indexRefreshFailure;
    std::unordered_set<std::string> m_waitingForGit;
};

} // namespace vf
