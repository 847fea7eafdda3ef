/*
 * Runs ProjectLoading::load on real trees and real git repositories and checks three things: when
 * a cached size is used, which build folders git lets through, and what counts as a project. The
 * fixture passes in seams that freeze the clock, count the folder walks and, in the git tests,
 * record which paths are asked about. Detection, measuring and git itself remain real. The size
 * cache is shared by the whole process, so it is cleared before and after each test.
 */
#include "Dev/ProjectLoading.h"

#include "Dev/GitStatusLoader.h"
#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"

#include "TestSupport/GitFixtures.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace vf::test {
namespace {

using namespace std::chrono_literals;
using ProjectLoading::Clock;

std::vector<std::string> names(const std::vector<ProjectArtifact>& artifacts)
{
    std::vector<std::string> out;
    for (const ProjectArtifact& artifact : artifacts)
        out.push_back(artifact.name);
    return out;
}

class ProjectLoadTest : public ::testing::Test {
protected:
    TempTree tree;
    // The store takes the center when it is built, so the center has to come first. Members go in
    // reverse order, which destroys the store before the center and the tree.
    NotificationCenter center;
    GitStatusStore store {GitStatusStore::Backend::real(), center};
    // Read once and then frozen, so a record dated now - 60 s is exactly 60 s old however slowly
    // the test runs.
    Clock::time_point now = Clock::now();
    // Atomic because walks run on threads of their own.
    std::atomic<int> walks = 0;
    ProjectLoading::Seams seams;
    int updates = 0;

    ProjectLoadTest()
    {
        ProjectLoading::sizeCache().clear();
        // A loaded machine may be slow to start git; a time-out here would be the machine's.
        store.timeout = 30;
        seams.now = [this] { return now; };
        // Counts the call, then does the real walk, so sizes come from the files on disk.
        seams.walk = [this](const std::string& path, const FolderSizer::IsCancelled& isCancelled) {
            ++walks;
            return FolderSizer::measure(path, isCancelled);
        };
    }
    // The body of the destructor runs before any member is destroyed, so the tree is still there
    // during the wait.
    ~ProjectLoadTest() override
    {
        ProjectLoading::sizeCache().clear();
        // Discoveries the store started read the tree, which goes with the test.
        EXPECT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
    }

