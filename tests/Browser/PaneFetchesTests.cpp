/*
 * Checks when PaneFetches runs an action that needs files which may still be placeholders, who
 * fetches them and who hears of a failure. The fixture gives it two callbacks, for the pane's
 * revision and for its window, and tests change what these return to imitate navigating, a
 * released pane or a hidden window. Small totals are fetched directly and larger ones by a job in
 * the transfer queue; either way the action runs only if the revision is still the same. The
 * remaining tests cover prefetching a selection, reading a value in the background and summing
 * sizes.
 */
#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "Browser/PaneFetches.h"
#include "History/OperationLog.h"
#include "MediaFixtures.h"
#include "PaneHostFakes.h"
#include "PaneModelFixtures.h"
#include "ContainerEngine/ContainerAPIError.h"
#include "Queue/CopyFetchJob.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vf;
using namespace vf::test;

namespace {

// The order of the members matters. The tree comes first because the others keep their files in
// it, and `fetches` comes after the services, window and revision it uses, so it is destroyed
// before them.
struct FetchesTest : testing::Test {
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    UserDefaults visitsDefaults{QString::fromStdString(tree.path("visits"))};
    Frecency visits{visitsDefaults};
    std::string copyRoot = tree.folder("copy");
    std::shared_ptr<PlaceholderProvider> provider = std::make_shared<PlaceholderProvider>(copyRoot);
    TransferQueue queue{prefs, ServiceAssembly::history(), CopyProviders({provider}, nullptr)};
    // No server copy root at first (one that contains nothing); the test moves it to copyRoot.
    RemoteLayer remote{tree.path("remote-defaults"), tree.path("no server copies")};
    std::unique_ptr<BrowserServices> services;
    // Empty stands for a released pane, another number for a pane that has navigated.
    std::optional<std::int64_t> revision = 1;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::unique_ptr<PaneFetches> fetches;
    int ran = 0;

    FetchesTest()
    {
        BrowserServices::Parts parts;
        parts.transfers = &queue;
        parts.visits = &visits;
        parts.remote = &remote.services;
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        // The callbacks read the members when they are called, so a test can change them while a
        // fetch is under way.
        fetches = std::make_unique<PaneFetches>(
            *services, [this] { return revision; }, [this] { return window; });
    }

    // A placeholder file of the given size in the copy.
    URL placeholder(const std::string& name, std::int64_t size)
    {
        const std::string path = tree.file("copy/" + name);
        // Gives the file its length without writing any content, which keeps the files of several
        // mebibytes cheap.
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        provider->placeholders.insert(path);
        return URL::fileURL(path);
    }
    std::function<void()> count()
    {
        return [this] { ++ran; };
    }
};

TEST_F(FetchesTest, WithoutPlaceholdersTheActionRunsAtOnce)
{
    const URL local = URL::fileURL(tree.file("local.txt", "x"));
    // With nothing to wait for there is no handle, and the action has already run when the call
    // returns. A whole file inside the copy counts as local too.
    EXPECT_EQ(fetches->afterFetching({local, URL::fileURL(tree.file("copy/whole", "x"))}, count()), nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fetches->action(), nullptr);
}

TEST_F(FetchesTest, AReleasedPaneRunsNothing)
{
    revision.reset();
    EXPECT_EQ(fetches->afterFetching({URL::fileURL(tree.file("local.txt", "x"))}, count()), nullptr);
    EXPECT_EQ(ran, 0);
}

TEST_F(FetchesTest, EightMebibytesAreFetchedDirectlyOneByteMoreGoesToTheQueue)
{
    // Twice 4,194,304 is 8,388,608 bytes, exactly 8 MiB: the limit applies to the sum and is
    // itself still small.
    const URL small = placeholder("a.bin", 4'194'304);
    const URL rest = placeholder("b.bin", 4'194'304);
    auto handle = fetches->afterFetching({small, rest}, count());
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    // Both items went to the provider in a single call.
    EXPECT_EQ(provider->fetched.size(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(queue.jobs().empty());

    const URL large = placeholder("c.bin", 8'388'609);
    handle = fetches->afterFetching({large}, count());
    // For a queued fetch the handle finishes once the job is in the queue. The follow-up belongs
    // to the job, so its end is awaited separately below.
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    ASSERT_EQ(queue.jobs().size(), 1u);
    const auto job = std::dynamic_pointer_cast<CopyFetchJob>(queue.jobs().front());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->urls(), std::vector<URL> {large});
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
    EXPECT_EQ(provider->fetched.size(), 2u) << "the queue's job fetched it, not the pane";
    EXPECT_EQ(ran, 2);

    const URL later = placeholder("d.bin", 8'388'609);
    handle = fetches->afterFetching({later}, count());
    // Changed after the request was made with revision 1. The job still runs to its end, but the
    // count stays at 2.
    revision = 2;
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished() && queue.jobs().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !isActive(queue.jobs().back()->state()); }));
    EXPECT_EQ(ran, 2) << "after navigating, the follow-up does not act";
}

