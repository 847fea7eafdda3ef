#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"
#include "Support/RealPath.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vf::test {
namespace {

using Lookup = FileIndex::FolderSizeLookup;

// A facade over a small home of its own; every "VellFilesIndexDidChange" is kept.
class FileIndexTest : public ::testing::Test {
protected:
    FileIndexTest()
    {
        tree.file("home/a/one.bin", std::string(1000, 'x'));
        tree.file("home/a/deep/two.bin", std::string(234, 'y'));
        tree.folder("home/empty");
        tree.symlink("home/link", "a");
        tree.folder("outside");
        home = RealPath::of(tree.path("home"));
        SecureStorage::Key key {};
        const URL folder = URL::fileURL(tree.path("store"), true);
        storage = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
        FileIndex::Setup setup;
        setup.notifications = &centre;
        setup.roots = {home};
        setup.storage = [this] { return std::shared_ptr<const SecureStorage::Context>(storage); };
        setup.programFolders = [this] { return std::vector<std::string> {tree.path("store")}; };
        index = std::make_unique<FileIndex>(std::move(setup));
        centre.observe(QString::fromLatin1(FileIndex::didChangeName), &centre, [this](const Notification& n) {
            announced.push_back(n.userInfo.value(QString::fromLatin1(FileIndex::changesKey)).value<IndexChanges>());
        });
    }

    URL at(const std::string& relative) const { return URL::fileURL(home + "/" + relative, true); }
    bool settled() const
    {
        return index->phase().kind == IndexWorker::Phase::Kind::ready && index->isReady();
    }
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
};

TEST_F(FileIndexTest, SizesAreUnindexedBeforeStartPendingUntilTheStoreThenIndexed)
{
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::unindexed());
    EXPECT_EQ(index->itemCount(), 0);

    index->start();
    index->start();
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::pending());
    ASSERT_TRUE(waitUntil([&] { return announcedPath(home + "/a"); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));

    const Lookup a = index->folderSizeLookup(at("a"));
    ASSERT_EQ(a.kind, FileIndex::LookupKind::indexed);
    EXPECT_EQ(a.size.bytes, 1234);
    EXPECT_EQ(a.size.files, 2);
    EXPECT_EQ(index->folderSize(at("a")), a.size);
    EXPECT_GT(index->itemCount(), 5);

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

    const std::map<std::string, FolderSize> children = index->childFolderSizes(URL::fileURL(home, true));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children.at(home + "/a").bytes, 1234);
    EXPECT_EQ(children.at(home + "/empty").bytes, 0);
}

TEST_F(FileIndexTest, ABusyStoreAnswersPendingAndAnnouncesOnceFree)
{
    index->start();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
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
    holding.get_future().wait();
    EXPECT_EQ(index->folderSizeLookup(at("a")), Lookup::pending());
    EXPECT_EQ(index->folderSizeLookup(URL::fileURL(tree.path("outside"), true)), Lookup::unindexed());
    EXPECT_FALSE(index->folderSize(at("a")).has_value());
    EXPECT_TRUE(index->childFolderSizes(URL::fileURL(home, true)).empty());
    spin(200ms);
    EXPECT_FALSE(announcedPath(home + "/a"));

    release.set_value();
    writer.join();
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
    EXPECT_TRUE(waitUntil([&] { return index->folderSizeLookup(at("a")).size.bytes == 1300; }, 5s));
}

} // namespace
} // namespace vf::test
