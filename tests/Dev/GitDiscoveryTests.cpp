/*
 * Checks how a git repository is found from a path and what can be read from its git directory:
 * the current branch and an operation in progress. Most tests write just the few files that
 * discovery reads into a temporary tree, while one has git make a real worktree and submodule, to
 * confirm that the hand-written files match. Discovery is tested through located(), which reduces
 * the result to a comparable Found. The branch and operation tests construct GitRepository
 * directly and so do not depend on discovery. One test writes to the account's home folder and
 * removes what it made there.
 */
#include "Dev/GitStatus.h"
#include "Platform/Account.h"

#include "TestSupport/GitFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace vf::test {
namespace {

// The parts of a GitRepository that the tables compare, as plain values, with paths as strings so
// that a mismatch is easy to read.
struct Found {
    std::string root;
    std::string gitDirectory;
    bool isLinked = false;
    bool isWorktree = false;
    friend bool operator==(const Found&, const Found&) = default;
};

// Makes a failed comparison readable, for example "/t/wt in /t/main/.git/worktrees/wt linked
// worktree", or "none" when no repository was found.
std::ostream& operator<<(std::ostream& out, const std::optional<Found>& found)
{
    if (!found)
        return out << "none";
    return out << found->root << " in " << found->gitDirectory << (found->isLinked ? " linked" : "")
               << (found->isWorktree ? " worktree" : "");
}

// Runs discovery on a path that may be a file, a folder or nothing at all; the tables below use
// all three.
std::optional<Found> located(const std::string& path)
{
    const std::optional<GitRepository> repository = GitRepository::locate(URL::fileURL(path));
    if (!repository)
        return std::nullopt;
    return Found {repository->rootPath, repository->gitDirectory.path(), repository->isLinked,
                  repository->isWorktree};
}

// A git directory as discovery sees one: a folder with HEAD.
void gitDirectory(TempTree& tree, const std::string& relative)
{
    tree.file(relative + "/HEAD", "ref: refs/heads/main\n");
}

TEST(GitDiscovery, FindsTheInnermostWorkTreeFromFilesAlone)
{
    TempTree tree;
    gitDirectory(tree, "repo/.git");
    tree.folder("repo/a/b/c");
    tree.file("repo/a/b/c/file.txt", "x");
    // This .git folder has no HEAD, so it does not count as a repository and a search from
    // repo/a/nohead has to go on up to repo.
    tree.folder("repo/a/nohead/.git/objects");
    // A linked work tree and a submodule, as git writes their ".git" files.
    gitDirectory(tree, "main/.git");
    gitDirectory(tree, "main/.git/worktrees/wt");
    // Of the two linked git directories only this one gets a commondir file, as git writes for a
    // worktree; the submodule's below has none and is expected with isWorktree false.
    tree.file("main/.git/worktrees/wt/commondir", "../..\n");
    // The path is relative to the folder that holds the .git file: from wt, "../main" is the main
    // folder beside it.
    tree.file("wt/.git", "gitdir: ../main/.git/worktrees/wt\n");
    gitDirectory(tree, "main/.git/modules/lib");
    // Blank lines before the pointer, a tab, trailing spaces, a carriage return and a second line
    // must all be tolerated. What remains, "../.git/modules/lib" seen from main/lib, is
    // main/.git/modules/lib.
    tree.file("main/lib/.git", "\r\n\ngitdir: \t../.git/modules/lib \r\nsecond line\n");
    tree.file("main/lib/src/x.c", "");
    // ".git" entries that are not a work tree's: each level is skipped.
    tree.file("repo/blank/.git", "gitdir:   \n");
    tree.file("repo/nowhere/.git", "gitdir: ../../missing\n");
    // The pointer above leads from repo/nowhere to a "missing" folder beside repo, which does not
    // exist. This one is where it would lead if it were resolved against the .git file instead of
    // its folder.
    tree.folder("repo/missing");
    tree.file("repo/notutf8/.git", "gitdir: ../../main/.git/worktrees/\xFFwt\n");
    tree.file("repo/other/.git", "# gitdir: ../../main/.git\n");
    // The target is a valid git directory, yet a .git that is a symbolic link is passed over and
    // repo is found instead.
    tree.symlink("repo/linked/.git", tree.path("main/.git"));

    const std::string t = tree.root();
    const Found repo {t + "/repo", t + "/repo/.git", false, false};
    const Found worktree {t + "/wt", t + "/main/.git/worktrees/wt", true, true};
    const Found submodule {t + "/main/lib", t + "/main/.git/modules/lib", true, false};
    // The start need not exist: a path below the absent repo/a/gone still finds repo. Dots are
    // resolved first, so main/lib/src/../.. is main and not the submodule it passes through. A
    // start inside a .git folder gives nothing, even when that folder has no HEAD and a repository
    // lies above it.
    const std::vector<std::pair<std::string, std::optional<Found>>> cases {
        {t + "/repo", repo},
        {t + "/repo/a/b/c", repo},
        {t + "/repo/a/b/c/file.txt", repo},
        {t + "/repo/a/nohead", repo},
        {t + "/repo/a/./b/../b/c", repo},
        {t + "/repo/a/gone/deeper/still", repo},
        {t + "/wt", worktree},
        {t + "/main/lib/src/x.c", submodule},
        {t + "/main/lib/src/../..", Found {t + "/main", t + "/main/.git", false, false}},
        {t + "/repo/blank", repo},
        {t + "/repo/nowhere", repo},
        {t + "/repo/notutf8", repo},
        {t + "/repo/other", repo},
        {t + "/repo/linked", repo},
        {t + "/repo/.git", std::nullopt},
        {t + "/repo/.git/objects", std::nullopt},
        {t + "/main/.git/worktrees/wt", std::nullopt},
        {t + "/repo/a/nohead/.git/objects", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& [start, expected] : cases)
        EXPECT_EQ(located(start), expected) << start;

    // Found does not carry isSubmodule or the URL form, so these are asked of the repository
    // itself.
    const std::optional<GitRepository> sub = GitRepository::locate(URL::fileURL(t + "/main/lib"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->isSubmodule());
    EXPECT_TRUE(sub->root.hasDirectoryPath());
    EXPECT_TRUE(sub->gitDirectory.hasDirectoryPath());
}

TEST(GitDiscovery, RecognisesWorktreesAndSubmodulesMadeByGit)
{
    TempTree tree;
    const std::string main = committedRepository(tree, "main");
    const std::string sub = committedRepository(tree, "sub");
    // An empty path means the repository could not be made, and the git commands below would then
    // have no folder to work in.
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(sub.empty());
    ASSERT_EQ(git(main, {"worktree", "add", "-q", "-b", "side", tree.path("side")}), 0);
    // Current git refuses to clone a submodule from a local path unless the file protocol is
    // allowed, so it is allowed for this one command.
    ASSERT_EQ(git(main, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../sub", "lib"}), 0);

    const std::optional<GitRepository> side = GitRepository::locate(URL::fileURL(tree.path("side/tracked.txt")));
    ASSERT_TRUE(side);
    EXPECT_EQ(side->rootPath, tree.path("side"));
    // Both sides are made canonical because git writes this path itself, and its spelling may
    // differ if a symbolic link lies on the way to the temporary folder.
    EXPECT_EQ(canonical(side->gitDirectory.path()), canonical(main + "/.git/worktrees/side"));
    EXPECT_TRUE(side->isLinked);
    EXPECT_TRUE(side->isWorktree);
    // Being linked is not enough to be a submodule; a worktree is linked too.
    EXPECT_FALSE(side->isSubmodule());
    EXPECT_EQ(side->currentBranchName(), QStringLiteral("side"));

    const std::optional<GitRepository> lib = GitRepository::locate(URL::fileURL(main + "/lib/tracked.txt"));
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->rootPath, main + "/lib");
    EXPECT_EQ(canonical(lib->gitDirectory.path()), canonical(main + "/.git/modules/lib"));
    EXPECT_TRUE(lib->isSubmodule());

    const std::optional<GitRepository> top = GitRepository::locate(URL::fileURL(main));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->rootPath, main);
    EXPECT_FALSE(top->isLinked);
    EXPECT_EQ(top->currentBranchName(), QStringLiteral("main"));
}

TEST(GitDiscovery, NeverTakesTheHomeFoldersOwnGitFolder)
{
    const std::string home = URL::lexicalPath(Account::homeFolder());
    // With "/" as home, the two excluded roots would be one and the folders below would be made at
    // the top of the file system.
    ASSERT_NE(home, "/");
    EXPECT_EQ(GitRepository::excludedRoots(), (std::set<std::string> {"/", home}));
    // The clean-up below deletes this folder with all its contents, so the test must stop here if
    // the account already has one.
    ASSERT_FALSE(std::filesystem::exists(home + "/.git"));
    // Removes the folders when the test ends, including when an ASSERT returns early. It is
    // declared before anything is created, so a half-finished set-up is removed as well.
    struct Removed {
        std::vector<std::string> paths;
        ~Removed()
        {
            for (const std::string& path : paths)
                std::filesystem::remove_all(path);
        }
    } made {{home + "/.git", home + "/a", home + "/proj"}};
    for (const std::string& folder : {home + "/.git", home + "/proj/.git"}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/HEAD") << "ref: refs/heads/main\n";
        // An ofstream reports no error by itself. Without the file, the checks for "none" below
        // would pass for the wrong reason.
        ASSERT_TRUE(std::filesystem::exists(folder + "/HEAD"));
    }
    std::filesystem::create_directories(home + "/a/b");

    EXPECT_EQ(located(home), std::nullopt);
    EXPECT_EQ(located(home + "/a/b"), std::nullopt);
    EXPECT_EQ(located(home + "/a/../a/missing"), std::nullopt);
    // Only the home folder itself is excluded; a repository one level below is found, here from a
    // src folder that was never created.
    EXPECT_EQ(located(home + "/proj/src"), (Found {home + "/proj", home + "/proj/.git", false, false}));
}

TEST(GitDiscovery, ReadsTheBranchThatHeadNames)
{
    // Only a ref under refs/heads/ names a branch, and slashes after that prefix belong to the
    // name, as in feature/x. A bare commit id, a remote or tag ref, and a name that is not valid
    // UTF-8 all give no branch.
    const std::vector<std::pair<std::string, std::optional<QString>>> cases {
        {"ref: refs/heads/feature/x\n", QStringLiteral("feature/x")},
        {"  ref: refs/heads/main \r\n\n", QStringLiteral("main")},
        {"ref: refs/heads/caf\xC3\xA9\n", QStringLiteral("caf\u00E9")},
        {"0123456789abcdef0123456789abcdef01234567\n", std::nullopt},
        {"ref: refs/remotes/origin/main\n", std::nullopt},
        {"ref: refs/tags/v1\n", std::nullopt},
        {"ref: refs/heads/caf\xE9\n", std::nullopt},
    };
    for (const auto& [head, expected] : cases) {
        TempTree tree;
        tree.file("repo/.git/HEAD", head);
        const GitRepository repository(URL::fileURL(tree.path("repo"), true), URL::fileURL(tree.path("repo/.git"), true),
                                       false, false);
        EXPECT_EQ(repository.currentBranchName(), expected) << head;
    }
    TempTree tree;
    tree.folder("repo/.git");
    // A git directory without a HEAD file gives no branch, the same answer as a detached HEAD.
    const GitRepository headless(URL::fileURL(tree.path("repo"), true), URL::fileURL(tree.path("repo/.git"), true),
                                 false, false);
    EXPECT_EQ(headless.currentBranchName(), std::nullopt);
}

struct MarkerCase {
    std::vector<std::pair<std::string, std::string>> files;   // name in the git directory, contents
    std::optional<GitOperation> operation;
    // An empty string differs from nullopt: the first means that a head-name file was read and was
    // empty, the second that none could be read.
    std::optional<QString> rebasedBranch;
};

TEST(GitDiscovery, TellsTheOperationInProgressFromItsMarkers)
{
    using Kind = GitOperation::Kind;
    // The counters are read as signed 64-bit numbers: both limits are accepted, and
    // 9223372036854775808, one above the largest, counts as unreadable.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // When several markers are present the order decides: a rebase or mailbox wins over
    // MERGE_HEAD, a cherry-pick over a revert, and a merge or revert over a bisect. A counter that
    // is missing or malformed, such as "3x", "+" or "0x7", becomes nullopt without hiding the
    // rebase. The refs/heads/ prefix is cut from head-name, and text without it, such as "detached
    // HEAD", is returned unchanged.
    const std::vector<MarkerCase> cases {
        {{{"rebase-merge/msgnum", "3\n"}, {"rebase-merge/end", "7\n"}, {"rebase-merge/head-name", "refs/heads/topic\n"}},
         GitOperation::rebasing(3, 7), QStringLiteral("topic")},
        {{{"rebase-merge/end", "7"}, {"rebase-merge/head-name", "detached HEAD"}},
         GitOperation::rebasing(std::nullopt, 7), QStringLiteral("detached HEAD")},
        {{{"rebase-merge/msgnum", "+4"}, {"rebase-merge/end", " -2 "}}, GitOperation::rebasing(4, -2), std::nullopt},
        {{{"rebase-merge/msgnum", "9223372036854775807"}, {"rebase-merge/end", "-9223372036854775808"}},
         GitOperation::rebasing(most, least), std::nullopt},
        {{{"rebase-merge/msgnum", "9223372036854775808"}, {"rebase-merge/end", "3x"}},
         GitOperation::rebasing(std::nullopt, std::nullopt), std::nullopt},
        {{{"rebase-merge/msgnum", ""}, {"rebase-merge/end", "+"}}, GitOperation::rebasing(std::nullopt, std::nullopt),
         std::nullopt},
        {{{"rebase-merge/msgnum", std::string(1025, '1')}, {"rebase-merge/end", "0x7"}},
         GitOperation::rebasing(std::nullopt, std::nullopt), std::nullopt},
        // The first head-name that can be read decides, even empty.
        {{{"rebase-merge/msgnum", "1"}, {"rebase-merge/head-name", ""}, {"rebase-apply/head-name", "refs/heads/b"}},
         GitOperation::rebasing(1, std::nullopt), QString()},
        {{{"rebase-merge/head-name", "refs/heads/caf\xE9"}, {"rebase-apply/head-name", "refs/heads/b\n"}},
         GitOperation::rebasing(std::nullopt, std::nullopt), QStringLiteral("b")},
        // Any kind of item is a marker.
        {{{"rebase-merge", ""}}, GitOperation::rebasing(std::nullopt, std::nullopt), std::nullopt},
        {{{"rebase-merge/msgnum", "2"}, {"MERGE_HEAD", "x"}}, GitOperation::rebasing(2, std::nullopt), std::nullopt},
        {{{"rebase-apply/next", "2\n"}, {"rebase-apply/last", "5\n"}, {"rebase-apply/head-name", "refs/heads/old"}},
         GitOperation::rebasing(2, 5), QStringLiteral("old")},
        {{{"rebase-apply/applying", ""}, {"rebase-apply/next", "2"}, {"MERGE_HEAD", "x"}},
         GitOperation::of(Kind::applyingMailbox), std::nullopt},
        {{{"MERGE_HEAD", "x"}, {"BISECT_LOG", "x"}}, GitOperation::of(Kind::merging), std::nullopt},
        {{{"CHERRY_PICK_HEAD", "x"}, {"REVERT_HEAD", "x"}}, GitOperation::of(Kind::cherryPicking), std::nullopt},
        {{{"REVERT_HEAD", "x"}, {"BISECT_LOG", "x"}}, GitOperation::of(Kind::reverting), std::nullopt},
        {{{"BISECT_LOG", ""}}, GitOperation::of(Kind::bisecting), std::nullopt},
        {{{"ORIG_HEAD", "x"}, {"rebase-other/msgnum", "1"}}, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new tree for each case, because a marker left over from the one before could win over
        // the markers being tested.
        TempTree tree;
        const std::string folder = tree.folder(".git");
        for (const auto& [name, contents] : cases[i].files)
            tree.file(".git/" + name, contents);
        const GitRepository repository(URL::fileURL(tree.root(), true), URL::fileURL(folder, true), false, false);
        EXPECT_EQ(repository.operationInProgress(), cases[i].operation) << "case " << i;
        EXPECT_EQ(repository.rebasingBranchName(), cases[i].rebasedBranch) << "case " << i;
        if (i == 0) {
            // The title is checked once, for the case where both counters are known.
            EXPECT_EQ(repository.operationInProgress()->title(), QStringLiteral("Rebasing 3/7"));
        }
    }
}

TEST(GitDiscovery, AMarkerExistsThroughALinkButNotAsADanglingOne)
{
    TempTree tree;
    const std::string folder = tree.folder("repo/.git");
    const GitRepository repository(URL::fileURL(tree.path("repo"), true), URL::fileURL(folder, true), false, false);
    // The link itself is present but its target is not, so it must not count as a marker.
    tree.symlink("repo/.git/BISECT_LOG", tree.path("nowhere"));
    EXPECT_EQ(repository.operationInProgress(), std::nullopt);
    // Creating the link's target is enough to turn it into a marker. The same repository object
    // gives the new answer, so the markers have to be looked up on each call and not remembered.
    tree.file("nowhere", "");
    EXPECT_EQ(repository.operationInProgress(), GitOperation::of(GitOperation::Kind::bisecting));
}

} // namespace
} // namespace vf::test
