/*
 * Drives a CloudStore with a scripted reader in place of its own, and checks what the store
 * remembers, when it posts a status change and when it reads again. A read the store starts is
 * recorded in state shared with the fake reader, and is answered by hand or at once by a function.
 * Answers come back through a coroutine, so the tests first wait for a number of ended reads and
 * only then look at statuses, posts or polling. That number runs on through a test and is not
 * reset, so a wait names the total so far.
 */
#include "Cloud/CloudStore.h"

#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <deque>

namespace vf {
namespace {

using Result = std::optional<CloudStore::ReadResult>;

// A reader whose every call waits until the test answers it, or answers at once from `answer`.
struct FakeReader {
    // The recorded call and the suspended coroutine share `reply`, so a test can answer calls late
    // and in any order. `token` is kept to show whether the store has cancelled the call since.
    struct Call {
        std::vector<std::string> paths;
        std::string folder;
        CancelToken token;
        std::shared_ptr<OneShot<Result>> reply;
    };
    // Leaving `answer` empty puts a test in charge of the replies; setting it makes later calls
    // finish without help. It can be exchanged between two loads.
    struct State {
        std::vector<Call> calls;
        std::function<Result(const std::vector<std::string>&, const std::string&)> answer;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // Static, with its arguments by value, because a coroutine keeps its parameters in its frame
    // but neither `this` nor the captures of a lambda that called it. The shared state thus lives
    // until the last waiting read is done.
    static QCoro::Task<Result> wait(std::shared_ptr<State> state, std::vector<std::string> paths, std::string folder,
                                    CancelToken token)
    {
        auto reply = std::make_shared<OneShot<Result>>();
        // Recorded before it is answered, so `calls` counts the calls answered at once too, and
        // `calls.back()` is the latest one.
        state->calls.push_back({paths, folder, token, reply});
        if (state->answer)
            reply->answer(state->answer(paths, folder));
        co_return co_await OneShot<Result>::wait(reply);
    }

    CloudStore::Reader reader() const
    {
        return [state = state](std::vector<std::string> paths, std::string folder, CancelToken token) {
            return wait(state, std::move(paths), std::move(folder), std::move(token));
        };
    }
};

// `paths` are what was read; a path may be there without an entry in `statuses`, as "b" is in the
// first test.
CloudStore::ReadResult found(std::vector<std::string> paths, std::unordered_map<std::string, CloudStatus> statuses)
{
    return {std::move(paths), std::move(statuses)};
}

URL folderURL(const std::string& path)
{
    return URL::fileURL(path, true);
}

class CloudStoreTest : public ::testing::Test {
protected:
    FakeReader fake;
    NotificationCenter centre;
    // Built from the centre and the fake reader, so it has to be declared after both; it is then
    // also destroyed before them.
    CloudStore store {centre, fake.reader()};
    int posts = 0;
    int ended = 0;

    void SetUp() override
    {
        centre.observe(QLatin1String(CloudStore::cloudStatusChanged), &centre, [this](const Notification&) { ++posts; });
        // A cancelled read counts here as well once its reader returns, which lets a test wait for
        // a late answer that changes nothing else.
        QObject::connect(&store, &CloudStore::readEnded, &centre, [this] { ++ended; });
    }

