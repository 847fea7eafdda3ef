// The index refresh against real git: the stat data of files that were touched comes back, and
// neither a git at work in the repository nor a killed refresh is ever met with a lock left in
// the repository.
#include "TestSupport/FileContents.h"
#include "TestSupport/GitFixtures.h"
#include "TestSupport/StaleIndexFixtures.h"

#include "Dev/GitIndexRefresh.h"
#include "Dev/GitRunner.h"
#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Refresh = GitIndexRefresh::Outcome;

GitRepository repositoryAt(const std::string& root)
{
    return GitRepository(URL::fileURL(root, true), URL::fileURL(root + "/.git", true), false, false);
}

// The files whose stat data in the index differs from the work tree's (git itself writes nothing).
std::string staleFiles(const std::string& root)
{
    return gitRun(root, {"--no-optional-locks", "diff-files", "--name-only"}).output;
}

class GitIndexRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GitRunner::isAvailable())
            GTEST_SKIP() << "no git at /usr/bin/git or /usr/local/bin/git";
    }
    TempTree tree;
    // git of the fixtures and the program's runs read no configuration of the machine's user;
    // the refresh's private copies go to a folder the test can look into.
    ScopedVariable home {"HOME", tree.folder("home")};
    ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};
    ScopedVariable temporary {"TMPDIR", tree.folder("tmp")};
};

TEST_F(GitIndexRefreshTest, TouchedFilesGetTheirStatDataBackAndARealChangeStays)
{
    const std::string root = committedFiles(tree, "repo", 30, 100);
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(::chmod((root + "/.git/index").c_str(), 0640), 0);
    touchAll(root, 0);
    std::ofstream(root + "/d0/f3.txt", std::ios::app) << "changed\n";
    ASSERT_NE(staleFiles(root), "d0/f3.txt\n");

    const GitIndexRefresh::Result result = GitIndexRefresh::refreshBlocking(repositoryAt(root), 60);
    EXPECT_EQ(result.outcome, Refresh::refreshed) << result.message.toStdString();
    EXPECT_EQ(staleFiles(root), "d0/f3.txt\n");
    EXPECT_EQ(gitRun(root, {"--no-optional-locks", "status", "--porcelain"}).output, " M d0/f3.txt\n");
    struct stat index {};
    ASSERT_EQ(::stat((root + "/.git/index").c_str(), &index), 0);
    EXPECT_EQ(index.st_mode & 0777, 0640u);
    EXPECT_FALSE(exists(root + "/.git/index.lock"));
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));

    // Once fresh, there is nothing to do.
    EXPECT_EQ(GitIndexRefresh::refreshBlocking(repositoryAt(root), 60).outcome, Refresh::unchanged);
}

TEST_F(GitIndexRefreshTest, AnotherGitAtWorkIsLeftAloneAndItsLockUntouched)
{
    const std::string root = committedFiles(tree, "repo", 10, 100);
    ASSERT_FALSE(root.empty());
    touchAll(root, 0);
    const std::string before = staleFiles(root);
    ASSERT_FALSE(before.empty());

    // The user's git holds the index.
    tree.file("repo/.git/index.lock", "theirs");
    EXPECT_EQ(GitIndexRefresh::refreshBlocking(repositoryAt(root), 60).outcome, Refresh::busy);
    std::ifstream lock(root + "/.git/index.lock");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}), "theirs");
    EXPECT_EQ(staleFiles(root), before);
    std::filesystem::remove(root + "/.git/index.lock");

    // A git of the user runs in the repository, waiting for its input.
    QProcess user;
    user.setWorkingDirectory(QString::fromStdString(root + "/d0"));
    user.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("cat-file"), QStringLiteral("--batch")});
    ASSERT_TRUE(user.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return GitIndexRefresh::gitRunsIn(repositoryAt(root)); }));
    EXPECT_EQ(GitIndexRefresh::refreshBlocking(repositoryAt(root), 60).outcome, Refresh::busy);
    EXPECT_EQ(staleFiles(root), before);
    user.closeWriteChannel();
    ASSERT_TRUE(user.waitForFinished());
    EXPECT_FALSE(GitIndexRefresh::gitRunsIn(repositoryAt(root)));
    EXPECT_EQ(GitIndexRefresh::refreshBlocking(repositoryAt(root), 60).outcome, Refresh::refreshed);
    EXPECT_TRUE(staleFiles(root).empty());
}

