/*
 * Runs the store against the real git: commits a repository in a temporary folder, observes it,
 * edits a tracked file and waits for the badge and the post that the edit causes.
 */
#include "TestSupport/GitFixtures.h"

#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <fstream>

namespace vf::test {
namespace {

TEST(GitStatusStoreWithGit, AnEditOfAnObservedRepositoryShowsItsBadge)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    tree.folder("repo/src");
    NotificationCenter center;
    GitStatusStore store(GitStatusStore::Backend::real(), center);
    ASSERT_TRUE(store.isEnabled);
    // A loaded machine may take a while to start git; a time-out would only delay the badge.
    store.timeout = 30;
    QObject receiver;
    std::vector<QUrl> posted;
    center.observe(QString::fromLatin1(GitStatusStore::gitStatusDidChange), &receiver,
                   [&](const Notification& notification) {
                       posted.push_back(notification.userInfo.value(QStringLiteral("root")).toUrl());
                   },
                   &store);

    // Observes a subfolder, so the root itself stays a folder the store has not been asked about.
    auto observation = runTask(store.observe(URL::fileURL(root + "/src", true)));
    ASSERT_TRUE(observation);
    EXPECT_TRUE(observation->isWatching());
    const URL repositoryRoot = observation->repository().root;
    EXPECT_EQ(observation->repository().rootPath, URL::lexicalPath(root));
    EXPECT_EQ(store.placeholderBranch(observation->repository()), QStringLiteral("main"));
    ASSERT_TRUE(waitUntil([&] { return store.snapshot(repositoryRoot) != nullptr; }));
    ASSERT_TRUE(store.snapshot(repositoryRoot)->isComplete());
    EXPECT_EQ(store.repositoryContaining(URL::fileURL(root, true)), std::nullopt);   // not asked yet
    ASSERT_TRUE(waitUntil([&] { return store.repositoryContaining(URL::fileURL(root, true)).has_value(); }));

    const URL file = URL::fileURL(root + "/tracked.txt");
    // The folder is known after the wait above, so no badge here means an unchanged file, not an
    // answer still to come. The M seen later must then come from the edit.
    EXPECT_EQ(store.badge(file, false), std::nullopt);
    // Discovery and the first load may have posted already, so the edit is judged by a rise above
    // this count.
    const std::size_t before = posted.size();
    std::ofstream(root + "/tracked.txt", std::ios::app) << "two\n";
    ASSERT_TRUE(waitUntil([&] {
        const auto badge = store.badge(file, false);
        return badge && badge->letter() == QStringLiteral("M");
    }));
    ASSERT_GT(posted.size(), before);
    EXPECT_EQ(posted.back(), repositoryRoot.toQUrl());
}

} // namespace
} // namespace vf::test