    // Empty for a cancelled load and for a folder that is no project. `updates` counts the calls
    // of the callback, so a test can tell whether anything was reported besides the returned info.
    std::optional<ProjectInfo> load(const std::string& folder, CancelToken cancel = {})
    {
        return runTask(ProjectLoading::load(URL::fileURL(folder, true), store,
                                            [this](const ProjectInfo&) { ++updates; }, std::move(cancel), seams),
                       30s);
    }
};

TEST_F(ProjectLoadTest, ASizeRecordServesForLessThanAMinute)
{
    tree.file("app/package.json", "{}");
    tree.file("app/node_modules/left-pad/index.js", std::string(300, 'x'));
    const std::string modules = tree.path("app/node_modules");
    struct Case {
        std::chrono::milliseconds age;
        bool served;
    };
    // The two ages lie on either side of the limit: a record of 59.9 s is served, one of exactly
    // 60 s is not.
    for (const Case c : {Case {59'900ms, true}, Case {60'000ms, false}}) {
        // The planted 1234 bytes in 5 files differ from the real 300 bytes in 1 file, so the
        // numbers show whether the record or a walk supplied them.
        ProjectLoading::sizeCache()[modules] = {1234, 5, now - c.age};
        walks = 0;
        updates = 0;
        const auto info = load(tree.path("app"));
        ASSERT_TRUE(info) << c.age.count();
        ASSERT_EQ(names(info->artifacts), std::vector<std::string> {"node_modules"});
        const ProjectArtifact& modulesArtifact = info->artifacts.front();
        if (c.served) {
            EXPECT_EQ(modulesArtifact.bytes, 1234);
            EXPECT_EQ(modulesArtifact.files, 5);
            EXPECT_EQ(walks.load(), 0);
            EXPECT_EQ(updates, 0);   // the first info the caller sees is final
            // Being served does not renew a record; otherwise a folder that is loaded often would
            // never be measured again.
            EXPECT_EQ(ProjectLoading::sizeCache().at(modules).date, now - c.age);
        } else {
            EXPECT_EQ(modulesArtifact.bytes, 300);
            EXPECT_EQ(modulesArtifact.files, 1);
            EXPECT_EQ(walks.load(), 1);
            EXPECT_EQ(updates, 1);
            const auto& record = ProjectLoading::sizeCache().at(modules);
            EXPECT_EQ(record.bytes, 300);
            // The new record carries the time of the seam's clock, not that of the system.
            EXPECT_EQ(record.date, now);
        }
    }
}

TEST_F(ProjectLoadTest, AGroupWithOneFreshRecordIsMeasuredWholeAndNeverRecorded)
{
    tree.file("py/pyproject.toml", "[project]\nname = \"x\"\n");
    tree.file("py/a/__pycache__/m.pyc", std::string(40, 'a'));
    tree.file("py/b/__pycache__/n.pyc", std::string(2, 'b'));
    const std::string first = tree.path("py/a/__pycache__");
    // A fresh record for one of the two folders, with a size that is plainly wrong. Mixing it in
    // would give 1000 + 2 = 1002 instead of the real 40 + 2 = 42.
    ProjectLoading::sizeCache()[first] = {1000, 10, now - 1s};

    const auto info = load(tree.path("py"));

    ASSERT_TRUE(info);
    const auto group = std::ranges::find(info->artifacts, std::string("__pycache__"), &ProjectArtifact::name);
    ASSERT_NE(group, info->artifacts.end());
    ASSERT_EQ(group->urls.size(), 2u);
    EXPECT_EQ(group->bytes, 42);
    EXPECT_EQ(group->files, 2);
    // Both folders are walked, the one with the fresh record as well.
    EXPECT_EQ(walks.load(), 2);
    // The sum is not stored, nor is the second folder, and the planted record keeps its 1000
    // bytes.
    EXPECT_EQ(ProjectLoading::sizeCache().size(), 1u);
    EXPECT_EQ(ProjectLoading::sizeCache().at(first).bytes, 1000);
}

TEST_F(ProjectLoadTest, ACancelledLoadAnswersNothingAndCachesNothing)
{
    tree.file("app/package.json", "{}");
    tree.file("app/node_modules/x.js", "1");
    CancelSource cancelled;
    // Cancelled before the load starts, so not even a first result may be reported.
    cancelled.cancel();
    EXPECT_EQ(load(tree.path("app"), cancelled.token()), std::nullopt);
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(ProjectLoading::sizeCache().empty());
}

// A repository whose project has three build folders: node_modules ignored as a folder, .next
// holding one committed file, .vite holding only an ignored file.
class ProjectLoadGitTest : public ProjectLoadTest {
protected:
    // The git tests check that this is not empty before they use it.
    std::string root;
    // One element for each question put to git, holding the paths of that question.
    std::vector<std::vector<std::string>> asked;

    ProjectLoadGitTest()
    {
        root = committedRepository(tree, "app");
        tree.file("app/package.json", "{}");
        // The first pattern ignores node_modules as a folder. The second ignores only the file
        // inside .vite, so .vite itself is not ignored and git has to be asked about it.
        tree.file("app/.gitignore", "node_modules/\n*.log\n");
        tree.file("app/node_modules/left-pad/index.js", "1");
        tree.file("app/.next/keep.txt", "kept on purpose\n");
        tree.file("app/.vite/build.log", "noise\n");
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(git(root, {"add", "package.json", ".gitignore", ".next/keep.txt"}), 0);
        EXPECT_EQ(git(root, {"commit", "-q", "-m", "project"}), 0);
    }

