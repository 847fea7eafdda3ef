/*
 * Tests which paths the git event filter counts as relevant and how the watcher turns file events
 * into calls. The filter tests judge literal paths from hand-made sets, while the watcher tests
 * run real git on temporary repositories and count calls through a small wrapper. Making a watcher
 * leads to a first call of its own once its folders are walked, so a test waits for that to arrive
 * before it zeroes the counter and makes a change. The same wait follows a change that must stay
 * silent, since a count of 0 means nothing while events may still be under way. The last tests
 * count inotify instances and threads to show that watchers share one stream, which lives as long
 * as there is a watcher.
 */
#include "Dev/GitRepoWatcher.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf::test {
namespace {

using namespace std::chrono_literals;

struct RelevanceCase {
    std::string path;
    bool relevant;
};

void expectRelevance(const GitEventFilter& filter, const std::vector<RelevanceCase>& cases)
{
    // The path is streamed into the expectation, so a failing row of a long table names itself.
    for (const auto& [path, relevant] : cases)
        EXPECT_EQ(filter.isRelevant(path), relevant) << path;
}

// The ignored entries are relative to a root and have no leading slash: "deep/cache" under the
// root "/w/repo" stands for /w/repo/deep/cache. The roots and git directories are absolute and are
// given as they will be compared, with no file system behind them.
GitEventFilter handMadeFilter(std::vector<std::string> roots, std::vector<std::string> gits)
{
    GitEventFilter filter;
    filter.rootPaths = std::move(roots);
    filter.gitPaths = std::move(gits);
    filter.ignoredDirectories = {"build", "deep/cache"};
    filter.ignoredFiles = {"app.log"};
    return filter;
}

TEST(GitEventFilterTest, WhatCanChangeTheStatusOfARepository)
{
    // Matching goes by whole path components: "build" covers /w/repo/build and what lies below it,
    // but not /w/repo/buildx/y, and /w/repository/x is not inside /w/repo. Only the ignored sets,
    // the dropped folders of the git directory and the .lock suffix there make a path irrelevant,
    // so one outside the root, such as /elsewhere/build/x, counts as relevant. An ignored file
    // matches its exact relative path, which is why src/app.log still counts.
    expectRelevance(handMadeFilter({"/w/repo"}, {"/w/repo/.git"}),
                    {
                        {"/w/repo/.git/index", true},
                        {"/w/repo/.git/HEAD", true},
                        {"/w/repo/.git/refs/heads/x", true},
                        {"/w/repo/.git", true},
                        {"/w/repo/.git/", true},
                        {"/w/repo/.git/index.lock", false},
                        {"/w/repo/.git/refs/heads/x.lock", false},
                        {"/w/repo/.git/objects", false},
                        {"/w/repo/.git/objects/ab/cdef0123", false},
                        {"/w/repo/.git/logs/HEAD", false},
                        {"/w/repo/.git/logs/refs/heads/x", false},
                        {"/w/repo/.git/hooks/pre-commit", false},
                        {"/w/repo/.git/lfs/objects/x", false},
                        {"/w/repo/.git/info/exclude", false},
                        {"/w/repo/.git/fsmonitor--daemon/cookies/1", false},
                        // Ignored sets play no part in the git directory.
                        {"/w/repo/.git/build", true},
                        {"/w/repo/build", false},
                        {"/w/repo/build/", false},
                        {"/w/repo/build/out.o", false},
                        {"/w/repo/build/a/b/c.o", false},
                        {"/w/repo/deep/cache/x", false},
                        {"/w/repo/deep/x", true},
                        {"/w/repo/buildx/y", true},
                        {"/w/repo/app.log", false},
                        {"/w/repo/src/app.log", true},
                        // An ignored file is not a folder of ignored things.
                        {"/w/repo/app.log/x", true},
                        {"/w/repo/main.c", true},
                        {"/w/repo", true},
                        {"/w/repo/", true},
                        {"/w/repository/x", true},
                        {"/elsewhere/build/x", true},
                    });
}

TEST(GitEventFilterTest, TheDotGitOfALinkedWorkTreeIsJudgedAsItsGitDirectory)
{
    // The git directory lies outside the root here, yet root/.git gets the rules of a git
    // directory as well. So /w/wt/.git/build/x is relevant although "build" is ignored, while
    // /w/wt/build/a.o is dropped by that same entry.
    expectRelevance(handMadeFilter({"/w/wt"}, {"/w/repo/.git/worktrees/wt"}),
                    {
                        {"/w/wt/.git", true},
                        {"/w/wt/.git/objects/x", false},
                        {"/w/wt/.git/index.lock", false},
                        {"/w/wt/.git/build/x", true},
                        {"/w/repo/.git/worktrees/wt/HEAD", true},
                        {"/w/repo/.git/worktrees/wt/index.lock", false},
                        {"/w/repo/.git/worktrees/wt/logs/HEAD", false},
                        {"/w/wt/src/a.c", true},
                        {"/w/wt/build/a.o", false},
                    });
}

TEST(GitEventFilterTest, EitherVariantOfALocationMatches)
{
    // Events may name a repository by its resolved path or by the path it was opened with. Each
    // rule is therefore tried under both prefixes: one ignored "build" drops /real/repo/build/x
    // and /link/repo/build/x alike.
    expectRelevance(handMadeFilter({"/real/repo", "/link/repo"}, {"/real/repo/.git", "/link/repo/.git"}),
                    {
                        {"/real/repo/build/x", false},
                        {"/link/repo/build/x", false},
                        {"/real/repo/.git/objects/x", false},
                        {"/link/repo/.git/index.lock", false},
                        {"/real/repo/a", true},
                        {"/link/repo/.git/index", true},
                    });
}

TEST(GitEventFilterTest, VariantsAreTheResolvedPathThenTheLexicalOne)
{
    TempTree tree;
    tree.folder("real/repo/.git");
    tree.symlink("link", tree.path("real"));
    // The expected path is canonicalized too, because the temporary folder may itself be reached
    // through a symbolic link.
    const std::string real = std::filesystem::canonical(tree.path("real/repo")).string();
    const std::string lexical = tree.path("link/repo");
    // No folder link/x exists, so "link/x/../repo" can only become link/repo by editing the text
    // of the path. Resolving the link gives the other variant, real/repo, which is expected first.
    const GitRepository linked(URL::fileURL(tree.path("link/x/../repo"), true),
                               URL::fileURL(lexical + "/.git", true), false, false);
    const GitEventFilter filter(linked);
    EXPECT_EQ(filter.rootPaths, (std::vector<std::string>{real, lexical}));
    EXPECT_EQ(filter.gitPaths, (std::vector<std::string>{real + "/.git", lexical + "/.git"}));
    // A filter built from the repository alone ignores nothing. The ignored sets come from a
    // status snapshot, which the watcher receives separately.
    EXPECT_TRUE(filter.ignoredDirectories.empty());

    // Here the resolved and the lexical path are the same, and the filter keeps one entry instead
    // of two equal ones.
    const GitRepository plain(URL::fileURL(real, true), URL::fileURL(real + "/.git", true), false, false);
    const GitEventFilter read = runTask(GitEventFilter::read(plain));
    EXPECT_EQ(read.rootPaths, (std::vector<std::string>{real}));
    EXPECT_EQ(read.gitPaths, (std::vector<std::string>{real + "/.git"}));
}

// Git on fixtures of the test's own: no user or system configuration reaches it.
class GitFixture {
public:
    GitFixture()
    {
        tree.folder("home");
        tree.folder("config");
        // These variables are the whole environment git gets, as execve receives them in place of
        // the test's own. A GIT_DIR set where the tests are run therefore cannot redirect the
        // commands to another repository.
        for (const std::string& variable :
             {"HOME=" + tree.path("home"), "XDG_CONFIG_HOME=" + tree.path("config"), std::string("GIT_CONFIG_NOSYSTEM=1"),
              std::string("TZ=UTC"), std::string("PATH=/usr/bin:/bin")})
            m_environment.push_back(variable);
    }