    // At least `count`, so a read that has ended before the wait begins is no problem. False means
    // that the wait ran out.
    bool waitForEnded(int count) { return test::waitUntil([&] { return ended >= count; }); }
};

TEST_F(CloudStoreTest, OnlyTheLatestGenerationIsRemembered)
{
    const URL folder = folderURL("/cloud/docs");
    EXPECT_TRUE(store.load({"/cloud/docs/a"}, folder));
    // A second load of the same folder takes the place of the first, which is still waiting for
    // its answer, and cancels its token.
    EXPECT_TRUE(store.load({"/cloud/docs/a", "/cloud/docs/b"}, folder));
    ASSERT_EQ(fake.state->calls.size(), 2u);
    EXPECT_TRUE(fake.state->calls[0].token.isCancelled());
    EXPECT_FALSE(fake.state->calls[1].token.isCancelled());
    EXPECT_EQ(store.runningReads(), 1u) << "the first read left the list when it was cancelled";

    fake.state->calls[1].reply->answer(found({"/cloud/docs/a", "/cloud/docs/b"},
                                             {{"/cloud/docs/a", CloudStatus::uploading}}));
    ASSERT_TRUE(waitForEnded(1));
    // The first read's late answer is dropped.
    fake.state->calls[0].reply->answer(found({"/cloud/docs/a"}, {{"/cloud/docs/a", CloudStatus::downloaded}}));
    // Two ended reads prove that the late answer has come through; without this wait the checks
    // below could pass before it arrived.
    ASSERT_TRUE(waitForEnded(2));
    // The lookup finds the item although its path is spelled with "/./".
    EXPECT_EQ(store.status(URL::fileURL("/cloud/docs/./a")), CloudStatus::uploading);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store.runningReads(), 0u);
}

TEST_F(CloudStoreTest, AppendReadsOnlyNewPathsAndASameResultPostsNothing)
{
    fake.state->answer = [](const std::vector<std::string>& paths, const std::string&) {
        CloudStore::ReadResult result {paths, {}};
        for (const std::string& path : paths)
            result.statuses.emplace(path, CloudStatus::downloaded);
        return result;
    };
    const URL folder = folderURL("/cloud/docs");
    store.load({"/cloud/docs/a"}, folder);
    ASSERT_TRUE(waitForEnded(1));
    EXPECT_EQ(posts, 1);
    // No read starts, so no end is reported either, and the next wait is for the second end, not
    // the third.
    EXPECT_FALSE(store.append({"/cloud/docs/a"}, folder)) << "nothing new";
    EXPECT_TRUE(store.append({"/cloud/docs/a", "/cloud/docs/b"}, folder));
    ASSERT_TRUE(waitForEnded(2));
    // "a" was passed again but is known already, so only "b" reaches the reader.
    EXPECT_EQ(fake.state->calls.back().paths, std::vector<std::string> {"/cloud/docs/b"});
    EXPECT_EQ(store.status(URL::fileURL("/cloud/docs/b")), CloudStatus::downloaded);
    EXPECT_EQ(posts, 2);
    // Reading the same again changes nothing visible.
    store.refresh({folder});
    ASSERT_TRUE(waitForEnded(3));
    EXPECT_EQ(posts, 2);
}

TEST_F(CloudStoreTest, AFolderOutsideCloudStorageLeavesNothing)
{
    // `std::nullopt` stands for a folder outside cloud storage. The return type is written out
    // because the two returns have different types and none could be deduced.
    fake.state->answer = [](const std::vector<std::string>& paths, const std::string& folder) -> Result {
        if (folder == "/home/me")
            return std::nullopt;
        return found(paths, {{paths.front(), CloudStatus::cloudOnly}});
    };
    store.load({"/home/me/a"}, folderURL("/home/me"));
    ASSERT_TRUE(waitForEnded(1));
    EXPECT_TRUE(store.rememberedFolders().empty());
    EXPECT_EQ(posts, 0);
    // A folder that had statuses and is no longer in cloud storage says so once.
    store.load({"/cloud/x/a"}, folderURL("/cloud/x"));
    ASSERT_TRUE(waitForEnded(2));
    EXPECT_EQ(posts, 1);
    fake.state->answer = [](const std::vector<std::string>&, const std::string&) -> Result { return std::nullopt; };
    store.load({"/cloud/x/a"}, folderURL("/cloud/x"));
    ASSERT_TRUE(waitForEnded(3));
    // The count goes from 1 to 2 because a known status disappeared; "/home/me" had none to lose
    // and posted nothing.
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(store.status(URL::fileURL("/cloud/x/a")));
    store.refresh({folderURL("/cloud/x")});
    EXPECT_EQ(store.runningReads(), 0u) << "a folder the store does not remember is not read";
}

TEST_F(CloudStoreTest, TheFortyNinthFolderEvictsTheOldestThatIsNotShown)
{
    fake.state->answer = [](const std::vector<std::string>& paths, const std::string&) {
        return found(paths, {{paths.front(), CloudStatus::downloaded}});
    };
    // Folder 0 is the oldest and would be the first to go, but it is shown, so the eviction has to
    // pass over it and take folder 1.
    store.foldersShown = [] { return std::set<std::string> {"/cloud/0"}; };
    // Folders 0 to 48 make 49, one more than the 48 kept. Waiting for each read before the next
    // load keeps their age in the order of their numbers.
    for (int i = 0; i <= 48; ++i) {
        const std::string folder = "/cloud/" + std::to_string(i);
        store.load({folder + "/item"}, folderURL(folder));
        ASSERT_TRUE(waitForEnded(i + 1));
    }
    const std::vector<std::string>& kept = store.rememberedFolders();
    EXPECT_EQ(kept.size(), 48u);
    EXPECT_EQ(kept.front(), "/cloud/0") << "a shown folder stays";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "/cloud/1"), 0);
    EXPECT_FALSE(store.status(URL::fileURL("/cloud/1/item")));
    EXPECT_EQ(store.status(URL::fileURL("/cloud/0/item")), CloudStatus::downloaded);
    EXPECT_EQ(store.status(URL::fileURL("/cloud/48/item")), CloudStatus::downloaded);
}

