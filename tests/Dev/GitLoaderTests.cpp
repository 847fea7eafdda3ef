/*
 * Runs GitStatusLoader on small repositories and checks the outcome, entries, branch, operation
 * and fingerprint of its snapshots. Broken indexes, a merge conflict and hand-written rebase files
 * produce the states to load. Where a hang or the mere start of git matters, a shell script takes
 * its place through GitRunner; that setting outlasts the call, so a guard object puts the real git
 * back when the test ends. The tracked-path tests use both the blocking and the task form and
 * expect the same answers.
 */
#include "Dev/GitRunner.h"
#include "Dev/GitStatusLoader.h"

#include "TestSupport/GitFixtures.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vf::test {
namespace {

using Case = GitStatusSnapshot::Outcome::Case;

GitRepository repositoryAt(const std::string& root)
{
    // A folder that can't be located is recorded as a failure, and the test goes on with a default
    // GitRepository instead of reading an empty optional.
    std::optional<GitRepository> repository = GitRepository::locate(URL::fileURL(root, true));
    EXPECT_TRUE(repository) << root;
    return repository.value_or(GitRepository());
}

TEST(GitLoader, StatusArgumentsAreTheFixedEight)
{
    // The order counts as well as the content: the check after this one finds the ignored mode at
    // index 6.
    EXPECT_EQ(GitStatusLoader::statusArguments(GitIgnoredMode::matching),
              (std::vector<std::string> {"status", "--porcelain=v2", "-z", "--branch", "--show-stash",
                                         "--untracked-files=normal", "--ignored=matching",
                                         "--ignore-submodules=dirty"}));
    EXPECT_EQ(GitStatusLoader::statusArguments(GitIgnoredMode::traditional)[6], "--ignored=traditional");
}

TEST(GitLoader, AFailedRunKeepsGitsMessageAndTheBranchFromHead)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    // A working status would list this file, so the empty entries below are down to the failure
    // and not to a clean work tree.
    tree.file("repo/untracked.txt", "x");
    // git refuses a broken index with exit status 128 and a message ending in a newline.
    tree.file("repo/.git/index", "not an index\n");
    ASSERT_EQ(gitRun(root, {"status"}).status, 128);

    const GitStatusSnapshot snapshot = GitStatusLoader::loadBlocking(repositoryAt(root), GitIgnoredMode::matching, 20);
    EXPECT_EQ(snapshot.outcome.kind, Case::failed);
    // The 13 bytes written above are fewer than an index header and checksum take, hence this
    // message. It is compared without git's final newline, which the loader has to strip.
    EXPECT_EQ(snapshot.outcome.message, QStringLiteral("fatal: .git/index: index file smaller than expected"));
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_TRUE(snapshot.untrackedDirectories.empty());
    EXPECT_TRUE(snapshot.counts.isClean());
    EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
    // The failed run yields no commit id, only the branch name is known.
    EXPECT_EQ(snapshot.branch.oid, std::nullopt);
    EXPECT_EQ(snapshot.operation, std::nullopt);
    EXPECT_EQ(snapshot.repository.rootPath, root);

    // A failed run is not a time-out, and trackedPaths cannot tell anything from it.
    EXPECT_EQ(GitStatusLoader::trackedPathsBlocking({"tracked.txt"}, repositoryAt(root), 20), std::nullopt);
}

TEST(GitLoader, AMergeConflictIsAConflictedEntryWhileMerging)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(git(root, {"checkout", "-q", "-b", "other"}), 0);
    tree.file("repo/tracked.txt", "theirs\n");
    ASSERT_EQ(git(root, {"commit", "-q", "-am", "theirs"}), 0);
    ASSERT_EQ(git(root, {"checkout", "-q", "main"}), 0);
    tree.file("repo/tracked.txt", "ours\n");
    ASSERT_EQ(git(root, {"commit", "-q", "-am", "ours"}), 0);
    // Both branches replaced the contents of tracked.txt since their common commit, so git stops
    // with status 1 and leaves the merge unfinished.
    ASSERT_EQ(git(root, {"merge", "-q", "other"}), 1);

    const GitStatusSnapshot snapshot =
        runTask(GitStatusLoader::load(repositoryAt(root), GitIgnoredMode::matching, 20), std::chrono::seconds(60));
    ASSERT_EQ(snapshot.outcome.kind, Case::ok) << snapshot.outcome.message.toStdString();
    const GitPathStatus* status = snapshot.status("tracked.txt");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind, GitPathStatus::Kind::conflicted);
    EXPECT_EQ(status->index, GitChange::unmerged);
    EXPECT_EQ(status->worktree, GitChange::unmerged);
    EXPECT_EQ(status->state(), GitFileState::conflicted);
    EXPECT_EQ(snapshot.counts.conflicted, 1);
    EXPECT_EQ(snapshot.operation, GitOperation::of(GitOperation::Kind::merging));
    EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
    EXPECT_GT(snapshot.date.time_since_epoch().count(), 0);
}