    // Runs git in a folder; true when it exits with 0.
    bool git(const std::string& folder, std::vector<std::string> arguments)
    {
        // The identity is given on the command line because a commit needs one and the empty home
        // folder supplies none. The caller's arguments follow directly, so they may start with
        // further global options before the subcommand, as the submodule test does with its own
        // -c.
        std::vector<std::string> all{"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@t", "-c",
                                     "init.defaultBranch=main", "-C", folder};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Both pointer arrays point into strings that must not be changed or moved until execve
        // has run. They are filled before the fork because the event stream has a thread of its
        // own: in the child of a process with several threads, allocating memory could block on a
        // lock that another thread held.
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : m_environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        // A failed fork gives -1, which must not reach waitpid, where it would mean any child. A
        // git that could not be started exits with 127 and so counts as a failure too.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A committed repository that ignores build/ (which holds build/sub).
    std::string repository(const std::string& name)
    {
        // The files exist before "add -A", so .gitignore already keeps build/sub/out.o out of the
        // commit. The rules in .gitignore and the sets passed to a watcher are separate: a test
        // that wants build ignored by the watcher says so in its snapshot.
        const std::string root = tree.folder(name);
        tree.file(name + "/tracked.txt", "one\n");
        tree.file(name + "/.gitignore", "build/\n*.log\n");
        tree.file(name + "/src/main.c", "int main;\n");
        tree.file(name + "/build/sub/out.o", "o");
        EXPECT_TRUE(git(root, {"init", "-q"}));
        EXPECT_TRUE(git(root, {"add", "-A"}));
        EXPECT_TRUE(git(root, {"commit", "-q", "-m", "first"}));
        return root;
    }

    TempTree tree;

private:
    std::vector<std::string> m_environment;
};

GitRepository repositoryAt(const std::string& root)
{
    // Nothing is checked on disk, so this also describes a folder without .git or one that does
    // not exist. Both flags are false for an ordinary repository; the tests for submodules and
    // linked work trees build theirs by hand.
    return GitRepository(URL::fileURL(root, true), URL::fileURL(root + "/.git", true), false, false);
}

// Fills only the ignored sets and leaves the rest of the snapshot at its defaults. Paths are
// relative to the repository's root, and empty lists mean that nothing is ignored.
GitStatusSnapshot ignoring(std::initializer_list<const char*> directories, std::initializer_list<const char*> files = {})
{
    GitStatusSnapshot snapshot;
    for (const char* directory : directories)
        snapshot.ignoredDirectories.insert(directory);
    for (const char* file : files)
        snapshot.ignoredFiles.insert(file);
    return snapshot;
}

void append(const std::string& path)
{
    // The file is created when missing, and the temporary stream closes it at the end of the
    // statement, so the write is done on return. A missing parent folder makes this do nothing
    // without an error, which would let a test that expects no call pass for the wrong reason.
    std::ofstream(path, std::ios::app) << "more\n";
}

// A watcher with its calls counted.
struct Watched {
    int calls = 0;
    // Runs inside the watcher's call, after the count has gone up, so a test can act at exactly
    // that moment.
    std::function<void()> also;
    // Declared last and therefore destroyed first, while the counter and the function its callback
    // uses still exist. It is null when no watcher could be made, so callers check it before use.
    std::unique_ptr<GitRepoWatcher> watcher;

