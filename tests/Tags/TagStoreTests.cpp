#include "TagFixtures.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QObject>

#include <condition_variable>
#include <map>
#include <mutex>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;
using Tags = TagStore::Tags;

// A reader over paths kept in memory; it can be held so that a batch stays under way.
struct FakeDisk {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Tags> tags;
    std::map<std::string, int> reads;
    int allowed = 1 << 30;   // batches that may still pass
    int running = 0;

    TagStore::Reader reader()
    {
        return [this](const std::vector<std::string>& paths, const QStringList&) {
            std::unique_lock guard(lock);
            ++running;
            changed.notify_all();
            changed.wait(guard, [this] { return allowed > 0; });
            --allowed;
            --running;
            TagStore::Results results;
            for (const auto& path : paths) {
                ++reads[path];
                results[path] = tags[path];
            }
            return results;
        };
    }
    void set(const std::string& path, Tags value)
    {
        std::lock_guard guard(lock);
        tags[path] = std::move(value);
    }
    int readsOf(const std::string& path)
    {
        std::lock_guard guard(lock);
        return reads[path];
    }
    void hold()
    {
        std::lock_guard guard(lock);
        allowed = 0;
    }
    void allowOne()
    {
        std::lock_guard guard(lock);
        ++allowed;
        changed.notify_all();
    }
    void release()
    {
        std::lock_guard guard(lock);
        allowed = 1 << 30;
        changed.notify_all();
    }
    bool isRunning()
    {
        std::lock_guard guard(lock);
        return running > 0;
    }
};

class TagStoreReading : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.tags.tests")};
    FakeDisk disk;
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared(), disk.reader()};
    int loaded = 0;
    QObject receiver;

    void SetUp() override
    {
        NotificationCenter::shared().observe(QLatin1String(TagStore::tagsLoaded), &receiver,
                                             [this](const Notification&) { ++loaded; });
    }

    void settle() { test::runTask(store.settled()); }
};

TEST_F(TagStoreReading, OneReadPerPathWhileOutstanding)
{
    disk.set("/d/a", {{"Red", 6}});
    EXPECT_TRUE(store.tags(std::string("/d/a")).empty());
    EXPECT_TRUE(store.tags(std::string("/d/a")).empty());
    settle();
    EXPECT_EQ(disk.readsOf("/d/a"), 1);
    EXPECT_EQ(store.tags(std::string("/d/a")), (Tags {{"Red", 6}}));
    EXPECT_EQ(loaded, 1);
}

TEST_F(TagStoreReading, NoTagsLoadedWhenNothingChanged)
{
    store.tags(std::string("/d/empty"));
    settle();
    EXPECT_EQ(disk.readsOf("/d/empty"), 1);
    EXPECT_EQ(loaded, 0);
}

TEST_F(TagStoreReading, StalePathsServeTheirOldTagsUntilTheFreshRead)
{
    disk.set("/d/F/x", {{"Red", 6}});
    store.tags(std::string("/d/F/x"));
    settle();
    disk.set("/d/F/x", {{"Blue", 4}});
    store.invalidate(URL::fileURL("/d/F", true));
    disk.hold();
    EXPECT_EQ(store.tags(std::string("/d/F/x")), (Tags {{"Red", 6}}));
    EXPECT_EQ(store.tags(std::string("/d/F/x")), (Tags {{"Red", 6}}));
    disk.release();
    settle();
    EXPECT_EQ(store.tags(std::string("/d/F/x")), (Tags {{"Blue", 4}}));
    EXPECT_EQ(disk.readsOf("/d/F/x"), 2);
}

TEST_F(TagStoreReading, InvalidatingAFolderMarksOnlyWhatLiesBelowIt)
{
    const std::vector<std::string> paths {"/d/F", "/d/F/x", "/d/F/y/z", "/d/F2/x"};
    for (const auto& path : paths)
        store.tags(path);
    settle();
    store.invalidate(URL::fileURL("/d/F", true));
    for (const auto& path : paths)
        store.tags(path);
    settle();
    std::map<std::string, int> reads;
    for (const auto& path : paths)
        reads[path] = disk.readsOf(path);
    EXPECT_EQ(reads, (std::map<std::string, int> {{"/d/F", 1}, {"/d/F/x", 2}, {"/d/F/y/z", 2}, {"/d/F2/x", 1}}));

    store.invalidate(std::nullopt);
    EXPECT_TRUE(store.cachedTags(std::string("/d/F2/x")).empty());
}