// Resetting in the destructor also covers a test that a failed ASSERT ends early. Declared after
// the TempTree, the guard is destroyed before it, so the setting doesn't outlast the script it
// names.
struct RealGitAfterwards {
    ~RealGitAfterwards() { GitRunner::resetExecutableForTesting(); }
};

TEST(GitLoader, ATimeOutShowsNothingOfWhatHadArrived)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    tree.file("repo/.git/rebase-merge/msgnum", "2\n");
    tree.file("repo/.git/rebase-merge/end", "5\n");
    // A git that answers the configuration query, then writes part of a status and hangs.
    const std::string fake = tree.file("bin/git", "#!/bin/sh\n"
                                                  "case \"$*\" in *--show-scope*) exit 1;; esac\n"
                                                  "printf '# branch.head other\\000? new.txt\\000'\n"
                                                  "exec sleep 60\n");
    // After its two NUL-ended records the script sleeps for 60 seconds against a limit of 1. exec
    // puts sleep in the shell's own process, so ending that process leaves no sleep behind.
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    RealGitAfterwards restore;
    GitRunner::setExecutableForTesting(fake);

    const GitStatusSnapshot snapshot = GitStatusLoader::loadBlocking(repositoryAt(root), GitIgnoredMode::matching, 1);
    EXPECT_EQ(snapshot.outcome.kind, Case::timedOut);
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_TRUE(snapshot.counts.isClean());
    // The script's output said other, so main shows that the partial output was dropped. The
    // operation still gives 2 of 5, the numbers in msgnum and end.
    EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
    EXPECT_EQ(snapshot.operation, GitOperation::rebasing(2, 5));
}

TEST(GitLoader, FingerprintsFollowTheOutputTheOperationAndTheOutcome)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    tree.file("repo/untracked.txt", "x");
    // Detached, so the branch has no name at first and topic can later come only from head-name.
    ASSERT_EQ(git(root, {"checkout", "-q", "--detach"}), 0);
    const GitRepository repository = repositoryAt(root);
    const auto load = [&] { return GitStatusLoader::loadBlocking(repository, GitIgnoredMode::matching, 20); };

    const GitStatusSnapshot plain = load();
    ASSERT_EQ(plain.outcome.kind, Case::ok) << plain.outcome.message.toStdString();
    EXPECT_EQ(plain.branch.head, std::nullopt);
    // Two loads at different moments have to match, so the time of a load must not enter the
    // fingerprint.
    EXPECT_EQ(load().fingerprint, plain.fingerprint);

    // A rebase written by hand: git's output stays the same, the markers move on.
    tree.file("repo/.git/rebase-merge/head-name", "refs/heads/topic\n");
    tree.file("repo/.git/rebase-merge/end", "7\n");
    tree.file("repo/.git/rebase-merge/msgnum", "3\n");
    const GitStatusSnapshot third = load();
    ASSERT_EQ(third.outcome.kind, Case::ok);
    EXPECT_EQ(third.operation, GitOperation::rebasing(3, 7));
    EXPECT_EQ(third.operation->title(), QStringLiteral("Rebasing 3/7"));
    EXPECT_EQ(third.branch.head, QStringLiteral("topic"));
    EXPECT_EQ(third.entries, plain.entries);
    EXPECT_NE(third.fingerprint, plain.fingerprint);
    EXPECT_EQ(load().fingerprint, third.fingerprint);
    // Only the step moves, from 3/7 to 4/7. The entries stay equal, so the operation alone has to
    // change the fingerprint.
    tree.file("repo/.git/rebase-merge/msgnum", "4\n");
    const GitStatusSnapshot fourth = load();
    EXPECT_EQ(fourth.entries, third.entries);
    EXPECT_NE(fourth.fingerprint, third.fingerprint);

    // The same (empty) output and operation, another failure.
    std::filesystem::remove_all(root + "/.git/rebase-merge");
    tree.file("repo/.git/index", "not an index\n");
    const GitStatusSnapshot shortIndex = load();
    ASSERT_EQ(shortIndex.outcome.kind, Case::failed);
    EXPECT_EQ(load().fingerprint, shortIndex.fingerprint);
    // 64 bytes pass git's size check, so it rejects the contents instead, with another message.
    // The ASSERT on the messages confirms that before the fingerprints are compared.
    tree.file("repo/.git/index", std::string(64, 'x'));
    const GitStatusSnapshot badIndex = load();
    ASSERT_EQ(badIndex.outcome.kind, Case::failed);
    ASSERT_NE(badIndex.outcome.message, shortIndex.outcome.message);
    EXPECT_NE(badIndex.fingerprint, shortIndex.fingerprint);
}

