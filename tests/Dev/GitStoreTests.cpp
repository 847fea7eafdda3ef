/*
 * Checks how GitStatusStore caches discoveries, spaces and folds status runs, backs off after a
 * time-out, shares watchers and refreshes the index, with a scripted git in place of the real one.
 * A test fills the script, asks the store, then waits on a counter such as `loads` or
 * completedRuns() before it compares. Showing that nothing more happened takes settled() first,
 * since an unwanted run or post may still be queued. Intervals are in seconds, set too long to end
 * during a test or short enough to wait out.
 */
#include "GitStoreFake.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <thread>

namespace vf::test {
namespace {

using Outcome = GitStatusSnapshot::Outcome;

URL folderURL(const std::string& path)
{
    return URL::fileURL(path, true);
}

// Uses the clock that load() stamps snapshots with; a time from another clock could not be
// compared.
double secondsSince(GitStatusSnapshot::Clock::time_point date)
{
    return std::chrono::duration<double>(GitStatusSnapshot::Clock::now() - date).count();
}

TEST(GitStatusStore, AFolderIsAnsweredFromTheCacheAfterOneDiscoveryAndOneNotification)
{
    struct Case {
        std::string folder;
        std::optional<std::string> root;
    };
    // The second spelling folds to /r/repo/lib. The fourth folder lies in two listed repositories
    // and belongs to the inner one.
    const std::vector<Case> cases {
        {"/r/repo/src/deep", "/r/repo"},
        {"/r/repo/./src/../lib/", "/r/repo"},
        {"/r/repo", "/r/repo"},
        {"/r/nested/inner/x", "/r/nested/inner"},
        {"/r/elsewhere", std::nullopt},
    };
    for (const auto& [folder, root] : cases) {
        SCOPED_TRACE(folder);
        FakeStore fake({"/r/repo", "/r/nested", "/r/nested/inner"});
        GitStatusStore& store = *fake.store;
        // The first call answers none at once and starts the discovery; the answer comes with a
        // later call.
        EXPECT_FALSE(store.repositoryContaining(folderURL(folder)));
        EXPECT_FALSE(store.repositoryContaining(folderURL(folder)));   // joins the discovery in progress
        // A none is recorded too, so the count reaches 1 for /r/elsewhere as well.
        ASSERT_TRUE(waitUntil([&] { return store.knownFolderCount() == 1; }));
        ASSERT_TRUE(fake.settled());
        EXPECT_EQ(fake.git.locates, 1);
        const auto answer = store.repositoryContaining(folderURL(folder));
        if (root) {
            ASSERT_EQ(fake.posted.size(), 1u);
            EXPECT_EQ(fake.posted[0], folderURL(*root).toQUrl());
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->rootPath, *root);
        } else {
            EXPECT_TRUE(fake.posted.empty());
            EXPECT_FALSE(answer);
        }
        ASSERT_TRUE(fake.settled());
        EXPECT_EQ(fake.git.locates, 1);   // a recorded answer, a none included, is not asked again
        EXPECT_EQ(fake.posted.size(), root ? 1u : 0u);
    }
}

TEST(GitStatusStore, WaitersOfOneDiscoveryShareItAndTheBranchIsReadOffTheGuiThread)
{
    FakeStore fake({"/r/repo", "/r/detached"});
    GitStatusStore& store = *fake.store;
    // Asked one after the other before the event loop is run for either, so the second meets the
    // discovery of the first.
    auto first = store.repositoryFound(folderURL("/r/repo/a"));
    auto second = store.repositoryFound(folderURL("/r/repo/a"));
    const auto one = runTask(std::move(first));
    const auto two = runTask(std::move(second));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, fake.repository(0));
    EXPECT_EQ(*two, fake.repository(0));
    EXPECT_EQ(fake.git.locates, 1);
    EXPECT_EQ(store.repositoryForItem(URL::fileURL("/r/repo/a/file.txt")), fake.repository(0));

    EXPECT_TRUE(runTask(store.repositoryFound(folderURL("/r/detached"))));
    EXPECT_FALSE(runTask(store.repositoryFound(folderURL("/r/none"))));
    // The branch was read during discovery. Reading it again here, on the GUI thread, would raise
    // the counter checked below.
    EXPECT_EQ(store.placeholderBranch(fake.repository(0)), QStringLiteral("main"));
    EXPECT_EQ(store.placeholderBranch(fake.repository(1)), std::nullopt);
    EXPECT_EQ(fake.git.branchReadsOnMain, 0);
}