    static std::unique_ptr<Watched> make(const GitRepository& repository, const GitStatusSnapshot* snapshot)
    {
        auto watched = std::make_unique<Watched>();
        // The callback keeps a plain pointer to the object on the heap. That address stays the
        // same when the unique_ptr is handed to the caller, which a Watched returned by value
        // would not ensure.
        watched->watcher = GitRepoWatcher::make(repository, GitEventFilter(repository), snapshot,
                                                [raw = watched.get()] {
                                                    ++raw->calls;
                                                    if (raw->also)
                                                        raw->also();
                                                });
        return watched;
    }
};

class GitWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The probe lives as long as the test and keeps the shared stream running, whatever the
        // test does with its own watchers. Waiting for its first call shows that the stream
        // delivers before any test relies on it; if this fails, the test body is not run.
        m_probe = Watched::make(repositoryAt(fixture.tree.folder("probe")), nullptr);
        ASSERT_TRUE(m_probe->watcher);
        ASSERT_TRUE(waitUntil([&] { return m_probe->calls > 0; }));
    }

    // Every call the stream made for what happened before now has arrived. A folder watched
    // for this alone is reported after the walks of the roots added before it, and a write
    // there is read after the events before it; their calls are queued before its own.
    ::testing::AssertionResult settled()
    {
        // The counter gives each use a fresh folder, so its first call cannot be confused with one
        // from an earlier marker. The folder lies beside the repositories, not inside one, so the
        // marker does not disturb the counts under test.
        const std::string folder = fixture.tree.folder("settle" + std::to_string(++m_settles));
        const auto marker = Watched::make(repositoryAt(folder), nullptr);
        if (!marker->watcher)
            return ::testing::AssertionFailure() << "no watcher for " << folder;
        if (!waitUntil([&] { return marker->calls > 0; }))
            return ::testing::AssertionFailure() << "the walk of " << folder << " was never reported";
        // The first call only proves that the walks are done. The count is taken again here so
        // that the second wait needs a call made for the write itself.
        const int before = marker->calls;
        append(folder + "/written");
        if (!waitUntil([&] { return marker->calls > before; }))
            return ::testing::AssertionFailure() << "the write in " << folder << " never came";
        // The marker's call having run is not enough: whatever is still queued must run as well
        // before a counter is compared.
        if (!drainQueued())
            return ::testing::AssertionFailure() << "queued calls did not drain";
        return ::testing::AssertionSuccess();
    }