// A repository tracking dist/sub/a.txt and "we*ird"; build/ exists but is not tracked.
std::string trackedFixture(TempTree& tree)
{
    const std::string root = committedRepository(tree, "repo");
    tree.file("repo/dist/sub/a.txt", "a");
    tree.file("repo/we*ird", "w");
    tree.file("repo/build/a.o", "o");
    tree.file("repo/weXird", "x");
    tree.file("repo/distant.txt", "d");
    // Without the literal prefix the star would also match weXird, which has to stay untracked.
    if (root.empty() || git(root, {"add", "--", "dist", ":(literal)we*ird", "distant.txt"}) != 0
        || git(root, {"commit", "-q", "-m", "tracked"}) != 0)
        return {};
    return root;
}

TEST(GitLoader, TrackedPathsTakeEveryCharacterLiterally)
{
    TempTree tree;
    const std::string root = trackedFixture(tree);
    ASSERT_FALSE(root.empty());
    const GitRepository repository = repositoryAt(root);
    // Answers hold the paths as asked, and a folder counts when something tracked lies beneath it.
    // build exists but is untracked. As a pattern we?ird would match we*ird; dis is merely a
    // prefix of dist and distant.txt; DIST differs in case. dist/ with its slash is not reported,
    // although dist is.
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> cases {
        {{"build", "dist", "we*ird"}, {"dist", "we*ird"}},
        {{"we?ird", "weXird", "dis", "dist/sub", "dist/sub/a.txt", "DIST"}, {"dist/sub", "dist/sub/a.txt"}},
        {{"missing", "dist/"}, {}},
    };
    // Inherited, either would change what git answers.
    ScopedVariable literal("GIT_LITERAL_PATHSPECS", "1");
    // With case ignored, DIST would match dist.
    ScopedVariable icase("GIT_ICASE_PATHSPECS", "1");
    for (const auto& [asked, expected] : cases) {
        EXPECT_EQ(GitStatusLoader::trackedPathsBlocking(asked, repository, 20), expected) << asked.front();
        EXPECT_EQ(runTask(GitStatusLoader::trackedPaths(asked, repository, 20), std::chrono::seconds(60)), expected)
            << asked.front();
    }
}

TEST(GitLoader, NoPathsAskedRunsNoGit)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    const std::string marker = tree.path("ran");
    // Leaves a file when started. The last check needs that file to appear, or its absence before
    // would prove nothing.
    const std::string fake = tree.file("bin/git", "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    RealGitAfterwards restore;
    GitRunner::setExecutableForTesting(fake);
    const GitRepository repository = repositoryAt(root);

    // Asking nothing has a definite answer, the empty set, unlike the nullopt of a failed run.
    EXPECT_EQ(GitStatusLoader::trackedPathsBlocking({}, repository, 20), std::set<std::string> {});
    EXPECT_EQ(runTask(GitStatusLoader::trackedPaths({}, repository, 20)), std::set<std::string> {});
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The fake is the git the loader would have run.
    EXPECT_EQ(GitStatusLoader::trackedPathsBlocking({"tracked.txt"}, repository, 20), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

} // namespace
} // namespace vf::test