TEST_F(CloudStoreTest, AShownFolderIsPolledWhileAnItemUploads)
{
    store.setPollInterval(std::chrono::milliseconds(1));
    store.foldersShown = [] { return std::set<std::string> {"/cloud/up"}; };
    // Shared with the lambda rather than captured by reference, since the lambda stays in the
    // fixture's state after this body has returned.
    auto rounds = std::make_shared<int>(0);
    fake.state->answer = [rounds](const std::vector<std::string>& paths, const std::string&) {
        ++*rounds;
        // Rounds 1, 2 and 3 say uploading and round 4 says downloaded: the load is round 1, and
        // three polls follow it.
        return found(paths, {{paths.front(), *rounds < 4 ? CloudStatus::uploading : CloudStatus::downloaded}});
    };
    store.load({"/cloud/up/a"}, folderURL("/cloud/up"));
    ASSERT_TRUE(waitForEnded(4));
    EXPECT_EQ(*rounds, 4);
    EXPECT_EQ(store.status(URL::fileURL("/cloud/up/a")), CloudStatus::downloaded);
    EXPECT_FALSE(store.pollScheduled()) << "polling stops once no item is on its way";
    EXPECT_EQ(store.runningReads(), 0u);

    // The same item in a folder that is not shown is not polled.
    store.foldersShown = [] { return std::set<std::string> {}; };
    *rounds = 0;
    // With `rounds` back at 0 the answer is uploading again, so the folder not being shown is the
    // only reason left for not polling.
    store.load({"/cloud/up/a"}, folderURL("/cloud/up"));
    ASSERT_TRUE(waitForEnded(5));
    EXPECT_FALSE(store.pollScheduled());
}

TEST_F(CloudStoreTest, RefreshReadsAgainForFiveRounds)
{
    store.setPollInterval(std::chrono::milliseconds(1));
    fake.state->answer = [](const std::vector<std::string>& paths, const std::string&) {
        return found(paths, {{paths.front(), CloudStatus::downloaded}});
    };
    store.load({"/cloud/r/a"}, folderURL("/cloud/r"));
    ASSERT_TRUE(waitForEnded(1));
    EXPECT_FALSE(store.pollScheduled());
    // The trailing "/" still names the folder loaded above.
    store.refresh({folderURL("/cloud/r/")});
    // Once at once, then five poll rounds.
    ASSERT_TRUE(waitForEnded(7));
    EXPECT_FALSE(store.pollScheduled());
    // One load, one refresh and five polls make 7. The rounds run out by number here: the item was
    // downloaded from the start, and no shown folders were set.
    EXPECT_EQ(fake.state->calls.size(), 7u);
}

TEST_F(CloudStoreTest, AnItemMissingFromANewListingLosesItsStatus)
{
    fake.state->answer = [](const std::vector<std::string>& paths, const std::string&) {
        CloudStore::ReadResult result {paths, {}};
        for (const std::string& path : paths)
            result.statuses.emplace(path, CloudStatus::cloudOnly);
        return result;
    };
    const URL folder = folderURL("/cloud/m");
    store.load({"/cloud/m/a", "/cloud/m/b"}, folder);
    ASSERT_TRUE(waitForEnded(1));
    // A load replaces the folder's whole listing, where an append only adds to it, so "b" is
    // dropped together with its status.
    store.load({"/cloud/m/a"}, folder);
    ASSERT_TRUE(waitForEnded(2));
    EXPECT_EQ(store.status(URL::fileURL("/cloud/m/a")), CloudStatus::cloudOnly);
    EXPECT_FALSE(store.status(URL::fileURL("/cloud/m/b")));
}

// Runs the store's own reader instead of the fake one. Its empty result is the answer that makes
// the store leave a folder out.
TEST(CloudStoreDefaultReader, AnsweresNotInCloudStorageOnLinux)
{
    const auto result = test::runTask(CloudStore::read({"/tmp/a"}, "/tmp", CancelToken()));
    EXPECT_FALSE(result);
}

} // namespace
} // namespace vf