TEST_F(TagStoreReading, APathInvalidatedWhileItsReadRunsIsReadAgain)
{
    disk.set("/d/F/x", {{"Red", 6}});
    disk.hold();
    store.tags(std::string("/d/F/x"));
    ASSERT_TRUE(waitUntil([&] { return disk.isRunning(); }));
    store.invalidate(URL::fileURL("/d/F", true));
    disk.set("/d/F/x", {{"Green", 2}});
    disk.allowOne();
    // The first answer is cached but stale, and the second read is under way.
    ASSERT_TRUE(waitUntil([&] { return disk.readsOf("/d/F/x") == 1 && disk.isRunning(); }));
    EXPECT_EQ(store.cachedTags(std::string("/d/F/x")), (Tags {{"Green", 2}}));
    disk.set("/d/F/x", {{"Blue", 4}});
    EXPECT_EQ(store.tags(std::string("/d/F/x")), (Tags {{"Green", 2}}));
    disk.release();
    settle();
    EXPECT_EQ(disk.readsOf("/d/F/x"), 2);
    EXPECT_EQ(store.tags(std::string("/d/F/x")), (Tags {{"Blue", 4}}));
}

// Rereading items reads them at once, without waiting for anyone to ask: the items another
// program changed, and only those. One whose read runs meanwhile is read once more after it.
TEST_F(TagStoreReading, RereadItemsAreReadAtOnceAndAfterARunningRead)
{
    disk.set("/d/a", {{"Red", 6}});
    disk.set("/d/b", {{"Red", 6}});
    store.tags(std::string("/d/a"));
    store.tags(std::string("/d/b"));
    settle();
    disk.set("/d/a", {{"Blue", 4}});
    store.reread({"/d/a"});
    settle();
    EXPECT_EQ(store.cachedTags(std::string("/d/a")), (Tags {{"Blue", 4}}));
    EXPECT_EQ(disk.readsOf("/d/a"), 2);
    EXPECT_EQ(disk.readsOf("/d/b"), 1);

    disk.hold();
    store.reread({"/d/a"});
    ASSERT_TRUE(waitUntil([&] { return disk.isRunning(); }));
    store.reread({"/d/a"});
    disk.set("/d/a", {{"Green", 2}});
    disk.release();
    settle();
    EXPECT_EQ(disk.readsOf("/d/a"), 4);
    EXPECT_EQ(store.cachedTags(std::string("/d/a")), (Tags {{"Green", 2}}));
}

TEST_F(TagStoreReading, TheCacheStartsOverAboveTwentyThousandPaths)
{
    for (std::size_t i = 0; i < TagStore::maxCachedPaths; ++i) {
        const std::string path = "/d/f" + std::to_string(i);
        disk.set(path, {{"Red", 6}});
        store.tags(path);
    }
    settle();
    disk.set("/d/one", {{"Red", 6}});
    store.tags(std::string("/d/one"));
    settle();
    // 20,000 paths at that arrival: kept, and now there are 20,001.
    EXPECT_FALSE(store.cachedTags(std::string("/d/f0")).empty());
    disk.set("/d/two", {{"Red", 6}});
    store.tags(std::string("/d/two"));
    settle();
    EXPECT_TRUE(store.cachedTags(std::string("/d/f0")).empty());
    EXPECT_FALSE(store.cachedTags(std::string("/d/two")).empty());
}

TEST_F(TagStoreReading, ReadsOfAStoreThatIsGoneAreDropped)
{
    auto other = std::make_unique<TagStore>(prefs, CopyProviders(), NotificationCenter::shared(), disk.reader());
    disk.set("/d/a", {{"Red", 6}});
    disk.hold();
    other->tags(std::string("/d/a"));
    ASSERT_TRUE(waitUntil([&] { return disk.isRunning(); }));
    other.reset();
    disk.release();
    // The read ends on its thread and its answer comes through this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(loaded, 0);
}

} // namespace
} // namespace vf
