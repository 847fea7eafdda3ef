/*
 * Runs a FileIndex over a small folder tree on disk and checks its answers before it starts, while
 * its store is locked and once indexing has settled. The fixture builds the tree and the index but
 * leaves start() to each test, so a test can first add files or excluded folders. Results come
 * back two ways: as answers to direct questions, and as change notifications gathered in one list,
 * which a test clears when only later ones matter. Indexing runs in the background, so tests poll
 * with a time limit instead of expecting results at once. The last tests call static functions
 * with fixed values and need no tree.
 */
#include "Index/FileIndex.h"
#include "InUserNamespace.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"
#include "Support/RealPath.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <set>
#include <thread>

namespace vf::test {
namespace {

using Lookup = FileIndex::FolderSizeLookup;

// A facade over a small home of its own; every "VellFilesIndexDidChange" is kept.
class FileIndexTest : public ::testing::Test {
protected:
    // Folder "a" holds 1000 bytes directly and 234 one level down, so a total of 1234 shows that
    // sizes include subfolders.
    FileIndexTest()
    {
        tree.file("home/a/one.bin", std::string(1000, 'x'));
        tree.file("home/a/deep/two.bin", std::string(234, 'y'));
        tree.folder("home/empty");
        tree.symlink("home/link", "a");
        tree.folder("outside");
        // Expected paths are built from this string and compared as text with those the index
        // reports, so links in the temporary path must be resolved first.
        home = RealPath::of(tree.path("home"));
        SecureStorage::Key key {};
        const URL folder = URL::fileURL(tree.path("store"), true);
        storage = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
        index = makeIndex();
        centre.observe(QString::fromLatin1(FileIndex::didChangeName), &centre, [this](const Notification& n) {
            announced.push_back(n.userInfo.value(QString::fromLatin1(FileIndex::changesKey)).value<IndexChanges>());
        });
    }

    // Builds an index without starting it. The storage and programFolders callbacks read the
    // fixture when they are called, so a folder added to programFolders after construction but
    // before start() still counts. A second index made here shares the same storage context.
    std::unique_ptr<FileIndex> makeIndex()
    {
        FileIndex::Setup setup;
        setup.notifications = &centre;
        setup.roots = {home};
        setup.storage = [this] { return std::shared_ptr<const SecureStorage::Context>(storage); };
        setup.programFolders = [this] { return programFolders; };
        return std::make_unique<FileIndex>(std::move(setup));
    }
    // Builds a folder URL below the home without looking at the disk, so it also serves for links
    // and missing names.
    URL at(const std::string& relative) const { return URL::fileURL(home + "/" + relative, true); }
    bool settled() const
    {
        return index->phase().kind == IndexWorker::Phase::Kind::ready && index->isReady();
    }
    // Looks through every batch gathered since the list was last cleared, so it doesn't matter
    // which batch named the path.
    bool announcedPath(const std::string& path) const
    {
        for (const IndexChanges& changes : announced)
            if (changes.affects(path))
                return true;
        return false;
    }

    TempTree tree;
    std::string home;
    std::shared_ptr<SecureStorage::Context> storage;
    NotificationCenter centre;
    std::unique_ptr<FileIndex> index;
    std::vector<IndexChanges> announced;
    // The initialiser calls tree.path, so tree must stay declared above this member.
    std::vector<std::string> programFolders {tree.path("store")};
};

TEST_F(FileIndexTest, SizesAreUnindexedBeforeStartPendingUntilTheStoreThenIndexed)
{
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::unindexed());
    EXPECT_EQ(index->itemCount(), 0);

    index->start();
    // A repeated start must change nothing: the answers below are the same as after one call.
    index->start();
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::pending());
    ASSERT_TRUE(waitUntil([&] { return announcedPath(home + "/a"); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));

    const Lookup a = index->folderSizeLookup(at("a"));
    ASSERT_EQ(a.kind, FileIndex::LookupKind::indexed);
    // 1000 + 234 = 1234 bytes in two files, the second of them in a/deep.
    EXPECT_EQ(a.size.bytes, 1234);
    EXPECT_EQ(a.size.files, 2);
    EXPECT_EQ(index->folderSize(at("a")), a.size);
    // Below the home lie a, one.bin, deep, two.bin, empty and link, which already makes six.
    EXPECT_GT(index->itemCount(), 5);

    // Size lookups don't follow links: "link" leads to "a" yet has no size of its own, whereas
    // covers() accepts it.
    const struct {
        const char* what;
        URL folder;
    } unindexed[] = {
        {"a link to an indexed folder", at("link")},
        {"a folder outside the roots", URL::fileURL(tree.path("outside"), true)},
        {"the program's own folder", URL::fileURL(tree.path("store"), true)},
        {"a folder that isn't there", at("missing")},
    };
    for (const auto& example : unindexed)
        EXPECT_EQ(index->folderSizeLookup(example.folder), Lookup::unindexed()) << example.what;

    // Only direct child folders are listed, keyed by full path: a/deep and the link are absent. An
    // empty folder is present with 0 bytes, which differs from having no entry.
    const std::map<std::string, FolderSize> children = index->childFolderSizes(URL::fileURL(home, true));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children.at(home + "/a").bytes, 1234);
    EXPECT_EQ(children.at(home + "/empty").bytes, 0);
}