TEST(GitStatusStore, ALateDiscoveryOfAFolderRediscoveredMeanwhileChangesNothing)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    fake.git.gated = true;
    // Locate 1 will answer none and locate 2 the repository, so a late none that was accepted
    // would show.
    fake.git.findingNothing = {1};
    const URL folder = folderURL("/r/repo/a");
    EXPECT_FALSE(store.repositoryContaining(folder));
    ASSERT_TRUE(waitUntil([&] { return fake.git.locates == 1; }));
    // Unlike repositoryContaining(), observing starts a discovery of its own although one is in
    // progress, and the newer one is the one that counts.
    auto observing = store.observe(folder);
    ASSERT_TRUE(waitUntil([&] { return fake.git.locates == 2; }));

    // The older discovery answers first: it no longer counts.
    fake.git.letLocateThrough(1);
    // `located` rises on the discovery thread; settling then gives the store time to receive that
    // answer and drop it.
    ASSERT_TRUE(waitUntil([&] { return fake.git.located == 1; }));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(store.knownFolderCount(), 0u);

    fake.git.letLocateThrough(2);
    const auto observation = runTask(std::move(observing));
    ASSERT_TRUE(observation);
    EXPECT_EQ(store.repositoryContaining(folder), fake.repository());
    ASSERT_FALSE(fake.posted.empty());
    EXPECT_EQ(fake.posted[0], fake.root().toQUrl());
}

TEST(GitStatusStore, RefreshesDuringARunAreFoldedIntoOneFollowUp)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    fake.git.holding = true;
    store.refresh(fake.repository());
    ASSERT_TRUE(waitUntil([&] { return fake.git.loads == 1; }));
    // Ten requests, five of them forced (i = 0, 2, 4, 6, 8), while the first run is held. They
    // must add one run, not ten.
    for (int i = 0; i < 10; ++i)
        store.refresh(fake.repository(), i % 2 == 0);
    fake.git.release();
    ASSERT_TRUE(waitUntil([&] { return fake.git.loads == 2; }));
    EXPECT_EQ(store.completedRuns(), 1);
    fake.git.release();
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 2);
    EXPECT_EQ(store.completedRuns(), 2);
}

TEST(GitStatusStore, RunsOfOneRepositoryStartTheMinimumIntervalApart)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    // Replaces the 0.01 of FakeStore. Both refreshes are plain and the second is asked as soon as
    // the first run is complete, so the gap comes from the interval alone.
    store.minimumInterval = 0.3;
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.runsCompleted(1));
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_EQ(fake.git.starts.size(), 2u);
    // The store notes a start just before it calls the loader, where the fake notes it.
    EXPECT_GE(fake.git.starts[1] - fake.git.starts[0], std::chrono::milliseconds(295));
}

TEST(GitStatusStore, AfterATimeOutOnlyForcedRunsHappenUntilTheBackOffEnds)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    // An hour, so the back-off cannot run out by itself during the test.
    store.timeoutBackoff = 3600;
    fake.git.script = {{Outcome::timedOut(), 1}, {Outcome::timedOut(), 2}, {Outcome::ok(), 3}};
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.runsCompleted(1));
    EXPECT_EQ(store.lastFailure(fake.root()), Outcome::timedOut());

    // Neither a stale mark nor a plain refresh gets past the back-off, so `loads` stays at 1.
    store.invalidate(fake.root());
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 1);

    store.refresh(fake.repository(), true);
    ASSERT_TRUE(fake.runsCompleted(2));
    EXPECT_EQ(fake.git.loads, 2);

    // The back-off is measured against the current setting, so shortening it also ends the one
    // already begun.
    store.timeoutBackoff = 0.05;
    // Copied, because the next run may replace the snapshot. No run has succeeded yet, so this is
    // the date of a timed-out one.
    const auto date = store.snapshot(fake.root())->date;
    ASSERT_TRUE(waitUntil([&] { return secondsSince(date) > 0.05; }));
    store.invalidate(fake.root());
    ASSERT_TRUE(fake.runsCompleted(3));
    EXPECT_EQ(fake.git.loads, 3);
    EXPECT_EQ(store.lastFailure(fake.root()), std::nullopt);
}

