/*
 * Stands in for git under a GitStatusStore, so a test decides what a discovery, a status run or an
 * index refresh answers, and when. ScriptedGit keeps the scripts and counters, its backend() wraps
 * them in the callbacks the store calls, and FakeStore joins the two and records what was posted.
 * A run or index refresh takes its outcome from the front of a queue and may then wait on a
 * one-shot until the test releases it. Discovery happens on other threads, so its counters are
 * atomic and its gate has a mutex; the scripts belong to the GUI thread.
 */
#pragma once

#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"

#include "TestSupport/RunTask.h"

#include <QObject>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vf::test {

// A git the store cannot tell from the real one: repositories from a table of roots, status runs
// that answer scripted outcomes (held until released when `holding`), watchers that count.
struct ScriptedGit {
    // An exhausted script gives ok with fingerprint 1 again and again, so the store sees identical
    // output and posts only the first.
    struct Run {
        GitStatusSnapshot::Outcome outcome = GitStatusSnapshot::Outcome::ok();
        std::int64_t fingerprint = 1;
    };

    class Watcher final : public GitRepoWatcher {
    public:
        Watcher(ScriptedGit* git, GitEventFilter filter) : m_git(git), m_filter(std::move(filter)) { ++m_git->watchersAlive; }
        ~Watcher() override { --m_git->watchersAlive; }
        void update(const GitStatusSnapshot& snapshot) override
        {
            ++m_git->updates;
            m_filter.ignoredDirectories = snapshot.ignoredDirectories;
            m_filter.ignoredFiles = snapshot.ignoredFiles;
        }
        GitEventFilter filter() const override { return m_filter; }
        std::size_t watchCount() const override { return 0; }

    private:
        // Not owned. The destructor still writes through it, so the git has to outlive its
        // watchers.
        ScriptedGit* m_git;
        GitEventFilter m_filter;
    };

    // Set up before the store is made; read on discovery threads.
    bool available = true;
    // Read on discovery threads, which may outlive the test's store.
    std::vector<GitRepository> repositories;
    std::atomic<int> locates {0};
    std::atomic<int> branchReadsOnMain {0};
    // When gated, each locate (numbered from 1) waits until the test lets its number through.
    bool gated = false;   // under `gate` once the store is made
    // Numbers of the locates that answer none even where a repository matches. Read without the
    // lock, so fill it before those locates begin.
    std::set<int> findingNothing;
    std::mutex gate;
    std::condition_variable gateChanged;
    std::set<int> letThrough;
    std::atomic<int> located {0};

    // GUI thread.
    std::deque<Run> script;
    GitStatusSnapshot contents;   // entries and ignored sets of every snapshot
    bool holding = false;
    std::deque<std::shared_ptr<OneShot<bool>>> held;
    int loads = 0;
    std::vector<std::chrono::steady_clock::time_point> starts;
    // Index refreshes, when the backend has them: scripted outcomes (refreshed once the script
    // is empty), held until released when `holdingRefresh`.
    bool refreshesIndex = false;
    std::deque<GitIndexRefresh::Result> refreshScript;
    int indexRefreshes = 0;
    bool holdingRefresh = false;
    std::deque<std::shared_ptr<OneShot<bool>>> heldRefreshes;
    bool refuseWatchers = false;
    int watchersMade = 0;
    int watchersAlive = 0;
    int updates = 0;
    // One for each watcher made, in that order. They stay after the watcher has gone, so a test
    // can send a late event.
    std::vector<std::function<void()>> changeHandlers;

    static GitRepository repository(const std::string& root)
    {
        return GitRepository(URL::fileURL(root, true), URL::fileURL(root + "/.git", true), false, false);
    }

    void release()
    {
        // The queue must not be empty. Waiting for `loads` to rise first is enough, since load()
        // queues its shot without suspending in between.
        auto shot = held.front();
        held.pop_front();
        shot->answer(true);
    }

    void releaseRefresh()
    {
        auto shot = heldRefreshes.front();
        heldRefreshes.pop_front();
        shot->answer(true);
    }

    // A number stays let through, so this may come before its locate does. Waiters watch for
    // different numbers, hence notify_all: waking one could wake the wrong one.
    void letLocateThrough(int number)
    {
        std::lock_guard lock(gate);
        letThrough.insert(number);
        gateChanged.notify_all();
    }
    void openGate()
    {
        std::lock_guard lock(gate);
        gated = false;
        gateChanged.notify_all();
    }

    std::optional<GitRepository> locate(const URL& folder)
    {
        const int number = ++locates;
        {
            std::unique_lock lock(gate);
            gateChanged.wait(lock, [&] { return !gated || letThrough.contains(number); });
        }
        // Counts on both ways out, after the answer is made but before the caller has it, so a
        // test still has to settle before it looks at the store.
        struct Counted {
            std::atomic<int>& count;
            ~Counted() { ++count; }
        } counted {located};
        if (findingNothing.contains(number))
            return std::nullopt;
        const std::string path = folder.path();
        const GitRepository* innermost = nullptr;
        // The longest matching root wins: /r/nested/inner/x lies under /r/nested (9 characters)
        // and /r/nested/inner (15), and the latter is answered. The added slash keeps /r/repo from
        // claiming /r/repository.
        for (const auto& repository : repositories) {
            const std::string& root = repository.rootPath;
            if ((path == root || path.starts_with(root + "/"))
                && (!innermost || root.size() > innermost->rootPath.size()))
                innermost = &repository;
        }
        return innermost ? std::optional(*innermost) : std::nullopt;
    }

