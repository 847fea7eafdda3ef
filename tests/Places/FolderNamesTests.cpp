/*
 * Checks that a FolderNames store answers a folder's name at once and corrects it after a
 * background read. Most tests give the store a fake read that records its batches, call name() to
 * queue paths, run settled() until the batch is in, then ask again and look at the batches and the
 * posted path sets. Two tests use the real FolderNames::read instead, one on gvfs paths and one on
 * a folder whose name is not UTF-8.
 */
#include "Places/FolderNames.h"
#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vf;

namespace {

// A read that answers "<name> (shown)" for paths under /renamed and the plain name elsewhere,
// and records every batch it was given.
struct CountingRead {
    // Held by shared_ptr so that count() and the closure from function() look at the same lock and
    // list, and the closure stays valid even if it outlives this struct.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::vector<std::string>>> batches = std::make_shared<std::vector<std::vector<std::string>>>();

    FolderNames::Read function() const
    {
        return [lock = lock, batches = batches](std::vector<std::string> paths) {
            {
                // The inner scope lets go of the lock before the names are worked out; it guards
                // just the list of batches.
                std::lock_guard guard(*lock);
                batches->push_back(paths);
            }
            FolderNames::Names names;
            for (const auto& path : paths) {
                const QString last = URL::fileURL(path).displayName();
                // "/renamed/Pictures" becomes "Pictures (shown)", a change from the first answer;
                // "/plain/a" stays "a", which is no change.
                names.emplace(path, path.starts_with("/renamed/") ? last + QStringLiteral(" (shown)") : last);
            }
            return names;
        };
    }
    std::size_t count() const
    {
        std::lock_guard guard(*lock);
        return batches->size();
    }
};

// Collects the path set of each namesRead post from one store. The observer captures this, so the
// object has to stay where it was built; the QObject member already rules out copying and moving
// it.
struct Posts {
    QObject receiver;
    std::vector<FolderNames::PathSet> paths;

    explicit Posts(FolderNames& store)
    {
        NotificationCenter::shared().observe(
            QLatin1String(FolderNames::namesRead), &receiver,
            [this](const Notification& n) { paths.push_back(n.userInfo.value(QStringLiteral("paths")).value<FolderNames::PathSet>()); },
            &store);
    }
};

// Gives every path the same disk key, so paths queued together can share one batch. The tests that
// count batches and posts rely on it.
BatchedReads<QString>::DiskKey oneDisk()
{
    return [](std::string_view) { return std::string("/"); };
}

// A share mounted by gvfs is named as the desktop names it; a folder that only looks like one
// outside gvfs's folder, or an address missing what names it, keeps its own name.
TEST(FolderNames, SharesMountedByGvfsAreNamedAfterWhatIsShared)
{
    // "my%20files" is decoded to "my files", while the byte from "%E9" is not valid UTF-8 and is
    // spelled out as \xE9. A folder inside a share, such as docs/Reports, goes by its own last
    // component.
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/run/user/1000/gvfs/smb-share:server=nas.local,share=docs", "docs on nas.local"},
        {"/run/user/1000/gvfs/smb-share:domain=HOME,server=nas,share=my%20files,user=ann", "my files on nas"},
        {"/run/user/1000/gvfs/sftp:host=box.example,user=ann", "ann on box.example"},
        {"/run/user/1000/gvfs/dav:host=cloud.example,ssl=true", "cloud.example"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=caf%E9", "caf\\xE9 on nas"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=docs/Reports", "Reports"},
        {"/home/ann/smb-share:server=nas,share=docs", "smb-share:server=nas,share=docs"},
        {"/run/user/1000/gvfs/smb-share:server=nas", "smb-share:server=nas"},
        {"/run/user/1000/gvfs/plain", "plain"},
    };
    for (const auto& c : cases) {
        const auto names = FolderNames::read({c.path});
        // The answer is keyed by the path as given. Stopping here on a missing key keeps at()
        // below from throwing.
        ASSERT_TRUE(names.contains(c.path)) << c.path;
        EXPECT_EQ(names.at(c.path), QString::fromUtf8(c.shown)) << c.path;
    }
}

} // namespace