TEST(GitStatusStore, AFollowUpAskedDuringARunThatTimesOutIsSkipped)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    store.timeoutBackoff = 3600;
    fake.git.holding = true;
    fake.git.script = {{Outcome::timedOut(), 1}};
    store.refresh(fake.repository(), true);
    ASSERT_TRUE(waitUntil([&] { return fake.git.loads == 1; }));
    // Forced, yet a follow-up obeys the back-off that the run's own time-out begins.
    store.refresh(fake.repository(), true);
    fake.git.release();
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_TRUE(fake.settled());
    // `holding` is still on, but a follow-up would show all the same: load() counts before it
    // waits.
    EXPECT_EQ(fake.git.loads, 1);
}

TEST(GitStatusStore, AGoodSnapshotIsNeverReplacedByAFailedOneAndOnlyChangesArePosted)
{
    // What is stored, posted and reported after the last run. `failure` is that of the last run,
    // even when an older good snapshot is the one stored.
    struct Case {
        const char* name;
        std::vector<ScriptedGit::Run> runs;
        std::int64_t storedFingerprint;
        Outcome::Case storedOutcome;
        std::size_t posts;
        std::optional<Outcome> failure;
    };
    const Outcome boom = Outcome::failed(QStringLiteral("fatal: boom"));
    // In "good after failed", fingerprint 1 is stored and posted, failure 2 is noted but neither
    // stored nor posted, and 3 replaces 1 with the second post. While there is no good snapshot a
    // failure is stored, and a newer failure replaces it.
    const std::vector<Case> cases {
        {"failed after good", {{Outcome::ok(), 1}, {boom, 2}}, 1, Outcome::Case::ok, 1, boom},
        {"timed out after good", {{Outcome::ok(), 1}, {Outcome::timedOut(), 2}}, 1, Outcome::Case::ok, 1,
         Outcome::timedOut()},
        {"good after failed", {{Outcome::ok(), 1}, {boom, 2}, {Outcome::ok(), 3}}, 3, Outcome::Case::ok, 2,
         std::nullopt},
        {"failed first", {{boom, 5}}, 5, Outcome::Case::failed, 1, boom},
        {"failed after failed", {{boom, 5}, {boom, 6}}, 6, Outcome::Case::failed, 2, boom},
        {"identical output", {{Outcome::ok(), 1}, {Outcome::ok(), 1}}, 1, Outcome::Case::ok, 1, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeStore fake;
        GitStatusStore& store = *fake.store;
        fake.git.script.assign(test.runs.begin(), test.runs.end());
        for (std::size_t run = 1; run <= test.runs.size(); ++run) {
            // Forced, so a back-off cannot stop it, and waited for one at a time, since requests
            // made during a run are folded together.
            store.refresh(fake.repository(), true);
            ASSERT_TRUE(fake.runsCompleted(static_cast<std::int64_t>(run)));
        }
        ASSERT_TRUE(fake.settled());
        const GitStatusSnapshot* stored = store.snapshot(fake.root());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->fingerprint, test.storedFingerprint);
        EXPECT_EQ(stored->outcome.kind, test.storedOutcome);
        EXPECT_EQ(fake.posted.size(), test.posts);
        for (const QUrl& root : fake.posted)
            EXPECT_EQ(root, fake.root().toQUrl());
        EXPECT_EQ(store.lastFailure(fake.root()), test.failure);
    }
}

TEST(GitStatusStore, ObservationsShareOneWatcherWhichEndsWithTheLast)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    auto first = runTask(store.observe(folderURL("/r/repo/src")));
    auto second = runTask(store.observe(folderURL("/r/repo")));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->repository(), fake.repository());
    EXPECT_EQ(fake.git.watchersMade, 1);
    EXPECT_TRUE(first->isWatching());
    EXPECT_TRUE(second->isWatching());
    first.reset();
    EXPECT_EQ(fake.git.watchersAlive, 1);
    EXPECT_TRUE(store.isWatching(fake.root()));
    // Let go on another thread: the store hears of it on the GUI thread.
    std::thread([observation = std::move(second)]() mutable { observation.reset(); }).join();
    // `watchersAlive` is a plain int; polling it here relies on the watcher ending on this thread.
    ASSERT_TRUE(waitUntil([&] { return fake.git.watchersAlive == 0; }));
    EXPECT_FALSE(store.isWatching(fake.root()));

    // A refused watcher does not fail the observation; it is given, and says it is not watching. A
    // folder outside the repositories gives no observation.
    fake.git.refuseWatchers = true;
    auto unwatched = runTask(store.observe(folderURL("/r/repo")));
    ASSERT_TRUE(unwatched);
    EXPECT_FALSE(unwatched->isWatching());
    EXPECT_FALSE(runTask(store.observe(folderURL("/r/outside"))));
}