    GitFixture fixture;
    std::unique_ptr<Watched> m_probe;
    int m_settles = 0;
};

std::size_t inotifyInstances()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // On Linux each open inotify instance is a descriptor whose link in /proc reads like this.
        // A descriptor may close between being listed and being read; with the error code that
        // yields an empty path, which does not match, instead of an exception.
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

TEST_F(GitWatcherTest, EachChangeIsJudgedByTheFilter)
{
    const std::string root = fixture.repository("repo");
    const GitStatusSnapshot snapshot = ignoring({"build"}, {"app.log"});
    auto watched = Watched::make(repositoryAt(root), &snapshot);
    ASSERT_TRUE(watched->watcher);
    ASSERT_TRUE(settled());
    struct Change {
        const char* what;
        std::function<void()> make;
        int calls;
    };
    // The order matters, since later entries build on earlier ones: the file in src/new needs the
    // folder made just before it, and the last entry removes the lock written by the fifth. An
    // expected 1 also means that the several events of one change end in a single call, as for a
    // branch, where git writes a lock file and renames it.
    const std::vector<Change> changes{
        {"append to a tracked file", [&] { append(root + "/tracked.txt"); }, 1},
        {"a new folder", [&] { ::mkdir((root + "/src/new").c_str(), 0755); }, 1},
        {"a file in the new folder", [&] { append(root + "/src/new/file.c"); }, 1},
        {"a branch", [&] { ASSERT_TRUE(fixture.git(root, {"branch", "topic"})); }, 1},
        {"the index's lock", [&] { append(root + "/.git/index.lock"); }, 0},
        {"an object", [&] { append(root + "/.git/objects/ab/cdef"); }, 0},
        {"a hook", [&] { append(root + "/.git/hooks/post-commit"); }, 0},
        {"the ignored build folder", [&] { append(root + "/build/sub/x.o"); }, 0},
        {"an ignored file", [&] { append(root + "/app.log"); }, 0},
        {"the lock gone", [&] { ::unlink((root + "/.git/index.lock").c_str()); }, 0},
    };
    // Needed by the "an object" entry, whose write would fail silently without the folder. Making
    // it causes no call, as it lies in a dropped part of the git directory.
    std::filesystem::create_directories(root + "/.git/objects/ab");
    for (const Change& change : changes) {
        watched->calls = 0;
        change.make();
        if (change.calls > 0) {
            EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; })) << change.what;
        }
        // Waiting for the first call alone would miss a second one. After this, the count is
        // final, both for changes that expect 1 and for those that expect 0.
        ASSERT_TRUE(settled());
        EXPECT_EQ(watched->calls, change.calls) << change.what;
    }
}