TEST_F(FileIndexTest, ABusyStoreAnswersPendingAndAnnouncesOnceFree)
{
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    // Drops what the first indexing announced, so that a later match can only come from the lookup
    // made while the store is busy.
    announced.clear();

    // Another thread holds the write lock, as the worker does while it applies changes.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread writer([&] {
        index->store()->write([&](IndexStore::Storage&) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the lookups could run before the writer has the lock and find the store
    // free.
    holding.get_future().wait();
    // The lookup must return without waiting for the lock, since this same thread releases it
    // further down; a blocking lookup would hang the test.
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::pending());
    // A folder outside the roots gets its final answer even now, so that answer can't depend on
    // reading the locked store.
    EXPECT_EQ(index->folderSizeLookup(URL::fileURL(tree.path("outside"), true)), Lookup::unindexed());
    // These two calls have no pending state: a busy store looks the same as having no size or no
    // children.
    EXPECT_FALSE(index->folderSize(at("a")).has_value());
    EXPECT_TRUE(index->childFolderSizes(URL::fileURL(home, true)).empty());
    // Two looks again while the store is still busy.
    ASSERT_TRUE(test::waitPastTimers(FileIndex::lockRetryDelay * 2));
    EXPECT_FALSE(announcedPath(home + "/a"));

    release.set_value();
    writer.join();
    // No file has changed, so this announcement tells the earlier caller that its pending lookup
    // is worth repeating.
    EXPECT_TRUE(waitUntil([&] { return announcedPath(home + "/a"); }, 2s));
    EXPECT_EQ(index->folderSizeLookup(at("a")).kind, FileIndex::LookupKind::indexed);
}

TEST_F(FileIndexTest, ChangesOnDiskAreAnnouncedTogether)
{
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    announced.clear();
    tree.file("home/a/three.bin", std::string(66, 'z'));
    tree.file("home/empty/four.bin", "4");
    ASSERT_TRUE(waitUntil([&] { return announcedPath(home + "/a") && announcedPath(home + "/empty"); }, 10s));
    // 1234 + 66 = 1300. The lookup is polled because one made while changes are being applied may
    // still answer pending.
    EXPECT_TRUE(waitUntil([&] { return index->folderSizeLookup(at("a")).size.bytes == 1300; }, 5s));
}

TEST_F(FileIndexTest, SearchesAnswerNoneUntilAStoreExistsThenFromIt)
{
    // No result at all means there is no store to ask; once one exists, a question without matches
    // gives a result that is present but empty.
    EXPECT_FALSE(runTask(index->search("one")));
    EXPECT_FALSE(runTask(index->recentFiles()));
    EXPECT_FALSE(runTask(index->indexedParts(URL::fileURL("/", true))));
    EXPECT_FALSE(runTask(index->covers(at("a"))));
    EXPECT_TRUE(index->includesHiddenOrNoise(home + "/a")) << "without a store nothing can be ruled out";
    EXPECT_TRUE(runTask(index->overlapsIndexedFolders(at("a")))) << "needs no store";

    // Written before start() so that the first indexing already includes a hidden file.
    tree.file("home/.env", "secret=1");
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));

    const auto empty = runTask(index->search("   "));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hits.empty());
    EXPECT_EQ(empty->total, 0);

    // A folder given replaces the folder the text names.
    const auto scoped = runTask(index->search("two in:" + QString::fromStdString(tree.path("outside")), at("a")));
    ASSERT_TRUE(scoped);
    ASSERT_EQ(scoped->hits.size(), 1u);
    // The match lies in a/deep, so a search limited to "a" also reaches its subfolders.
    EXPECT_EQ(scoped->hits.front().path, home + "/a/deep/two.bin");

    const auto recent = runTask(index->recentFiles());
    ASSERT_TRUE(recent);
    std::set<std::string> paths;
    for (const IndexHit& hit : *recent)
        paths.insert(hit.path);
    EXPECT_TRUE(paths.contains(home + "/a/one.bin"));

    EXPECT_FALSE(index->includesHiddenOrNoise(home + "/a"));
    EXPECT_TRUE(index->includesHiddenOrNoise(home + "/.env"));
    // A path the index doesn't know counts as hidden or noise, the same cautious answer as without
    // a store.
    EXPECT_TRUE(index->includesHiddenOrNoise(home + "/not-there"));
}