TEST(GitStatusStore, AWatcherEventRunsAndAChangeReachesTheWatcherBeforeThePost)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    fake.git.contents.ignoredDirectories = {"build"};
    fake.git.script = {{Outcome::ok(), 1}, {Outcome::ok(), 2}};
    auto observation = runTask(store.observe(folderURL("/r/repo")));
    ASSERT_TRUE(observation);
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_EQ(fake.git.changeHandlers.size(), 1u);
    // Plays the file system event: the store passed this callback when it asked for the watcher.
    fake.git.changeHandlers[0]();
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_TRUE(fake.settled());
    // The observation's discovery posted first, then each run that changed the fingerprint.
    ASSERT_EQ(fake.posted.size(), 3u);
    // Were the post sent first, these would read 0 and 1: the store hands the new snapshot to the
    // watcher, then posts.
    EXPECT_EQ(fake.updatesWhenPosted[1], 1);
    EXPECT_EQ(fake.updatesWhenPosted[2], 2);
    EXPECT_EQ(fake.git.loads, 2);

    // After the store is gone, an event and the observation's end are harmless.
    fake.store.reset();
    fake.git.changeHandlers[0]();
    EXPECT_FALSE(observation->isWatching());
    observation.reset();
}

TEST(GitStatusStore, ObservingAsksForARunOnlyWithoutACurrentWatchedSnapshot)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    const URL folder = folderURL("/r/repo/src");
    // No snapshot yet: one run.
    auto first = runTask(store.observe(folder));
    ASSERT_TRUE(fake.runsCompleted(1));

    // Watched: the watcher keeps it current, whatever its age.
    store.maximumAge = 0;
    auto second = runTask(store.observe(folder));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 1);
    // Both have to go, or the watcher would live on and the next step would still be the watched
    // case.
    first.reset();
    second.reset();

    // Not watched, younger than the maximum age: none.
    store.maximumAge = 3600;
    auto third = runTask(store.observe(folder));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 1);
    third.reset();

    // Not watched and older: one.
    store.maximumAge = 0.05;
    const auto date = store.snapshot(fake.root())->date;
    // Waits until the snapshot has reached the age limit; observing sooner would find it young
    // enough.
    ASSERT_TRUE(waitUntil([&] { return secondsSince(date) >= 0.05; }));
    auto fourth = runTask(store.observe(folder));
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 2);
    // Rediscovering a known folder is no news, nor is a run with the same output.
    EXPECT_EQ(fake.posted.size(), 2u);
}

TEST(GitStatusStore, TheFolderMapIsEmptiedPastItsLimit)
{
    // Without git a folder is recorded as none and locate is not called, so the map fills without
    // real discoveries.
    FakeStore fake({"/r/repo"}, false);
    GitStatusStore& store = *fake.store;
    // The map may go one past its limit. The next folder recorded after that empties it and is
    // then alone in it, which gives the count of 1 below.
    const std::size_t limit = GitStatusStore::folderLimit + 1;
    for (std::size_t i = 0; i < limit; ++i)
        store.repositoryContaining(folderURL("/r/f" + std::to_string(i)));
    ASSERT_TRUE(waitUntil([&] { return store.knownFolderCount() == limit; }));
    store.repositoryContaining(folderURL("/r/one-more"));
    // Waits for a change rather than for 1, so a wrong count fails the comparison below instead of
    // timing out.
    ASSERT_TRUE(waitUntil([&] { return store.knownFolderCount() != limit; }));
    EXPECT_EQ(store.knownFolderCount(), 1u);
}