TEST_F(GitWatcherTest, NothingTheFilterDropsIsWatched)
{
    const std::string root = fixture.repository("repo");
    // Made before the watcher, so that its first walk meets the folder and has to pass over it.
    std::filesystem::create_directories(root + "/.git/lfs/objects");
    const GitStatusSnapshot snapshot = ignoring({"build"});
    auto watched = Watched::make(repositoryAt(root), &snapshot);
    ASSERT_TRUE(watched->watcher);
    ASSERT_TRUE(settled());
    const std::vector<std::pair<std::string, bool>> folders{
        {"", true},
        {"/src", true},
        {"/.git", true},
        {"/.git/refs/heads", true},
        {"/.git/objects", false},
        {"/.git/objects/pack", false},
        {"/.git/logs", false},
        {"/.git/hooks", false},
        {"/.git/info", false},
        {"/.git/lfs/objects", false},
        {"/build", false},
        {"/build/sub", false},
    };
    for (const auto& [folder, expected] : folders)
        EXPECT_EQ(watched->watcher->isWatched(root + folder), expected) << folder;
    // Every other folder is: those git made in its directory differ between versions.
    std::size_t kept = 1;
    for (auto entry = std::filesystem::recursive_directory_iterator(root); entry != decltype(entry)(); ++entry) {
        // is_directory follows symbolic links, so a link to a folder has to be ruled out
        // separately.
        if (!entry->is_directory() || entry->is_symlink())
            continue;
        const std::string relative = entry->path().string().substr(root.size() + 1);
        bool dropped = relative == "build";
        for (const char* git : {".git/objects", ".git/logs", ".git/hooks", ".git/info", ".git/lfs"})
            dropped = dropped || relative == git;
        if (dropped) {
            // Keeps the iterator out of a dropped folder. Otherwise build/sub or .git/objects/pack
            // would be counted as kept, since only the top of each dropped folder is compared by
            // name.
            entry.disable_recursion_pending();
            continue;
        }
        ++kept;
        EXPECT_TRUE(watched->watcher->isWatched(entry->path().string())) << relative;
    }
    // The loop shows that no expected watch is missing; the equal count shows that there is none
    // beyond them.
    EXPECT_EQ(watched->watcher->watchCount(), kept);
}