TEST_F(FetchesTest, AnItemLeftAPlaceholderIsReportedWithTheProvidersMessage)
{
    // A fetch after which the item is still a placeholder counts as failed: the action does not
    // run and one alert appears.
    provider->fetchLeavesPlaceholders = true;
    const URL item = placeholder("a.bin", 10);
    auto handle = fetches->afterFetching({item}, count());
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(window->sheets.size(), 1u);
    EXPECT_EQ(window->sheets[0].message, QStringLiteral("“a.bin” couldn’t be read from its container."));
    EXPECT_EQ(window->sheets[0].informativeText,
              QStringLiteral("provider: ") + ContainerAPIError(ContainerAPIError::Code::notFound).message());

    window->sheetAttached = true;
    // The same copy seen as a server's.
    RemoteLayer servers {tree.path("server-defaults"), copyRoot};
    BrowserServices::Parts parts;
    parts.transfers = &queue;
    parts.visits = &visits;
    parts.remote = &servers.services;
    BrowserServices serverServices(test::assembled(std::move(parts)));
    fetches = std::make_unique<PaneFetches>(serverServices, [this] { return revision; }, [this] { return window; });
    handle = fetches->afterFetching({item}, count());
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    ASSERT_EQ(window->modals.size(), 1u) << "a window showing a sheet gets a modal alert";
    EXPECT_EQ(window->modals[0].message, QStringLiteral("“a.bin” couldn’t be read from the server."));
    // Released here because the services it was built with are locals, which end before the
    // fixture's member would.
    fetches.reset();
}

TEST_F(FetchesTest, AFailureIsDroppedForAHiddenWindow)
{
    provider->failure = EIO;
    window->visible = false;
    auto handle = fetches->afterFetching({placeholder("a.bin", 10)}, count());
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    EXPECT_TRUE(window->sheets.empty());
    EXPECT_TRUE(window->modals.empty());
    EXPECT_EQ(ran, 0);
}

TEST_F(FetchesTest, ANewerRequestOrNavigatingCancelsASmallFetchSilently)
{
    // The gate holds the first fetch open, and the error is what it would report if it were not
    // cancelled.
    provider->gate = std::make_shared<OneShot<int>>();
    provider->failure = EIO;
    const URL first = placeholder("a.bin", 10);
    // Adds 10 instead of 1, so the final count tells which action ran: 1 is the second alone, 11
    // would be both.
    auto firstHandle = fetches->afterFetching({first}, [this] { ran += 10; });
    // The provider must have the first fetch in hand before the gate and the error are taken away
    // for the second.
    ASSERT_TRUE(waitUntil([&] { return provider->fetched.size() == 1; }));
    auto gate = provider->gate;
    provider->gate.reset();
    provider->failure.reset();
    auto second = fetches->afterFetching({placeholder("b.bin", 10)}, count());
    // The newer request cancels at once, while the first fetch is still held at the gate.
    EXPECT_TRUE(firstHandle->isCancelled());
    gate->answer(0);
    ASSERT_TRUE(waitUntil([&] { return firstHandle->isFinished() && second->isFinished(); }));
    EXPECT_EQ(ran, 1) << "only the second item's action runs";
    EXPECT_TRUE(window->sheets.empty()) << "the cancelled fetch reports nothing";

    provider->gate = std::make_shared<OneShot<int>>();
    auto third = fetches->afterFetching({placeholder("c.bin", 10)}, count());
    ASSERT_TRUE(waitUntil([&] { return provider->fetched.size() == 3; }));
    revision = 2;
    fetches->cancelAction();
    provider->gate->answer(0);
    ASSERT_TRUE(waitUntil([&] { return third->isFinished(); }));
    EXPECT_EQ(ran, 1);
}