TEST(GitStatusStore, StatusAnswersTheRunInProgressAFreshSnapshotOrANewRun)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    store.timeoutBackoff = 3600;
    store.maximumAge = 3600;
    // Fingerprints 7, 8 and 9 tell which run an answer came from.
    fake.git.script = {{Outcome::ok(), 7}, {Outcome::timedOut(), 8}, {Outcome::timedOut(), 9}};

    // During a run: that run's snapshot.
    fake.git.holding = true;
    store.refresh(fake.repository());
    ASSERT_TRUE(waitUntil([&] { return fake.git.loads == 1; }));
    // Joins the held run: no second load is started, and the task ends after the release.
    auto during = store.status(fake.repository());
    fake.git.release();
    const auto first = runTask(std::move(during));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fingerprint, 7);
    fake.git.holding = false;

    // Fresh and not stale: without a run.
    const auto fresh = runTask(store.status(fake.repository()));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->fingerprint, 7);
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 1);

    // Stale inside the back-off: a run, whose own snapshot is answered while the good one stays.
    store.refresh(fake.repository(), true);
    ASSERT_TRUE(fake.runsCompleted(2));
    store.invalidate(fake.root());
    ASSERT_TRUE(fake.settled());
    ASSERT_EQ(fake.git.loads, 2);
    // Asking for the status starts a run where invalidate() could not, and gives back that run's
    // own timed-out snapshot, 9, although 7 is the one kept.
    const auto stale = runTask(store.status(fake.repository()));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->fingerprint, 9);
    EXPECT_EQ(stale->outcome, Outcome::timedOut());
    EXPECT_EQ(store.snapshot(fake.root())->fingerprint, 7);

    // That run cleared the stale mark when it started.
    const auto after = runTask(store.status(fake.repository()));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->fingerprint, 7);
    EXPECT_EQ(fake.git.loads, 3);
}

TEST(GitStatusStore, WithoutGitNothingIsDiscoveredOrRun)
{
    FakeStore fake({"/r/repo"}, false);
    GitStatusStore& store = *fake.store;
    EXPECT_FALSE(store.isEnabled);
    for (const char* folder : {"/r/repo", "/r/repo/src", "/r/elsewhere"})
        EXPECT_FALSE(runTask(store.observe(folderURL(folder)))) << folder;
    EXPECT_FALSE(store.repositoryContaining(folderURL("/r/repo/lib")));
    store.refresh(fake.repository(), true);
    EXPECT_FALSE(runTask(store.status(fake.repository())));
    ASSERT_TRUE(fake.settled());
    // Asked again after settling, in case the first call had begun a discovery.
    EXPECT_FALSE(store.repositoryContaining(folderURL("/r/repo/lib")));
    EXPECT_EQ(fake.git.locates, 0);
    EXPECT_EQ(fake.git.loads, 0);
    EXPECT_EQ(fake.git.watchersMade, 0);
    EXPECT_TRUE(fake.posted.empty());
}

// `path` is relative to the root of the work tree, as are the keys of `entries`.
GitPathStatus entry(std::string path, GitPathStatus::Kind kind, GitChange index, GitChange worktree)
{
    GitPathStatus status;
    status.path = std::move(path);
    status.kind = kind;
    status.index = index;
    status.worktree = worktree;
    return status;
}

TEST(GitStatusStore, ItemsArePlacedThroughTheirFolderAnswer)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    GitStatusSnapshot& contents = fake.git.contents;
    using Kind = GitPathStatus::Kind;
    for (auto status : {entry("new.txt", Kind::tracked, GitChange::added, GitChange::unmodified),
                        entry("src/a.txt", Kind::tracked, GitChange::unmodified, GitChange::modified),
                        entry("caf\xE9", Kind::untracked, GitChange::unmodified, GitChange::unmodified)})
        contents.entries.emplace(status.path, status);
    // Given by hand, as the fake does not derive a folder's state from the entries inside it.
    contents.directoryStates = {{"src", GitFileState::modified}};
    contents.ignoredDirectories = {"build"};
    contents.ignoredFiles = {"x.log"};
    auto observation = runTask(store.observe(folderURL("/r/repo")));
    ASSERT_TRUE(fake.runsCompleted(1));
    // An item is placed through its folder, so these two folders must be known before the table
    // asks: build/deep for x.o, and /r for the work tree's own folder and for other.txt.
    EXPECT_EQ(runTask(store.repositoryFound(folderURL("/r/repo/build/deep"))), fake.repository());
    EXPECT_EQ(runTask(store.repositoryFound(folderURL("/r"))), std::nullopt);

    // A state of none means that the item's folder lies in no repository; clean means that it does
    // and nothing is reported for the item. Ignored items have a state but no badge.
    struct Case {
        std::string item;
        bool isDirectory;
        std::optional<GitFileState> state;
        QString letter;   // empty: no badge
        bool ignored;
        bool hasEntry;
    };
    // /r/repo/build/deep/x.o has no entry of its own and is ignored because it lies below the
    // ignored folder build. The name with a lone non-ASCII byte must match exactly, leaving cafe
    // clean. src takes its M from the folder states, so it has no entry.
    const std::vector<Case> cases {
        {"/r/repo/new.txt", false, GitFileState::added, QStringLiteral("A"), false, true},
        {"/r/repo/src", true, GitFileState::modified, QStringLiteral("M"), false, false},
        {"/r/repo/caf\xE9", false, GitFileState::untracked, QStringLiteral("?"), false, true},
        {"/r/repo/cafe", false, GitFileState::clean, QString(), false, false},
        {"/r/repo/clean.txt", false, GitFileState::clean, QString(), false, false},
        {"/r/repo/x.log", false, GitFileState::ignored, QString(), true, false},
        {"/r/repo/build", true, GitFileState::ignored, QString(), true, false},
        {"/r/repo/build/deep/x.o", false, GitFileState::ignored, QString(), true, false},
        // Placed through the folded spelling once the spelling as given misses.
        {"/r/repo/src/.././new.txt", false, GitFileState::added, QStringLiteral("A"), false, true},
        // The work tree's own folder, and an item outside it.
        {"/r/repo/", true, std::nullopt, QString(), false, false},
        {"/r/other.txt", false, std::nullopt, QString(), false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.item);
        const URL item = URL::fileURL(test.item, test.isDirectory);
        EXPECT_EQ(store.state(item, test.isDirectory), test.state);
        const auto badge = store.badge(item, test.isDirectory);
        EXPECT_EQ(badge ? badge->letter() : QString(), test.letter);
        if (badge) {
            EXPECT_EQ(badge->isFolder, test.isDirectory);
        }
        EXPECT_EQ(store.isIgnored(item), test.ignored);
        EXPECT_EQ(store.pathStatus(item) != nullptr, test.hasEntry);
    }
}