    // The repository is taken by value because a coroutine keeps its parameters across a
    // suspension, but not what a reference points to. The raw pointer does not keep the git alive.
    static QCoro::Task<GitStatusSnapshot> load(ScriptedGit* git, GitRepository repository)
    {
        ++git->loads;
        git->starts.push_back(std::chrono::steady_clock::now());
        Run run;
        if (!git->script.empty()) {
            run = git->script.front();
            git->script.pop_front();
        }
        GitStatusSnapshot snapshot = git->contents;
        // Read once as the run starts: clearing `holding` later does not free a run already held.
        // Outcome and contents are chosen by now, so changing them during the hold does not affect
        // this run.
        if (git->holding) {
            auto shot = std::make_shared<OneShot<bool>>();
            git->held.push_back(shot);
            co_await OneShot<bool>::wait(shot);
        }
        snapshot.repository = std::move(repository);
        snapshot.outcome = run.outcome;
        snapshot.fingerprint = run.fingerprint;
        // Stamped after the hold, so a snapshot's age counts from the run's end.
        snapshot.date = GitStatusSnapshot::Clock::now();
        co_return snapshot;
    }

    static QCoro::Task<GitIndexRefresh::Result> refreshIndex(ScriptedGit* git)
    {
        ++git->indexRefreshes;
        GitIndexRefresh::Result result {GitIndexRefresh::Outcome::refreshed, {}};
        if (!git->refreshScript.empty()) {
            result = git->refreshScript.front();
            git->refreshScript.pop_front();
        }
        if (git->holdingRefresh) {
            auto shot = std::make_shared<OneShot<bool>>();
            git->heldRefreshes.push_back(shot);
            co_await OneShot<bool>::wait(shot);
        }
        co_return result;
    }

    static QCoro::Task<GitEventFilter> readFilter(GitRepository repository)
    {
        GitEventFilter filter;
        filter.rootPaths = {repository.rootPath};
        filter.gitPaths = {repository.gitDirectory.path()};
        co_return filter;
    }

    // The discovery threads keep the fake alive: one may still run when the test's store is gone.
    static GitStatusStore::Backend backend(std::shared_ptr<ScriptedGit> git)
    {
        GitStatusStore::Backend backend;
        backend.isAvailable = [git] { return git->available; };
        backend.locate = [git](const URL& folder) { return git->locate(folder); };
        backend.branchName = [git](const GitRepository& repository) -> std::optional<QString> {
            if (isMainThread())
                ++git->branchReadsOnMain;
            if (repository.rootPath.ends_with("detached"))
                return std::nullopt;
            return QStringLiteral("main");
        };
        // The mode and the number are ignored: a run times out when the script says so, not by the
        // clock.
        backend.load = [git](GitRepository repository, GitIgnoredMode, double) {
            return load(git.get(), std::move(repository));
        };
        backend.readFilter = &ScriptedGit::readFilter;
        // Looked at once, here; setting the flag after the store is made changes nothing.
        if (git->refreshesIndex)
            backend.refreshIndex = [git](GitRepository, double) { return refreshIndex(git.get()); };
        backend.makeWatcher = [git](const GitRepository&, GitEventFilter filter, const GitStatusSnapshot* snapshot,
                                    std::function<void()> onChange) -> std::unique_ptr<GitRepoWatcher> {
            if (git->refuseWatchers)
                return nullptr;
            ++git->watchersMade;
            git->changeHandlers.push_back(std::move(onChange));
            auto watcher = std::make_unique<Watcher>(git.get(), std::move(filter));
            if (snapshot)
                watcher->update(*snapshot);
            return watcher;
        };
        return backend;
    }
};

// A store over the fake with short tuning, and what it posted.
struct FakeStore {
    std::shared_ptr<ScriptedGit> shared = std::make_shared<ScriptedGit>();
    ScriptedGit& git = *shared;
    NotificationCenter center;
    QObject receiver;
    std::vector<QUrl> posted;
    // Runs parallel to `posted`: the number of watcher updates counted by the time of that post.
    std::vector<int> updatesWhenPosted;
    std::unique_ptr<GitStatusStore> store;

    explicit FakeStore(std::vector<std::string> roots = {"/r/repo"}, bool available = true, bool refreshesIndex = false)
    {
        git.available = available;
        git.refreshesIndex = refreshesIndex;
        for (const auto& root : roots)
            git.repositories.push_back(ScriptedGit::repository(root));
        store = std::make_unique<GitStatusStore>(ScriptedGit::backend(shared), center);
        store->minimumInterval = 0.01;
        center.observe(QString::fromLatin1(GitStatusStore::gitStatusDidChange), &receiver,
                       [this](const Notification& notification) {
                           posted.push_back(notification.userInfo.value(QStringLiteral("root")).toUrl());
                           updatesWhenPosted.push_back(git.updates);
                       },
                       store.get());
    }

    ~FakeStore()
    {
        // The store goes first, then opening the gate ends threads still waiting in locate(). They
        // hold the fake through a shared pointer and would otherwise wait for ever.
        store.reset();
        git.openGate();
    }

    const GitRepository& repository(std::size_t index = 0) const { return git.repositories.at(index); }
    URL root(std::size_t index = 0) const { return repository(index).root; }

    // Runs the event loop until what the store queued or put on its timers has happened: a run
    // that was going to start has started by then.
    bool settled()
    {
        // The first drain lets queued calls set their timers, the wait passes timers up to 50 ms
        // (the interval set above is 10 ms), and the second drain runs what those timers queued.
        // Longer timers need a wait of their own.
        return drainQueued(3) && waitPastTimers(std::chrono::milliseconds(50)) && drainQueued(3);
    }
    // Met by more runs than asked for as well, so check `loads` where the exact count matters.
    bool runsCompleted(std::int64_t count) { return waitUntil([&] { return store->completedRuns() >= count; }); }
};

} // namespace vf::test