TEST_F(FileIndexTest, CoversFollowsLinksButNotExcludedFoldersOrOtherPlaces)
{
    tree.folder("home/kept/inner");
    programFolders.push_back(RealPath::of(tree.path("home/kept")));
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    // The two answers differ on purpose. Covered asks whether the index holds the folder; overlaps
    // compares places with the roots in both directions. So an excluded or missing folder under
    // the home overlaps without being covered, and so does the folder above the home.
    const struct {
        const char* what;
        URL folder;
        bool covered;
        bool overlaps;
    } examples[] = {
        {"an indexed folder", at("a/deep"), true, true},
        {"a link to an indexed folder", at("link"), true, true},
        {"a folder inside an excluded one", at("kept/inner"), false, true},
        {"a folder outside the roots", URL::fileURL(tree.path("outside"), true), false, false},
        {"the folder holding the home", URL::fileURL(tree.path(""), true), false, true},
        {"a missing folder", at("missing"), false, true},
    };
    for (const auto& example : examples) {
        EXPECT_EQ(runTask(index->covers(example.folder)), example.covered) << example.what;
        EXPECT_EQ(runTask(index->overlapsIndexedFolders(example.folder)), example.overlaps) << example.what;
    }
    const auto parts = runTask(index->indexedParts(URL::fileURL(tree.path(""), true)));
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->roots.size(), 1u);
    EXPECT_EQ(parts->roots.front().path, home);
    EXPECT_FALSE(runTask(index->indexedParts(URL::fileURL(home, true)))) << "a root is not inside itself";
}

// A search may still be asking when its window and the index go: the question ends with what
// the index knew when it was asked, never reading the index after it is gone.
TEST_F(FileIndexTest, ACoversQuestionStillPendingWhenTheIndexGoesEndsWithItsAnswer)
{
    tree.folder("home/kept/inner");
    programFolders.push_back(RealPath::of(tree.path("home/kept")));
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    // One example expects false and the other true, so a fixed fallback answer for a vanished
    // index would fail one of them.
    for (const auto& [folder, covered] : {std::pair {at("kept/inner"), false}, std::pair {at("a"), true}}) {
        QCoro::Task<bool> asked = index->covers(folder);
        index.reset();
        EXPECT_EQ(runTask(std::move(asked)), covered) << folder.path();
        index = makeIndex();
        index->start();
        // The next question needs a settled index: without a store covers() answers false, which
        // would be wrong for "a".
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    }
}

TEST_F(FileIndexTest, AVolumeMountedInTheHomeIsNotCovered)
{
    // The first pass only hands this test's full name on to be run in a namespace, so the string
    // must follow any renaming. The mount below happens only where kInNamespace is set.
    if (!std::getenv(kInNamespace)) {
        if (!inUserNamespace("FileIndexTest.AVolumeMountedInTheHomeIsNotCovered"))
            GTEST_SKIP() << "needs a mount namespace of its own (user namespaces are off here)";
        return;
    }
    const std::string mount = tree.folder("home/mounted");
    ASSERT_EQ(runQuietly({"mount", "-t", "tmpfs", "tmpfs", mount}), true);
    // Created after the mount so that it lies on the mounted volume; made earlier, it would be
    // hidden beneath it.
    tree.folder("home/mounted/inside");
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    EXPECT_TRUE(runTask(index->covers(at("a"))));
    EXPECT_FALSE(runTask(index->covers(at("mounted"))));
    EXPECT_FALSE(runTask(index->covers(at("mounted/inside"))));
}

TEST(FileIndexQuestions, RootsInsideAFolderCountTheLevelsBetween)
{
    const std::vector<std::string> roots {"/home/ann", "/usr/share/applications"};
    // The number is how many path steps lead down to the root: from "/usr" to
    // "/usr/share/applications" it is 2. A root isn't inside itself, and "/home/an" shows that
    // whole names are compared, not just leading characters.
    const struct {
        std::string folder;
        std::vector<FileIndex::IndexedParts::Root> inside;
    } examples[] = {
        {"/", {{"/home/ann", 2}, {"/usr/share/applications", 3}}},
        {"/home", {{"/home/ann", 1}}},
        {"/home/ann", {}},
        {"/home/an", {}},
        {"/usr", {{"/usr/share/applications", 2}}},
    };
    for (const auto& example : examples)
        EXPECT_EQ(FileIndex::rootsInside(example.folder, roots), example.inside) << example.folder;
}

TEST(FileIndexQuestions, TheRecentCutoffStaysWithinTheIndexStamps)
{
    const double now = 1'700'000'000;
    // The cutoff is now minus days times 86,400, held within 32 unsigned bits. A million days is
    // 86.4 billion seconds: subtracting them falls below zero and gives 0, adding them passes the
    // top and gives 4,294,967,295. The limit must apply before conversion, as C++ leaves
    // converting an out-of-range double undefined. NaN has no order to compare by, so its 0 is a
    // choice of its own.
    const struct {
        double days;
        std::uint32_t cutoff;
    } examples[] = {
        {0, 1'700'000'000},
        {1, 1'700'000'000 - 86'400},
        {1'000'000, 0},
        {-1'000'000, 4'294'967'295u},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& example : examples)
        EXPECT_EQ(FileIndex::recentCutoff(example.days, now), example.cutoff) << example.days;
}

} // namespace
} // namespace vf::test