    void recordAsking(bool answer)
    {
        seams.trackedPaths = [this, answer](std::vector<std::string> paths, GitRepository repository, double timeout) {
            // Copied before the paths are moved into the real call below.
            asked.push_back(paths);
            return answer ? GitStatusLoader::trackedPaths(std::move(paths), std::move(repository), timeout)
                          : gaveUp();
        };
    }
    // No value means git gave no answer. That differs from an empty set, which would say that
    // nothing is tracked.
    static QCoro::Task<std::optional<std::set<std::string>>> gaveUp() { co_return std::nullopt; }
};

TEST_F(ProjectLoadGitTest, AFolderHoldingATrackedFileIsDroppedAndIgnoredOnesAreKeptWithoutAsking)
{
    ASSERT_FALSE(root.empty());
    recordAsking(true);
    const auto info = load(root);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->git);
    EXPECT_TRUE(info->git->isRepositoryRoot);
    // .next goes because keep.txt is committed. .vite was asked about too, but its only file is
    // untracked, so it stays.
    EXPECT_EQ(names(info->artifacts), (std::vector<std::string> {"node_modules", ".vite"}));
    // One question for both folders, with paths relative to the repository. node_modules is
    // missing from it because being ignored already settles its case.
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>> {{".next", ".vite"}}));
}

TEST_F(ProjectLoadGitTest, WhenGitGivesNoAnswerEveryFolderAskedAboutIsDropped)
{
    ASSERT_FALSE(root.empty());
    recordAsking(false);
    const auto info = load(root);
    ASSERT_TRUE(info);
    // Without an answer a folder might hold tracked files, so .next and .vite are both dropped.
    // node_modules stays, as it did not depend on the question.
    EXPECT_EQ(names(info->artifacts), std::vector<std::string> {"node_modules"});
    EXPECT_EQ(asked.size(), 1u);
}

// Being the root of a repository is enough to make a folder without any manifest a project. Lying
// inside one is not, so docs gives nothing.
TEST_F(ProjectLoadGitTest, ARepositoryRootIsAProjectAndAPlainSubfolderIsNot)
{
    const std::string plain = committedRepository(tree, "plain");
    ASSERT_FALSE(plain.empty());
    tree.folder("plain/docs");
    const auto info = load(plain);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->kinds.empty());
    EXPECT_TRUE(info->scripts.empty());
    ASSERT_TRUE(info->git);
    EXPECT_TRUE(info->git->isRepositoryRoot);
    EXPECT_EQ(load(plain + "/docs"), std::nullopt);
}

TEST_F(ProjectLoadGitTest, TheGitLineIsRefreshedFromTheStoredSnapshotAndKeptWithoutOne)
{
    ASSERT_FALSE(root.empty());
    recordAsking(true);
    const auto loaded = load(root);
    ASSERT_TRUE(loaded && loaded->git);

    ProjectInfo stale = *loaded;
    // The repository has no 99 stashes, so the number can only vanish if the git line is really
    // replaced. The emptied artifact list would fill up again if detection ran a second time.
    stale.git->stashCount = 99;
    stale.artifacts.clear();
    const ProjectInfo current = stale.withCurrentGit(store);
    EXPECT_EQ(current.git, loaded->git);
    EXPECT_TRUE(current.artifacts.empty());   // build folders are not looked at again

    // Outside every repository the store knows, the info stays as it was, old git line and all.
    ProjectInfo elsewhere = stale;
    elsewhere.folder = URL::fileURL(tree.folder("loose"), true);
    EXPECT_EQ(elsewhere.withCurrentGit(store), elsewhere);
}

// This test does not use the fixture, so it clears the shared cache itself.
TEST(ProjectSizes, ForgettingAFolderDropsOnlyRecordsBelowIt)
{
    auto& records = ProjectLoading::sizeCache();
    records.clear();
    // The third path shares the text /a/b with the folder but lies beside it, so comparing bare
    // text would wrongly drop it. The fourth is the folder itself, and its own record stays.
    for (const char* path : {"/a/b/node_modules", "/a/b/x/target", "/a/bc/node_modules", "/a/b"})
        records[path] = {1, 1, Clock::now()};
    // The path is spelled with a dot on purpose: it has to be brought to the form /a/b before it
    // can match the records.
    ProjectInfo::invalidateSizes(URL::fileURL("/a/./b", true));
    EXPECT_FALSE(records.contains("/a/b/node_modules"));
    EXPECT_FALSE(records.contains("/a/b/x/target"));
    EXPECT_TRUE(records.contains("/a/bc/node_modules"));
    EXPECT_TRUE(records.contains("/a/b"));
    records.clear();
}

} // namespace
} // namespace vf::test