// The git children of this process, by their process ids.
std::vector<pid_t> gitChildren()
{
    std::vector<pid_t> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string command = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        if (command == "git" && parent == self && state != "Z")
            found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// A repository large enough that a status run hashing every file takes several times what one
// with a fresh index takes; the store's limit goes between the two.
class StaleIndexStore : public GitIndexRefreshTest {
protected:
    void SetUp() override
    {
        GitIndexRefreshTest::SetUp();
        if (IsSkipped())
            return;
        root = committedFiles(tree, "repo", 240, 512 * 1024);
        ASSERT_FALSE(root.empty());
        const auto found = staleIndexLimit(root);
        if (!found)
            GTEST_SKIP() << "a stale index costs too little here to tell";
        limit = *found;
        store = std::make_unique<GitStatusStore>(GitStatusStore::Backend::real(), center);
        store->timeout = limit;
    }

    std::optional<GitBadge> badge(const std::string& relative) { return store->badge(URL::fileURL(root + "/" + relative), false); }

    std::string root;
    double limit = 0;
    NotificationCenter center;
    std::unique_ptr<GitStatusStore> store;
};

TEST_F(StaleIndexStore, BadgesComeBackByThemselvesAfterEveryFileWasTouched)
{
    std::ofstream(root + "/d0/f1.txt", std::ios::app) << "changed\n";
    const URL folder = URL::fileURL(root + "/d0", true);
    auto observation = runTask(store->observe(folder));
    ASSERT_TRUE(observation);
    const URL repositoryRoot = observation->repository().root;
    // The first run times out on the stale index; the refresh makes the next one fast.
    EXPECT_TRUE(waitUntil([&] { return badge("d0/f1.txt").has_value(); }, std::chrono::seconds(10)))
        << "limit " << limit << " s";
    EXPECT_GE(store->completedRuns(), 2);
    EXPECT_EQ(staleFiles(root), "d0/f1.txt\n");

    // Again, with the repository watched: touched from outside, one more file changed.
    touchAll(root, 1);
    std::ofstream(root + "/d1/f22.txt", std::ios::app) << "changed\n";
    EXPECT_TRUE(waitUntil([&] { return badge("d1/f22.txt").has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(badge("d0/f1.txt").has_value());
    EXPECT_FALSE(store->isRefreshingIndex(repositoryRoot));
    EXPECT_FALSE(exists(root + "/.git/index.lock"));
}

TEST_F(StaleIndexStore, ThirtyKillsOfItsGitLeaveNoLockBehind)
{
    store->indexRefreshInterval = 0;
    store->timeoutBackoff = 0;
    const GitRepository repository = repositoryAt(root);
    std::mt19937 random(20261230);
    std::uniform_int_distribution<int> pause(0, 400);
    int kills = 0;
    int refreshKills = 0;
    for (int round = 1; kills < 30 && round < 400; ++round) {
        SCOPED_TRACE(round);
        touchAll(root, round);
        store->refresh(repository, true);
        ASSERT_TRUE(waitUntil([&] { return !gitChildren().empty(); }, std::chrono::seconds(20)));
        // Any point of the run or of the refresh after it, the store's own turns going on meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause(random));
        ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() >= until; }));
        for (const pid_t child : gitChildren()) {
            std::ifstream line("/proc/" + std::to_string(child) + "/cmdline");
            const std::string command(std::istreambuf_iterator<char>(line), {});
            if (::kill(child, SIGKILL) == 0) {
                ++kills;
                refreshKills += command.find("update-index") != std::string::npos ? 1 : 0;
            }
        }
        // Settled: no git of the store runs and no refresh waits for one.
        ASSERT_TRUE(waitUntil([&] { return gitChildren().empty() && !store->isRefreshingIndex(repository.root); },
                              std::chrono::seconds(20)));
        EXPECT_FALSE(exists(root + "/.git/index.lock")) << "after " << kills << " kills";
    }
    EXPECT_GE(kills, 30);
    EXPECT_GT(refreshKills, 0) << "no kill met a refresh";
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
    // Nothing the kills left keeps the user's git from writing the index.
    EXPECT_EQ(git(root, {"update-index", "--refresh"}), 0);
}

} // namespace
} // namespace vf::test
