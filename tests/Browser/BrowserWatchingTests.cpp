#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "Browser/BrowserWatching.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Opens real watchers once the gate for that set of folders opens (no gate: at once).
struct GatedOpener {
    std::map<std::string, std::shared_ptr<PaneTask>> gates;   // by first folder path

    static QCoro::Task<BrowserWatching::Watchers> open(std::shared_ptr<PaneTask> gate, std::vector<URL> folders,
                                                       std::function<void()> onChange,
                                                       BrowserWatching::ItemsChanged onItemsChange)
    {
        co_await PaneTask::finished(gate);
        auto opening = DirectoryWatcher::watching(test::processServices().watchHub(), std::move(folders), std::move(onChange), std::move(onItemsChange));
        co_return co_await std::move(opening);
    }
    BrowserWatching::Open function()
    {
        return [this](std::vector<URL> folders, std::function<void()> onChange,
                      BrowserWatching::ItemsChanged onItemsChange) {
            std::shared_ptr<PaneTask> gate;
            if (!folders.empty() && gates.contains(folders[0].path()))
                gate = gates[folders[0].path()];
            return open(gate, std::move(folders), std::move(onChange), std::move(onItemsChange));
        };
    }
};

// A stand-in git store: observations end by counting down `live`.
struct Repositories {
    std::shared_ptr<PaneTask> gate;
    int live = 0;

    static QCoro::Task<std::unique_ptr<GitObservation>> observe(Repositories* self, URL folder)
    {
        auto gate = self->gate;
        co_await PaneTask::finished(gate);
        ++self->live;
        GitRepository repository(folder, folder.appendingPathComponent(".git", true), false, false);
        co_return std::make_unique<GitObservation>(std::move(repository), [self] { --self->live; });
    }
    BrowserWatching::ObserveGit function()
    {
        return [this](URL folder) { return observe(this, std::move(folder)); };
    }
};

TEST(BrowserWatching, OnlyTheWatchersOfTheLatestFolderAreInstalled)
{
    test::TempTree tree;
    const URL a1 = URL::fileURL(tree.folder("a1"), true);
    const URL a2 = URL::fileURL(tree.folder("a2"), true);
    const URL b = URL::fileURL(tree.folder("b"), true);
    GatedOpener opener;
    opener.gates[a1.path()] = PaneTask::make();
    BrowserWatching watching(test::processServices().watchHub(), opener.function());
    URL shown = a1;
    auto isShown = [&shown](const URL& folder) { return [&shown, folder] { return shown == folder; }; };
    int changesA = 0;
    int changesB = 0;

    auto readyA = watching.watch({a1, a2}, a1, {}, [&] { ++changesA; }, isShown(a1));
    shown = b;
    auto readyB = watching.watch({b}, b, {}, [&] { ++changesB; }, isShown(b));
    EXPECT_EQ(watching.ready(), readyB);
    ASSERT_TRUE(waitUntil([&] { return readyB->isFinished(); }));
    // `ready` means opened; installing follows on a later turn of the loop.
    ASSERT_TRUE(waitUntil([&] { return watching.watchers().size() == 1u; }));

    opener.gates[a1.path()]->markFinished();
    ASSERT_TRUE(waitUntil([&] { return readyA->isFinished(); }));
    // A's install waits for that on the next turn.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(watching.watchers().size(), 1u);   // A's two were let go
    EXPECT_EQ(watching.folder(), b);

    tree.file("a1/new");
    tree.file("b/new");
    ASSERT_TRUE(waitUntil([&] { return changesB > 0; }));
    // Both changes come through the process's one inotify queue, a1's first, and a report waits
    // as long for either folder: had A's watchers stayed, theirs would have come by now.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(changesA, 0);
}

TEST(BrowserWatching, TheApplicationsFolderGetsTwoWatchers)
{
    test::TempTree tree;
    const URL installed = URL::fileURL(tree.folder("installed"), true);
    const URL user = URL::fileURL(tree.folder("user"), true);
    BrowserWatching watching(test::processServices().watchHub());
    int changes = 0;
    auto ready = watching.watch({installed, user}, installed, {}, [&] { ++changes; }, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return ready->isFinished() && watching.watchers().size() == 2; }));
    tree.file("user/app.desktop");
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
}

TEST(BrowserWatching, ReadyFinishesWhenNothingCanBeWatched)
{
    test::TempTree tree;
    const URL missing = URL::fileURL(tree.path("missing"), true);
    BrowserWatching watching(test::processServices().watchHub());
    auto ready = watching.watch({missing}, missing, {}, {}, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return ready->isFinished(); }));
    EXPECT_TRUE(watching.watchers().empty());
    test::runTask(PaneTask::finished(ready));   // a read waiting for it starts
}