TEST(FolderNames, AnswersTheLastComponentUntilTheReadArrives)
{
    CountingRead read;
    FolderNames store(NotificationCenter::shared(), read.function(), oneDisk());
    Posts posts(store);
    const URL folder = URL::fileURL("/renamed/Pictures", true);

    // The first call queues the read and answers from the path alone.
    EXPECT_EQ(store.name(folder), QStringLiteral("Pictures"));
    EXPECT_EQ(store.name(folder), QStringLiteral("Pictures"));   // still being read: no second read
    test::runTask(store.settled());

    EXPECT_EQ(read.count(), 1u);
    EXPECT_EQ(store.name(folder), QStringLiteral("Pictures (shown)"));
    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], FolderNames::PathSet{"/renamed/Pictures"});
}

TEST(FolderNames, UnchangedNamesFillTheMapAndPostNothing)
{
    CountingRead read;
    FolderNames store(NotificationCenter::shared(), read.function(), oneDisk());
    Posts posts(store);
    store.name(URL::fileURL("/plain/a", true));
    store.name(URL::fileURL("/plain/b", true));
    test::runTask(store.settled());

    // The read answered "a" and "b", just what the store had said already, so observers have
    // nothing to redraw.
    EXPECT_TRUE(posts.paths.empty());
    EXPECT_EQ(store.name(URL::fileURL("/plain/a", true)), QStringLiteral("a"));
    // Lets a wrongly queued second read finish, so that it would show in the count.
    test::runTask(store.settled());
    EXPECT_EQ(read.count(), 1u);   // known now: asked again without a read
}

TEST(FolderNames, TwoChangedNamesInOneBatchPostOnce)
{
    CountingRead read;
    FolderNames store(NotificationCenter::shared(), read.function(), oneDisk());
    Posts posts(store);
    store.name(URL::fileURL("/renamed/a", true));
    store.name(URL::fileURL("/renamed/b", true));
    // Read along with the other two, but its name does not change, so it is left out of the posted
    // set.
    store.name(URL::fileURL("/plain/c", true));
    test::runTask(store.settled());

    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], (FolderNames::PathSet{"/renamed/a", "/renamed/b"}));
}

TEST(FolderNames, PastFiveThousandNamesTheNextBatchStartsOver)
{
    CountingRead read;
    FolderNames store(NotificationCenter::shared(), read.function(), oneDisk());
    // 0 to 5000 makes 5001 names, one past the limit. Both ends are still known afterwards, so
    // passing the limit does not itself drop names; the next batch does.
    for (int i = 0; i < 5001; ++i)
        store.name(URL::fileURL("/renamed/" + std::to_string(i), true));
    test::runTask(store.settled());
    ASSERT_EQ(store.name(URL::fileURL("/renamed/0", true)), QStringLiteral("0 (shown)"));
    ASSERT_EQ(store.name(URL::fileURL("/renamed/5000", true)), QStringLiteral("5000 (shown)"));

    store.name(URL::fileURL("/renamed/new", true));
    test::runTask(store.settled());
    // Taken once the read of "new" has settled, so the one extra read expected below can only be
    // that of "/renamed/0".
    const auto readsBefore = read.count();

    EXPECT_EQ(store.name(URL::fileURL("/renamed/new", true)), QStringLiteral("new (shown)"));
    // Emptied before the batch was kept: an earlier folder is unknown again and read anew.
    EXPECT_EQ(store.name(URL::fileURL("/renamed/0", true)), QStringLiteral("0"));
    test::runTask(store.settled());
    EXPECT_EQ(read.count(), readsBefore + 1);
    EXPECT_EQ(store.name(URL::fileURL("/renamed/0", true)), QStringLiteral("0 (shown)"));
}

TEST(FolderNames, RealReadKeepsNamesThatAreNotUTF8)
{
    test::TempTree tree;
    // The byte E9 on its own is not valid UTF-8, so the path must travel as raw bytes to still
    // lead to the folder.
    const std::string odd = tree.folder("caf\xe9");
    const std::string plain = tree.folder("Music");
    FolderNames store(NotificationCenter::shared(), &FolderNames::read);
    Posts posts(store);

    const QString first = store.name(URL::fileURL(odd, true));
    store.name(URL::fileURL(plain, true));
    test::runTask(store.settled());

    // The answer given before the read already spells the byte out, and the real read agrees with
    // it, which is why nothing is posted.
    EXPECT_EQ(first, QStringLiteral("caf\\xE9"));
    EXPECT_EQ(store.name(URL::fileURL(odd, true)), first);
    EXPECT_EQ(store.name(URL::fileURL(plain, true)), QStringLiteral("Music"));
    EXPECT_TRUE(posts.paths.empty());
    const auto names = FolderNames::read({odd, plain});
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains(odd));
}