TEST_F(GitWatcherTest, ASubmodulesGitDirectoryKeepsItsBookkeepingUnwatched)
{
    const std::string library = fixture.repository("library");
    const std::string root = fixture.repository("repo");
    // Git refuses by default to clone a submodule from a local path, so the file protocol is
    // allowed for this one command.
    ASSERT_TRUE(fixture.git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"}));
    const std::string modules = root + "/.git/modules/lib";
    // The rest of the test depends on git having put the submodule's git directory inside the
    // parent's.
    ASSERT_TRUE(std::filesystem::is_directory(modules + "/objects"));
    auto parent = Watched::make(repositoryAt(root), nullptr);
    const GitRepository submodule(URL::fileURL(root + "/lib", true), URL::fileURL(modules, true), true, false);
    auto child = Watched::make(submodule, nullptr);
    ASSERT_TRUE(parent->watcher && child->watcher);
    ASSERT_TRUE(settled());
    const std::vector<std::pair<std::string, bool>> folders{
        {modules, true},
        {modules + "/refs/heads", true},
        {modules + "/objects", false},
        {modules + "/logs", false},
        {modules + "/hooks", false},
        {root + "/lib", true},
    };
    for (const auto& [folder, expected] : folders)
        EXPECT_EQ(parent->watcher->isWatched(folder), expected) << folder;
    // A branch of the submodule is the submodule's change and, inside its folders, the parent's too.
    parent->calls = 0;
    child->calls = 0;
    ASSERT_TRUE(fixture.git(root + "/lib", {"branch", "topic"}));
    // The new branch is a file in .git/modules/lib/refs/heads, a folder that both watchers cover,
    // so one event has to reach both.
    EXPECT_TRUE(waitUntil([&] { return child->calls > 0 && parent->calls > 0; }));
    // The submodule's watcher gone, its git directory stays watched as part of the parent's tree.
    child->watcher.reset();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(parent->watcher->isWatched(modules + "/refs/heads"));
    EXPECT_FALSE(parent->watcher->isWatched(modules + "/objects"));
}

TEST_F(GitWatcherTest, WatchesFollowTheIgnoredFolders)
{
    const std::string root = fixture.repository("repo");
    const GitStatusSnapshot snapshot = ignoring({"build"});
    auto watched = Watched::make(repositoryAt(root), &snapshot);
    ASSERT_TRUE(watched->watcher);
    ASSERT_TRUE(settled());
    // Includes neither build nor build/sub, which makes it the base for the counts below.
    const std::size_t before = watched->watcher->watchCount();

    // No longer ignored: watched, and that alone may have changed the status.
    watched->calls = 0;
    watched->watcher->update(ignoring({}));
    EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; }));
    EXPECT_TRUE(watched->watcher->isWatched(root + "/build/sub"));
    // The two additional watches are build and build/sub.
    EXPECT_EQ(watched->watcher->watchCount(), before + 2);
    EXPECT_TRUE(watched->watcher->filter().ignoredDirectories.empty());
    // Lets the calls caused by the update arrive first, so that the next one can only come from
    // the write.
    ASSERT_TRUE(settled());
    watched->calls = 0;
    append(root + "/build/sub/new.o");
    EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; }));

    // Ignored again: the watches go at once.
    watched->watcher->update(ignoring({"build"}));
    // Checked without waiting, so update must have removed the watches before it returns. Adding
    // them, by contrast, needs the wait above.
    EXPECT_FALSE(watched->watcher->isWatched(root + "/build"));
    EXPECT_FALSE(watched->watcher->isWatched(root + "/build/sub"));
    EXPECT_EQ(watched->watcher->watchCount(), before);
    ASSERT_TRUE(settled());
    watched->calls = 0;
    append(root + "/build/sub/new.o");
    ASSERT_TRUE(settled());
    EXPECT_EQ(watched->calls, 0);
}

TEST_F(GitWatcherTest, ALinkedWorkTreesGitDirectoryIsWatchedToo)
{
    const std::string main = fixture.repository("repo");
    const std::string worktree = fixture.tree.path("wt");
    ASSERT_TRUE(fixture.git(main, {"worktree", "add", "-q", "-b", "topic", worktree}));
    const std::string gitDirectory = main + "/.git/worktrees/wt";
    ASSERT_TRUE(std::filesystem::is_regular_file(worktree + "/.git"));
    const GitRepository linked(URL::fileURL(worktree, true), URL::fileURL(gitDirectory, true), true, true);
    auto watched = Watched::make(linked, nullptr);
    ASSERT_TRUE(watched->watcher);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(watched->watcher->isWatched(worktree));
    EXPECT_TRUE(watched->watcher->isWatched(gitDirectory));
    // The work tree's git directory lies below the main repository, but watching it must not bring
    // in the folders above it.
    EXPECT_FALSE(watched->watcher->isWatched(main));

    for (const std::string& file : {gitDirectory + "/index", worktree + "/tracked.txt"}) {
        watched->calls = 0;
        append(file);
        EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; })) << file;
        ASSERT_TRUE(settled());
    }
    // The main repository's own changes are not the work tree's.
    watched->calls = 0;
    append(main + "/tracked.txt");
    ASSERT_TRUE(settled());
    EXPECT_EQ(watched->calls, 0);
}

TEST_F(GitWatcherTest, AMovedRootCountsAsAChange)
{
    const std::string root = fixture.repository("repo");
    auto watched = Watched::make(repositoryAt(root), nullptr);
    ASSERT_TRUE(watched->watcher);
    ASSERT_TRUE(settled());
    watched->calls = 0;
    ASSERT_EQ(::rename(root.c_str(), (root + "-moved").c_str()), 0);
    // No file inside the root has changed, so the call has to come from the move of the root
    // itself.
    EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; }));
}