TEST(GitStatusStore, AnItemOfAFolderNeverAskedAboutIsAnsweredAfterItsDiscovery)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    fake.git.contents.entries.emplace("src/a.txt", entry("src/a.txt", GitPathStatus::Kind::tracked,
                                                         GitChange::unmodified, GitChange::modified));
    // Observing /r/repo makes that one folder known; /r/repo/src has still not been asked about.
    auto observation = runTask(store.observe(folderURL("/r/repo")));
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_TRUE(fake.settled());
    const std::size_t posts = fake.posted.size();
    const int locates = fake.git.locates;

    const URL item = URL::fileURL("/r/repo/src/a.txt");
    // None for now, but the question starts the discovery of /r/repo/src, and its post is the sign
    // to ask again.
    EXPECT_EQ(store.badge(item, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fake.posted.size() == posts + 1; }));
    EXPECT_EQ(fake.posted.back(), fake.root().toQUrl());
    EXPECT_EQ(fake.git.locates, locates + 1);
    const auto badge = store.badge(item, false);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->letter(), QStringLiteral("M"));
}

// What a project card asks for (the repository of its folder, a current snapshot) is answered as
// copies: the store's own answers, and the badges and branch they give, stay as they were.
TEST(GitStatusStore, AnswersAwaitedFromTheCacheLeaveTheCacheWhole)
{
    FakeStore fake;
    GitStatusStore& store = *fake.store;
    store.maximumAge = 3600;
    fake.git.contents.entries.emplace("src/a.txt", entry("src/a.txt", GitPathStatus::Kind::tracked,
                                                         GitChange::unmodified, GitChange::modified));
    fake.git.contents.branch.head = QStringLiteral("main");
    auto observation = runTask(store.observe(folderURL("/r/repo/src")));
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_TRUE(fake.settled());
    const URL item = URL::fileURL("/r/repo/src/a.txt");
    ASSERT_TRUE(store.badge(item, false));

    // Twice, because an answer moved out of the cache would look right the first time and be
    // missing the next.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runTask(store.repositoryFound(folderURL("/r/repo/src"))), fake.repository());
        const auto answered = runTask(store.status(fake.repository()));
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->repository, fake.repository());
        EXPECT_EQ(answered->entries.size(), 1u);

        EXPECT_EQ(store.repositoryContaining(folderURL("/r/repo/src")), fake.repository());
        const GitStatusSnapshot* kept = store.snapshot(fake.root());
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->repository, fake.repository());
        EXPECT_EQ(kept->branch.head, std::optional<QString>(QStringLiteral("main")));
        EXPECT_EQ(kept->entries.size(), 1u);
        const auto badge = store.badge(item, false);
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->letter(), QStringLiteral("M"));
    }
    EXPECT_EQ(fake.git.loads, 1);
}

