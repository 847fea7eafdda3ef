/*
 * Keeps one git snapshot per work tree and decides when git runs again. A folder is first
 * discovered, which files its repository; a refresh then starts a run, and its end stores the
 * snapshot, updates the watcher and posts a change. Requests that arrive during a run or an index
 * refresh collapse into one follow-up, and a run that times out leads to a refresh of git's index.
 * The maps are touched on the store's thread only, while slow work is awaited, so every coroutine
 * holds the store by a QPointer and checks it after each wait before using it again.
 */
#include "Dev/GitStatusStore.h"

#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <exception>

namespace vf {

namespace {

// Resumes on a later turn of this thread's event loop, after at least `delay`: the store's tasks
// never run their first step inside the call that starts them, so their entries are filed first.
QCoro::Task<void> pause(std::chrono::nanoseconds delay)
{
    // Shared between this coroutine and the posted callback, so the shot lives until both are done
    // with it.
    auto shot = std::make_shared<OneShot<bool>>();
    auto begin = [shot, delay] {
        ResumeContext::current().postAfter(delay, [shot] { shot->answer(true); });
    };
    co_await OneShot<bool>::wait(shot, std::move(begin));
}

// Fractions survive: 0.5 becomes 500,000,000 nanoseconds.
std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

double secondsSince(GitStatusSnapshot::Clock::time_point date)
{
    return std::chrono::duration<double>(GitStatusSnapshot::Clock::now() - date).count();
}

// The lookups by URL in this file go through here, so that different texts for one folder meet at
// the same map key.
std::string keyOf(const URL& url)
{
    return URL::lexicalPath(url.path());
}

// Stands in for a run that gave no snapshot, because the load threw or the store was gone before
// it began.
GitStatusSnapshot failedRun(const GitRepository& repository, const QString& message)
{
    GitStatusSnapshot snapshot;
    snapshot.repository = repository;
    snapshot.outcome = GitStatusSnapshot::Outcome::failed(message);
    snapshot.date = GitStatusSnapshot::Clock::now();
    return snapshot;
}

} // namespace

GitStatusStore::GitStatusStore(Backend backend, NotificationCenter& center, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_center(center)
{
    assertMainThread();
    // Asked once, at construction. A backend without this function counts as unavailable, and then
    // neither discoveries nor runs reach git.
    isEnabled = m_backend.isAvailable && m_backend.isAvailable();
}

GitStatusStore::~GitStatusStore() = default;

// None has two meanings: the folder is known to lie in no repository, or it is not known yet. In
// the second case a discovery starts, and a change is posted if it finds a repository.
std::optional<GitRepository> GitStatusStore::repositoryContaining(const URL& folder)
{
    if (!folder.isFileURL())
        return std::nullopt;
    const std::string path = keyOf(folder);
    if (const auto found = m_repositoriesByFolder.find(path); found != m_repositoriesByFolder.end())
        return found->second.repository;
    find(path, false);
    return std::nullopt;
}

std::optional<GitRepository> GitStatusStore::repositoryForItem(const URL& item)
{
    if (!item.isFileURL())
        return std::nullopt;
    // The item's parent is looked up, so a work tree's own folder is answered by whatever contains
    // it, not by itself.
    return repositoryContaining(URL::fileURL(keyOf(item)).deletingLastPathComponent());
}

QCoro::Task<std::optional<GitRepository>> GitStatusStore::repositoryFound(URL folder)
{
    if (!folder.isFileURL())
        co_return std::nullopt;
    const std::string path = keyOf(folder);
    // co_return of a stored lvalue would move it out of the map (QCoro's return_value): copy it.
    if (const auto found = m_repositoriesByFolder.find(path); found != m_repositoriesByFolder.end())
        co_return std::optional<GitRepository>(found->second.repository);
    // Nothing of the store is touched after the wait, so it may be gone by then.
    const SharedTask<Discovered> finding = find(path, false);
    // The local copy of the shared task keeps it alive through the wait, although the discovery
    // erases its entry in m_finding when it ends.
    const Discovered answer = co_await finding.value();
    co_return answer.repository;
}

std::optional<QString> GitStatusStore::placeholderBranch(const GitRepository& repository) const
{
    const auto found = m_branchesByRoot.find(repository.rootPath);
    // None both for an unknown root and for a known one whose branch name could not be told.
    return found == m_branchesByRoot.end() ? std::nullopt : found->second;
}

const GitStatusSnapshot* GitStatusStore::snapshot(const URL& root) const
{
    const auto found = m_snapshots.find(keyOf(root));
    return found == m_snapshots.end() ? nullptr : &found->second;
}

// Unlike the lookup by root, this can start a discovery, as it must first learn which repository
// the folder belongs to.
const GitStatusSnapshot* GitStatusStore::snapshotContaining(const URL& folder)
{
    const auto repository = repositoryContaining(folder);
    if (!repository)
        return nullptr;
    const auto found = m_snapshots.find(repository->rootPath);
    return found == m_snapshots.end() ? nullptr : &found->second;
}

// Kept apart from the snapshots: after a failed run the items may still show an older good
// snapshot, and only this tells that it is out of date.
std::optional<GitStatusSnapshot::Outcome> GitStatusStore::lastFailure(const URL& root) const
{
    const auto found = m_lastFailure.find(keyOf(root));
    if (found == m_lastFailure.end())
        return std::nullopt;
    return found->second.outcome;
}

bool GitStatusStore::isWatching(const URL& root) const
{
    return m_watchers.contains(keyOf(root));
}

bool GitStatusStore::isRefreshingIndex(const URL& root) const
{
    return m_refreshingIndex.contains(keyOf(root));
}

bool GitStatusStore::indexRefreshWaitsForGit(const URL& root) const
{
    return m_waitingForGit.contains(keyOf(root));
}

std::optional<QString> GitStatusStore::indexRefreshFailure(const URL& root) const
{
    const auto found = m_indexRefreshFailure.find(keyOf(root));
    return found == m_indexRefreshFailure.end() ? std::nullopt : std::optional(found->second);
}

// Discovery.

SharedTask<GitStatusStore::Discovered> GitStatusStore::find(const std::string& folderPath, bool fresh)
{
    // A caller content with a pending answer joins it, so many cells asking about one folder cause
    // one discovery. A fresh one never joins, because the pending one may have looked at the disk
    // too early.
    if (!fresh) {
        if (const auto finding = m_finding.find(folderPath); finding != m_finding.end())
            return finding->second.task;
    }
    // The number tells a discovery whether it is still the newest for its folder. One that was
    // replaced still answers those who await it but files nothing.
    const std::uint64_t id = ++m_lastFindingId;
    auto task = SharedTask<Discovered>::start([&](CancelToken) {
        return discover(QPointer<GitStatusStore>(this), m_backend, folderPath, id, isEnabled);
    });
    // A discovery started before for this folder no longer counts.
    m_finding[folderPath] = Finding {id, task};
    return task;
}

QCoro::Task<GitStatusStore::Discovered> GitStatusStore::discover(QPointer<GitStatusStore> self, Backend backend,
                                                                 std::string folderPath, std::uint64_t id,
                                                                 bool enabled)
{
    Discovered answer;
    if (enabled) {
        // HEAD is read here too, off the GUI thread, for the branch pill's placeholder.
        auto job = [locate = std::move(backend.locate), branchName = std::move(backend.branchName), folderPath] {
            Discovered found;
            found.repository = locate(URL::fileURL(folderPath, true));
            if (found.repository && branchName)
                found.branch = branchName(*found.repository);
            return found;
        };
        // The job carries its own copies of the functions and the path and nothing of the store,
        // since it runs on another thread and may outlive it.
        answer = co_await OwnThread::run(std::move(job));
    } else {
        // Even without work the answer must come on a later turn: find files the entry in
        // m_finding after this coroutine has started, and an entry erased too early would then
        // stay for good.
        co_await pause(std::chrono::nanoseconds(0));
    }
    if (!self)
        co_return answer;
    const auto finding = self->m_finding.find(folderPath);
    if (finding == self->m_finding.end() || finding->second.id != id)
        co_return answer;
    self->m_finding.erase(finding);
    // Must be read before the answer is recorded, which makes the folder known.
    const bool wasUnknown = !self->m_repositoriesByFolder.contains(folderPath);
    self->record(answer, folderPath);
    if (answer.repository && wasUnknown)
        self->post(*answer.repository);
    co_return answer;
}

void GitStatusStore::record(const Discovered& answer, const std::string& folderPath)
{
    // A folder whose repository changed is overwritten in place. The limit is tested before
    // adding, so the map can reach folderLimit + 1 entries; the next answer to add then clears it
    // and starts again with one.
    const auto known = m_repositoriesByFolder.find(folderPath);
    if (known != m_repositoriesByFolder.end() && known->second.repository != answer.repository) {
        known->second = FolderAnswer {answer.repository, answer.branch};
    } else {
        // Every folder browsed adds one: past the limit all are discovered again.
        if (m_repositoriesByFolder.size() > folderLimit)
            m_repositoriesByFolder.clear();
        m_repositoriesByFolder.insert_or_assign(folderPath, FolderAnswer {answer.repository, answer.branch});
    }
    // These two maps are filed by root and are not cleared with the folders, so invalidating a
    // root still finds its repository.
    if (answer.repository) {
        m_repositoriesByRoot.insert_or_assign(answer.repository->rootPath, *answer.repository);
        m_branchesByRoot.insert_or_assign(answer.repository->rootPath, answer.branch);
    }
}

// Observing.

QCoro::Task<std::unique_ptr<GitObservation>> GitStatusStore::observe(URL folder)
{
    // The work is in a static coroutine because one that is a member would hold a bare this across
    // its waits.
    return observing(QPointer<GitStatusStore>(this), std::move(folder));
}

QCoro::Task<std::unique_ptr<GitObservation>> GitStatusStore::observing(QPointer<GitStatusStore> self, URL folder)
{
    if (!self || !folder.isFileURL())
        co_return std::unique_ptr<GitObservation>();
    // Always afresh: a repository that appeared, moved or vanished shows when a pane shows the folder anew.
    const SharedTask<Discovered> finding = self->find(keyOf(folder), true);
    const Discovered answer = co_await finding.value();
    if (!self || !answer.repository)
        co_return std::unique_ptr<GitObservation>();
    const GitRepository repository = *answer.repository;
    // The task is made while the store is known to exist; the wait then needs only the task, not
    // the backend.
    auto reading = self->m_backend.readFilter(repository);
    GitEventFilter filter = co_await std::move(reading);
    if (!self)
        co_return std::unique_ptr<GitObservation>();
    // Counts this observer in before the observation is handed out; endObserving takes it off
    // again.
    self->watch(repository, std::move(filter));
    co_return std::make_unique<GitObservation>(repository, self.data());
}

void GitStatusStore::watch(const GitRepository& repository, GitEventFilter filter)
{
    const std::string& root = repository.rootPath;
    // Both iterators are used again after the refresh below. That holds because a run does its
    // first step on a later turn, so refresh changes neither of these maps here.
    const auto stored = m_snapshots.find(root);
    const auto watching = m_watchers.find(root);
    const bool hasSnapshot = stored != m_snapshots.end();
    // Age matters only while nobody watches: with a watcher, changes mark the root stale, so an
    // old snapshot without that mark is still taken as current.
    if (!hasSnapshot)
        refresh(repository);
    else if (watching == m_watchers.end() && secondsSince(stored->second.date) >= maximumAge)
        refresh(repository);
    else if (m_stale.contains(root))
        refresh(repository);

    // Further observers of a root share its watcher and only raise the count; the filter just read
    // is dropped.
    if (watching != m_watchers.end()) {
        ++watching->second.count;
        return;
    }
    // The watcher takes the ignored sets from the snapshot, when there is one.
    filter.ignoredDirectories.clear();
    filter.ignoredFiles.clear();
    auto changed = [self = QPointer<GitStatusStore>(this), root] {
        if (self)
            self->invalidateRootPath(root);
    };
    auto watcher = m_backend.makeWatcher(repository, std::move(filter), hasSnapshot ? &stored->second : nullptr,
                                         std::move(changed));
    // Without a watcher nothing is counted: isWatching stays false, endObserving finds nothing to
    // take off, and the next observer tries again.
    if (watcher)
        m_watchers.insert_or_assign(root, Watching {std::move(watcher), 1});
}

void GitStatusStore::endObserving(const std::string& rootPath)
{
    const auto watching = m_watchers.find(rootPath);
    if (watching == m_watchers.end())
        return;
    // The last observer to leave destroys the watcher. The snapshot stays and serves the next one
    // until it is too old.
    if (--watching->second.count <= 0)
        m_watchers.erase(watching);
}

// Invalidation and runs.

void GitStatusStore::invalidate(const URL& root)
{
    invalidateRootPath(keyOf(root));
}

void GitStatusStore::invalidateContaining(const URL& item)
{
    if (const auto repository = repositoryContaining(item))
        invalidateRootPath(repository->rootPath);
}

void GitStatusStore::invalidateRootPath(const std::string& rootPath)
{
    // Marked before the refresh, which may start nothing during the back-off. The mark then stays
    // until a run begins, so that status and watch still see that the snapshot is outdated.
    m_stale.insert(rootPath);
    if (const auto known = m_repositoriesByRoot.find(rootPath); known != m_repositoriesByRoot.end()) {
        // A copy, since refresh assigns to this same map entry and must not be given a reference
        // into it.
        const GitRepository repository = known->second;
        refresh(repository);
    }
}

void GitStatusStore::refresh(const GitRepository& repository, bool force)
{
    if (!isEnabled)
        return;
    const std::string root = repository.rootPath;
    m_repositoriesByRoot.insert_or_assign(root, repository);
    // After a time-out, ordinary requests are dropped for timeoutBackoff seconds, or a slow
    // repository would keep git busy without pause. Force skips only this check, not the one for a
    // run already going.
    if (!force) {
        const auto failure = m_lastFailure.find(root);
        if (failure != m_lastFailure.end() && failure->second.outcome.kind == GitStatusSnapshot::Outcome::Case::timedOut
            && secondsSince(failure->second.date) < timeoutBackoff)
            return;
    }
    // A run during the index's refresh would hash every file again: one follows the refresh.
    if (m_running.contains(root) || m_refreshingIndex.contains(root)) {
        // A set, so ten changes during one run still ask for a single follow-up.
        m_rerun.insert(root);
        return;
    }
    std::chrono::nanoseconds delay(0);
    // Measured from start to start. With a minimumInterval of 2 and a last start 0.5 seconds ago
    // the run waits 1.5 seconds; after 3 seconds the difference is negative and becomes 0.
    if (const auto last = m_lastStart.find(root); last != m_lastStart.end())
        delay = std::max(std::chrono::nanoseconds(0), seconds(minimumInterval) - (ContinuousClock::now() - last->second));
    // The mode and limit of now: later changes of the fields don't reach this run.
    m_running.insert_or_assign(root, SharedTask<GitStatusSnapshot>::start([&](CancelToken) {
        return run(QPointer<GitStatusStore>(this), repository, delay, ignoredMode, timeout);
    }));
}

QCoro::Task<GitStatusSnapshot> GitStatusStore::run(QPointer<GitStatusStore> self, GitRepository repository,
                                                   std::chrono::nanoseconds delay, GitIgnoredMode mode, double timeout)
{
    co_await pause(delay);
    if (!self)
        co_return failedRun(repository, QString());
    // Stamped after the pause, so that the interval counts from when git really starts.
    self->m_lastStart.insert_or_assign(repository.rootPath, ContinuousClock::now());
    // Events from here on mark the repository stale again and ask for a follow-up.
    self->m_stale.erase(repository.rootPath);
    std::optional<GitStatusSnapshot> loaded;
    try {
        auto loading = self->m_backend.load(repository, mode, timeout);
        loaded.emplace(co_await std::move(loading));
    } catch (const std::exception& error) {
        // An exception becomes a failed snapshot so that finish is still reached. Otherwise the
        // root would stay in m_running, and each later refresh would only note a rerun.
        loaded.emplace(failedRun(repository, QString::fromUtf8(error.what())));
    }
    if (self)
        self->finish(repository, *loaded);
    co_return std::move(*loaded);
}

void GitStatusStore::finish(const GitRepository& repository, const GitStatusSnapshot& snapshot)
{
    const std::string& root = repository.rootPath;
    // First of all, because the follow-up at the end would otherwise take this run for one still
    // going.
    m_running.erase(root);
    ++m_completedRuns;
    const auto previous = m_snapshots.find(root);
    // Copied now, as storing the new snapshot overwrites the old one in place.
    const std::optional<std::int64_t> previousFingerprint
        = previous == m_snapshots.end() ? std::nullopt : std::optional(previous->second.fingerprint);
    bool keep = true;
    if (snapshot.isComplete()) {
        m_lastFailure.erase(root);
    } else {
        m_lastFailure.insert_or_assign(root, Failure {snapshot.outcome, snapshot.date});
        // Items keep their last good badges; a first run always leaves a snapshot.
        keep = previous == m_snapshots.end() || !previous->second.isComplete();
    }
    if (keep)
        m_snapshots.insert_or_assign(root, snapshot);
    // There is an entry in either case: the new snapshot was just stored, or it was passed over
    // for an earlier complete one.
    const GitStatusSnapshot& stored = m_snapshots.at(root);
    // A failed run that left the old snapshot in place compares equal here, so neither the watcher
    // nor the views are told.
    if (!previousFingerprint || *previousFingerprint != stored.fingerprint) {
        if (const auto watching = m_watchers.find(root); watching != m_watchers.end())
            watching->second.watcher->update(stored);
        post(repository);
    }
    // Before the follow-up, so that a run which passes the back-off finds the index refresh going
    // and waits for it.
    if (snapshot.outcome.kind == GitStatusSnapshot::Outcome::Case::timedOut)
        refreshIndex(repository);
    if (m_rerun.erase(root) > 0) {
        if (const auto known = m_repositoriesByRoot.find(root); known != m_repositoriesByRoot.end()) {
            const GitRepository next = known->second;
            refresh(next);
        }
    }
}

void GitStatusStore::post(const GitRepository& repository)
{
    m_center.post(QString::fromLatin1(gitStatusDidChange), this,
                  QVariantMap {{QStringLiteral("root"), repository.root.toQUrl()}});
}

void GitStatusStore::refreshIndex(const GitRepository& repository)
{
    const std::string& root = repository.rootPath;
    if (!m_backend.refreshIndex || m_refreshingIndex.contains(root))
        return;
    const auto last = m_lastIndexRefresh.find(root);
    // Only refreshes that ended unchanged or failed set this time, so one that helped does not
    // delay the next.
    if (last != m_lastIndexRefresh.end() && ContinuousClock::now() - last->second < seconds(indexRefreshInterval))
        return;
    // Entered before the work starts: from here on refresh only notes a rerun for this root.
    m_refreshingIndex.insert(root);
    auto refreshing = m_backend.refreshIndex(repository, indexRefreshTimeout);
    spawn(refreshingIndex(QPointer<GitStatusStore>(this), repository, std::move(refreshing)),
          "GitStatusStore.refreshIndex");
    // The pill tells why the badges wait.
    post(repository);
}

QCoro::Task<void> GitStatusStore::refreshingIndex(QPointer<GitStatusStore> self, GitRepository repository,
                                                  QCoro::Task<GitIndexRefresh::Result> refreshing)
{
    using GitIndexRefresh::Outcome;
    GitIndexRefresh::Result done;
    try {
        done = co_await std::move(refreshing);
    } catch (const std::exception& error) {
        done = GitIndexRefresh::Result {Outcome::failed, QString::fromUtf8(error.what())};
    }
    if (!self)
        co_return;
    const std::string root = repository.rootPath;
    // Must precede the refresh calls below, which would otherwise be put off in favour of an index
    // refresh that is already over.
    self->m_refreshingIndex.erase(root);
    // Runs go on meanwhile: that git may be the user's status, which refreshes the index itself.
    if (done.outcome == Outcome::busy)
        self->m_waitingForGit.insert(root);
    // Any other outcome clears the message, so an old failure is not shown after a later attempt
    // that went better.
    if (done.outcome == Outcome::failed)
        self->m_indexRefreshFailure.insert_or_assign(root, done.message);
    else
        self->m_indexRefreshFailure.erase(root);
    // One that did not help holds the next back for a while: a repository whose runs time out
    // with a fresh index would otherwise be refreshed after every run.
    if (done.outcome == Outcome::unchanged || done.outcome == Outcome::failed)
        self->m_lastIndexRefresh.insert_or_assign(root, ContinuousClock::now());
    self->post(repository);
    switch (done.outcome) {
    case Outcome::refreshed:
    case Outcome::unchanged:
        // Forced: past the back-off of the run that timed out. Without a refresh to do, the
        // user's git may have done it meanwhile.
        self->m_rerun.erase(root);
        // This run also serves whatever asked for a rerun, hence that request is dropped just
        // before.
        self->refresh(repository, true);
        break;
    case Outcome::busy: {
        // Tried again shortly while runs still time out.
        const auto retry = std::chrono::duration_cast<std::chrono::milliseconds>(seconds(self->indexRefreshRetry));
        // The store is the timer's context object, so the callback does not fire once the store is
        // destroyed.
        QTimer::singleShot(retry, self.data(), [self, repository] {
            if (!self)
                return;
            const std::string& root = repository.rootPath;
            self->m_waitingForGit.erase(root);
            // A run completed in the meantime has removed the failure. Then the index needs no
            // refresh, and the post only tells that the waiting is over.
            const auto failure = self->m_lastFailure.find(root);
            if (failure != self->m_lastFailure.end()
                && failure->second.outcome.kind == GitStatusSnapshot::Outcome::Case::timedOut)
                self->refreshIndex(repository);
            else
                self->post(repository);
        });
        // Not forced, unlike after a refreshed index: nothing has become faster, so the back-off
        // still applies.
        if (self->m_rerun.erase(root) > 0)
            self->refresh(repository);
        break;
    }
    case Outcome::failed:
        if (self->m_rerun.erase(root) > 0)
            self->refresh(repository);
        break;
    }
}

QCoro::Task<std::optional<GitStatusSnapshot>> GitStatusStore::status(GitRepository repository)
{
    return statusOf(QPointer<GitStatusStore>(this), std::move(repository));
}

QCoro::Task<std::optional<GitStatusSnapshot>> GitStatusStore::statusOf(QPointer<GitStatusStore> self,
                                                                       GitRepository repository)
{
    if (!self)
        co_return std::nullopt;
    const std::string root = repository.rootPath;
    if (const auto running = self->m_running.find(root); running != self->m_running.end()) {
        // Finish erases the map entry before the waiter resumes, so the shared task is copied out
        // first. The caller gets this run's own result, even a failed one that the store does not
        // keep.
        const SharedTask<GitStatusSnapshot> run = running->second;
        co_return std::optional<GitStatusSnapshot>(co_await run.value());
    }
    const auto stored = self->m_snapshots.find(root);
    if (stored != self->m_snapshots.end() && !self->m_stale.contains(root)
        && secondsSince(stored->second.date) < self->maximumAge)
        co_return std::optional<GitStatusSnapshot>(stored->second);   // a copy: the store keeps its own
    // Someone is waiting for an answer, so the back-off is skipped.
    self->refresh(repository, true);
    if (const auto running = self->m_running.find(root); running != self->m_running.end()) {
        const SharedTask<GitStatusSnapshot> run = running->second;
        co_return std::optional<GitStatusSnapshot>(co_await run.value());
    }
    // No run started, because the store is disabled or the index is being refreshed: the last
    // snapshot is the answer, however old, or none if there never was one.
    const auto kept = self->m_snapshots.find(root);
    if (kept == self->m_snapshots.end())
        co_return std::nullopt;
    co_return std::optional<GitStatusSnapshot>(kept->second);
}

} // namespace vf