TEST_F(FetchesTest, PrefetchesSmallSelectionsInCopiesOnly)
{
    std::vector<FileEntry> selection;
    // Every second file is a placeholder, from f0 to f18, which makes 10 out of 20.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::string path = tree.file("copy/" + name);
        if (i % 2 == 0)
            provider->placeholders.insert(path);
        selection.push_back(file(path));
    }
    // Makes 21 entries but still 20 files, so the selection stays within the limit.
    selection.push_back(folder(copyRoot + "/sub"));
    int evaluated = 0;
    // The selection is passed as a function so that it need not be collected; the counter shows
    // when it was.
    auto chosen = [&] {
        ++evaluated;
        return selection;
    };
    const URL copyFolder = URL::fileURL(copyRoot, true);
    fetches->prefetch(chosen, copyFolder);
    ASSERT_TRUE(waitUntil([&] { return provider->prefetched.size() == 1; }));
    EXPECT_EQ(provider->prefetched[0].first.size(), 10u) << "only the placeholders, folders not counted";
    EXPECT_EQ(provider->prefetched[0].second, 268'435'456);

    // The 21st file. The selection is collected a second time to find that out, then nothing is
    // started.
    selection.push_back(file(tree.file("copy/f20")));
    fetches->prefetch(chosen, copyFolder);
    EXPECT_EQ(fetches->selection(), nullptr) << "21 files are not prefetched";

    fetches->prefetch(chosen, URL::fileURL(tree.root(), true));
    fetches->prefetch(chosen, std::nullopt);
    EXPECT_EQ(evaluated, 2) << "a local folder does not even collect the selection";
    // A prefetch that must not happen can't be waited for, so all background work is allowed to
    // end before counting.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(provider->prefetched.size(), 1u);
}

TEST_F(FetchesTest, AfterReadingAppliesOnlyTheLatestValue)
{
    std::vector<int> applied;
    auto slow = [] {
        ::usleep(50'000);
        return 1;
    };
    auto fast = [] { return 2; };
    // The slow read starts first and ends last. Its 1 must be dropped even though it arrives after
    // the 2 was applied.
    fetches->afterReading(slow, [&](int value) { applied.push_back(value); });
    fetches->afterReading(fast, [&](int value) { applied.push_back(value); });
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    // The slow read ends on its own thread and comes back here.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(applied, std::vector<int>({2}));
    EXPECT_EQ(fetches->action(), nullptr);

    fetches->afterReading(slow, [&](int value) { applied.push_back(value); });
    // Released while the slow read is still sleeping, so its value comes back to an object that is
    // gone.
    fetches.reset();
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(applied, std::vector<int>({2})) << "a released object applies nothing";
}

TEST(PaneFetchesSize, SumsSizesAndCountsUnreadableItemsAsZero)
{
    TempTree tree;
    const std::vector<URL> urls{URL::fileURL(tree.file("a", "12345")), URL::fileURL(tree.file("b", "12")),
                                URL::fileURL(tree.path("missing"))};
    // 5 + 2 + 0 bytes: the missing file neither fails the sum nor stops it.
    EXPECT_EQ(runTask(PaneFetches::size(urls)), 7);
}

} // namespace