// A run that times out is most often one whose index lost its stat data: the index is refreshed
// once, no run starts meanwhile, and a forced run follows past the back-off.
TEST(GitStatusStore, ARunThatTimesOutRefreshesTheIndexOnceAndARunFollows)
{
    // The last argument gives the backend an index refresh, without which a time-out would only
    // begin the back-off.
    FakeStore fake({"/r/repo"}, true, true);
    GitStatusStore& store = *fake.store;
    store.timeoutBackoff = 3600;
    store.indexRefreshInterval = 3600;
    // Run 1 times out, a refresh follows, then run 2 is good. Run 3 times out, a refresh finds
    // nothing to do, and run 4 times out without another. The fifth entry must stay unused; it
    // would serve a run too many.
    fake.git.script = {{Outcome::timedOut(), 1}, {Outcome::ok(), 2}, {Outcome::timedOut(), 3}, {Outcome::timedOut(), 4},
                       {Outcome::timedOut(), 5}};
    fake.git.refreshScript = {{GitIndexRefresh::Outcome::refreshed, {}}, {GitIndexRefresh::Outcome::unchanged, {}}};
    fake.git.holdingRefresh = true;
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.indexRefreshes, 1);
    EXPECT_TRUE(store.isRefreshingIndex(fake.root()));
    // The first run's snapshot, then the refresh's start for the pill.
    ASSERT_EQ(fake.posted.size(), 2u);

    // Even a forced run waits while the index is refreshed; both requests end up in the one run
    // that follows it.
    store.refresh(fake.repository(), true);
    store.invalidate(fake.root());
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.loads, 1) << "no run during the refresh";

    ASSERT_EQ(fake.git.heldRefreshes.size(), 1u);
    fake.git.releaseRefresh();
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_TRUE(fake.settled());
    EXPECT_FALSE(store.isRefreshingIndex(fake.root()));
    EXPECT_EQ(store.snapshot(fake.root())->fingerprint, 2);
    EXPECT_EQ(store.lastFailure(fake.root()), std::nullopt);
    EXPECT_EQ(fake.git.loads, 2) << "the runs asked for meanwhile were that one";

    // A later time-out refreshes again; once a refresh found nothing to do, its run timing out
    // too refreshes nothing more within the interval.
    fake.git.holdingRefresh = false;
    store.refresh(fake.repository(), true);
    // Runs 3 and 4: the forced one and the one after its index refresh.
    ASSERT_TRUE(fake.runsCompleted(4));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.indexRefreshes, 2);
    EXPECT_EQ(fake.git.loads, 4);
    EXPECT_FALSE(store.isRefreshingIndex(fake.root()));
    // Runs 3 and 4 timed out, so the good snapshot of run 2 stays.
    EXPECT_EQ(store.snapshot(fake.root())->fingerprint, 2);
}