TEST(BrowserWatching, StopDuringTheGitLookupLeavesNoObservation)
{
    test::TempTree tree;
    const URL folder = URL::fileURL(tree.folder("repo"), true);
    Repositories repositories;
    repositories.gate = PaneTask::make();
    BrowserWatching watching(test::processServices().watchHub());
    watching.watch({folder}, folder, repositories.function(), {}, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return watching.isFindingGit(); }));
    watching.stop();
    EXPECT_FALSE(watching.folder());
    EXPECT_FALSE(watching.ready());
    repositories.gate->markFinished();
    // The lookup begins on the turn after watch(), and a late one resumes on the turn after the gate.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(watching.git(), nullptr);
    EXPECT_EQ(repositories.live, 0);   // the late observation was let go

    // When the pane still shows the folder, the observation is kept until the next stop.
    repositories.gate = nullptr;
    watching.watch({folder}, folder, repositories.function(), {}, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return watching.git() != nullptr; }));
    EXPECT_EQ(watching.git()->repository().root, folder);
    EXPECT_EQ(repositories.live, 1);
    watching.stop();
    EXPECT_EQ(repositories.live, 0);
}

TEST(BrowserWatching, NoRepositoryByDefault)
{
    test::TempTree tree;
    const URL folder = URL::fileURL(tree.folder("plain"), true);
    BrowserWatching watching(test::processServices().watchHub());
    auto ready = watching.watch({folder}, folder, {}, {}, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return ready->isFinished() && !watching.isFindingGit(); }));
    EXPECT_EQ(watching.git(), nullptr);
}

TEST(BrowserWatching, ReleasedWhileOpeningInstallsNothing)
{
    test::TempTree tree;
    const URL folder = URL::fileURL(tree.folder("x"), true);
    GatedOpener opener;
    opener.gates[folder.path()] = PaneTask::make();
    Repositories repositories;
    repositories.gate = PaneTask::make();
    std::shared_ptr<PaneTask> ready;
    {
        BrowserWatching watching(test::processServices().watchHub(), opener.function());
        ready = watching.watch({folder}, folder, repositories.function(), {}, [] { return true; });
    }
    opener.gates[folder.path()]->markFinished();
    repositories.gate->markFinished();
    ASSERT_TRUE(waitUntil([&] { return ready->isFinished(); }));
    // The install waits for `ready` on the next turn; the lookup began on the turn after watch().
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(repositories.live, 0);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The pane's road through a real folder: watch, read after the watchers are open, and read
// again when the folder changes.
TEST(BrowserWatching, AWatchedFolderIsReadAfterItsWatchersOpenAndAgainOnChange)
{
    test::TempTree tree;
    tree.file("shown/b.txt");
    tree.file("shown/a.txt");
    const URL shown = URL::fileURL(tree.path("shown"), true);
    const ApplicationsFolders applications {URL::fileURL(tree.path("no-apps")), URL::fileURL(tree.path("no-user"))};
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};

    BrowserLoading loading(DirectoryReader {CopyProviders()});
    BrowserWatching watching(test::processServices().watchHub());
    std::vector<BrowserLoading::Result> deliveries;
    auto receive = [&](BrowserLoading::Result result) { deliveries.push_back(std::move(result)); };
    int changes = 0;
    auto changed = [&] {
        ++changes;
        loading.reload(false, applications, false, false, byName, watching.ready(), receive, {});
    };
    auto isCurrent = [&] { return loading.directory && *loading.directory == shown; };

    loading.navigate(shown, true);
    auto ready = watching.watch({shown}, shown, {}, changed, isCurrent);
    loading.reload(false, applications, false, false, byName, ready, receive, {});
    ASSERT_TRUE(waitUntil([&] { return !deliveries.empty() && deliveries.back() && deliveries.back()->complete; }));
    EXPECT_TRUE(ready->isFinished());
    EXPECT_EQ(watching.watchers().size(), 1u);
    EXPECT_TRUE(deliveries.back()->landed);
    ASSERT_EQ(deliveries.back()->listing.size(), 2u);
    EXPECT_EQ(deliveries.back()->listing.entry(0).name(), "a.txt");

    tree.file("shown/c.txt");
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && deliveries.back() && deliveries.back()->listing.size() == 3; }));
    EXPECT_FALSE(deliveries.back()->landed);
    EXPECT_FALSE(deliveries.back()->progressive);
}

} // namespace
} // namespace vf