TEST_F(GitWatcherTest, NoCallReachesAWatcherThatIsGone)
{
    const std::string first = fixture.repository("first");
    const std::string second = fixture.repository("second");
    // Calls of one batch go out in the order the watchers were made: the first one's call runs
    // while the second's is queued behind it, and ends the second.
    auto remover = Watched::make(repositoryAt(first), nullptr);
    auto removed = Watched::make(repositoryAt(second), nullptr);
    ASSERT_TRUE(remover->watcher && removed->watcher);
    ASSERT_TRUE(settled());
    // Holds the second watcher's count at the moment it was ended. Comparing with this instead of
    // 0 allows for the call from its first walk, which has already been counted.
    int callsWhenGone = -1;
    remover->also = [&] {
        // The first watcher may be called again later; without this check, a later call would
        // overwrite the recorded count and hide a stray one.
        if (removed->watcher) {
            callsWhenGone = removed->calls;
            // Only the watcher goes, while the Watched object stays, so a call that still came
            // through would show up in its counter.
            removed->watcher.reset();
        }
    };
    append(first + "/tracked.txt");
    append(second + "/tracked.txt");
    ASSERT_TRUE(waitUntil([&] { return !removed->watcher; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(removed->calls, callsWhenGone);
    // Nor later ones.
    append(second + "/tracked.txt");
    ASSERT_TRUE(settled());
    EXPECT_EQ(removed->calls, callsWhenGone);
}

std::size_t threadsNamed(const std::string& name)
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        // The kernel keeps at most 15 characters of a thread's name, so a longer name would never
        // match here. A thread that ends before its file is read leaves an empty string and is not
        // counted.
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name;
    }
    return count;
}

TEST_F(GitWatcherTest, RepositoriesShareOneStream)
{
    // The probe's watcher runs the stream already.
    const std::size_t before = inotifyInstances();
    const std::string first = fixture.repository("first");
    const std::string second = fixture.repository("second");
    auto one = Watched::make(repositoryAt(first), nullptr);
    auto two = Watched::make(repositoryAt(second), nullptr);
    ASSERT_TRUE(one->watcher && two->watcher);
    // The count taken with only the probe alive stays the same, so neither new watcher opened an
    // instance of its own.
    EXPECT_EQ(inotifyInstances(), before);
    EXPECT_EQ(threadsNamed("vf-git-events"), 1u);
    ASSERT_TRUE(settled());
    // A change in one repository is not the other's.
    one->calls = 0;
    two->calls = 0;
    append(first + "/tracked.txt");
    ASSERT_TRUE(waitUntil([&] { return one->calls > 0; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(two->calls, 0);
}

// Does without the fixture of the other watcher tests, whose probe would keep the stream alive
// after the last watcher here is gone.
TEST(GitRepoWatcherStreamTest, TheStreamEndsWithTheLastWatcher)
{
    GitFixture fixture;
    const std::string root = fixture.repository("repo");
    const std::size_t before = inotifyInstances();
    auto watched = Watched::make(repositoryAt(root), nullptr);
    ASSERT_TRUE(watched->watcher);
    EXPECT_EQ(inotifyInstances(), before + 1);
    watched->watcher.reset();
    // There is no wait before these checks, so destroying the last watcher must close the instance
    // and end the thread before it returns.
    EXPECT_EQ(inotifyInstances(), before);
    EXPECT_EQ(threadsNamed("vf-git-events"), 0u);
    // And comes back with the next one.
    watched = Watched::make(repositoryAt(root), nullptr);
    ASSERT_TRUE(watched->watcher);
    EXPECT_TRUE(waitUntil([&] { return watched->calls > 0; }));
}

TEST(GitRepoWatcherStreamTest, AFolderThatCannotBeWatchedGivesNoWatcher)
{
    TempTree tree;
    const GitRepository missing = repositoryAt(tree.path("missing"));
    // The root itself has to exist for a watcher to be made. A missing .git does not prevent it,
    // as the probe and marker folders of the other tests show.
    EXPECT_FALSE(GitRepoWatcher::make(missing, GitEventFilter(missing), nullptr, [] {}));
}

} // namespace
} // namespace vf::test