TEST(GitStatusStore, AnIndexRefreshThatMeetsAnotherGitIsTriedAgainAndOneThatFailsSaysWhy)
{
    using Refresh = GitIndexRefresh::Outcome;
    using GitIndexRefresh::Result;
    // `expectedLoads` counts the timed-out run and, where the refresh does not fail, the run after
    // it.
    struct Case {
        const char* name;
        std::deque<Result> refreshes;
        int expectedRefreshes;
        int expectedLoads;
        std::optional<QString> failure;
    };
    // Busy leads to a second try and then a run, so 2 refreshes and 2 loads. Unchanged brings a
    // run too. A failed refresh is neither retried nor followed by a run, and its text is kept.
    const std::vector<Case> cases {
        {"busy, then refreshed", {{Refresh::busy, QStringLiteral("another git")}, {Refresh::refreshed, {}}}, 2, 2,
         std::nullopt},
        {"nothing to refresh", {{Refresh::unchanged, {}}}, 1, 2, std::nullopt},
        {"failed", {{Refresh::failed, QStringLiteral("denied")}}, 1, 1, QStringLiteral("denied")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeStore fake({"/r/repo"}, true, true);
        GitStatusStore& store = *fake.store;
        store.timeoutBackoff = 3600;
        store.indexRefreshRetry = 0.05;
        fake.git.script = {{Outcome::timedOut(), 1}, {Outcome::ok(), 2}};
        fake.git.refreshScript = test.refreshes;
        store.refresh(fake.repository());
        ASSERT_TRUE(waitUntil([&] { return fake.git.indexRefreshes == test.expectedRefreshes; }));
        ASSERT_TRUE(fake.runsCompleted(test.expectedLoads));
        ASSERT_TRUE(fake.settled());
        // 150 ms is three retry intervals, so a retry that should not come would have come by now.
        ASSERT_TRUE(waitPastTimers(std::chrono::milliseconds(150)));
        ASSERT_TRUE(fake.settled());
        EXPECT_EQ(fake.git.indexRefreshes, test.expectedRefreshes);
        EXPECT_EQ(fake.git.loads, test.expectedLoads);
        EXPECT_FALSE(store.isRefreshingIndex(fake.root()));
        EXPECT_EQ(store.indexRefreshFailure(fake.root()), test.failure);
        // With a second load, which is good, the time-out is cleared; with one load it is still
        // the last failure.
        EXPECT_EQ(store.lastFailure(fake.root()).has_value(), test.expectedLoads == 1);
    }
}

// A forced refresh asked during a run that times out (F5 on a first visit while the machine is
// busy) is folded into a follow-up the back-off drops; the index refresh after the time-out still
// brings a run, and with it the badges.
TEST(GitStatusStore, AFirstVisitWhoseRunTimesOutDuringARefreshStillGetsItsBadges)
{
    FakeStore fake({"/r/repo"}, true, true);
    GitStatusStore& store = *fake.store;
    store.timeoutBackoff = 3600;
    fake.git.contents.entries.emplace("a.txt", entry("a.txt", GitPathStatus::Kind::tracked, GitChange::unmodified,
                                                     GitChange::modified));
    fake.git.script = {{Outcome::timedOut(), 1}, {Outcome::ok(), 2}};
    fake.git.refreshScript = {{GitIndexRefresh::Outcome::unchanged, {}}};
    // Held so that the forced refresh falls inside the run that is about to time out.
    fake.git.holding = true;
    auto observing = store.observe(folderURL("/r/repo"));
    ASSERT_TRUE(waitUntil([&] { return fake.git.loads == 1; }));
    store.refresh(fake.repository(), true);
    // Cleared before the release, or the run after the index refresh would be held as well and the
    // badge would not come.
    fake.git.holding = false;
    fake.git.release();
    const auto observation = runTask(std::move(observing));
    ASSERT_TRUE(fake.runsCompleted(2));
    ASSERT_TRUE(fake.settled());
    const auto badge = store.badge(URL::fileURL("/r/repo/a.txt"), false);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->letter(), QStringLiteral("M"));
    // The timed-out run and the one after the index refresh; a follow-up that was not dropped
    // would have made three.
    EXPECT_EQ(fake.git.loads, 2);
    EXPECT_EQ(store.lastFailure(fake.root()), std::nullopt);
}

// While the refresh waits for another git, runs still go on: that git may be the user's own
// status, which refreshes the index itself.
TEST(GitStatusStore, WhileTheIndexRefreshWaitsForAnotherGitRunsGoOnAndTheWaitIsTold)
{
    FakeStore fake({"/r/repo"}, true, true);
    GitStatusStore& store = *fake.store;
    store.timeoutBackoff = 3600;
    // An hour, so the wait for the other git lasts through the test.
    store.indexRefreshRetry = 3600;
    fake.git.script = {{Outcome::timedOut(), 1}, {Outcome::ok(), 2}};
    fake.git.refreshScript = {{GitIndexRefresh::Outcome::busy, QStringLiteral("another git")}};
    store.refresh(fake.repository());
    ASSERT_TRUE(fake.runsCompleted(1));
    ASSERT_TRUE(fake.settled());
    EXPECT_EQ(fake.git.indexRefreshes, 1);
    // Waiting and refreshing are separate states: refreshing holds runs back, waiting does not.
    EXPECT_TRUE(store.indexRefreshWaitsForGit(fake.root()));
    EXPECT_FALSE(store.isRefreshingIndex(fake.root()));

    // Forced to pass the back-off, which the first time-out began and the wait leaves in force.
    store.refresh(fake.repository(), true);
    ASSERT_TRUE(fake.runsCompleted(2));
    EXPECT_EQ(store.snapshot(fake.root())->fingerprint, 2);
    EXPECT_EQ(store.lastFailure(fake.root()), std::nullopt);
}

} // namespace
} // namespace vf::test
