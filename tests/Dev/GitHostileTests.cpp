/*
 * Loads the status of throwaway repositories that would make git run a command, distrust their
 * owner or block, and checks the resulting snapshot. A table drives the first test: a builder sets
 * up a repository whose command writes into a separate mark folder. The loader has to run first,
 * while that folder is still empty, because plain git then fills it on purpose. Failed loads are
 * expected to keep the branch name but no entries.
 */
#include "Dev/GitStatusLoader.h"

#include "TestSupport/GitFixtures.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Repositories whose own files name commands. Browsing one must never run them: each case checks
// that the loader's run leaves no marker, then that plain git (or the weakened option) does leave
// it, so a fixture that stopped triggering is noticed rather than passing silently.
namespace vf::test {
namespace {

using Case = GitStatusSnapshot::Outcome::Case;

// Another modification time for the file each call: git must look at the contents again, which
// is when a clean filter, and an index rewrite with its hook, run.
void makeStatDirty(const std::string& path)
{
    // Shared by the whole process, so a path touched twice gets two different times: 1,000,001,000
    // on the first call, 1,000,002,000 on the second.
    static long seconds = 1'000'000'000;
    seconds += 1000;
    const struct timespec times[2] {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Any entry counts, whatever its name. The folder has to exist, because is_empty throws on a
// missing path.
bool leftMarker(const std::string& folder)
{
    return !std::filesystem::is_empty(folder);
}

std::string script(TempTree& tree, const std::string& relative, const std::string& body)
{
    const std::string path = tree.file(relative, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Without a scope option git config writes to the repository's own file. The first setting that
// fails ends the loop and leaves the earlier ones in place.
bool configured(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& settings)
{
    for (const auto& [key, value] : settings) {
        if (git(folder, {"config", key, value}) != 0)
            return false;
    }
    return true;
}

// A clean filter (or, with `process`, a long-running one) for every file of a committed repository.
std::string filtered(TempTree& tree, const std::string& mark, const std::string& name, const std::string& kind)
{
    const std::string root = committedRepository(tree, name);
    tree.file(name + "/.gitattributes", "* filter=evil\n");
    // The clean command passes the contents through cat, so the touched file still compares equal
    // to the committed one. The process command exits without speaking git's filter protocol,
    // which git tolerates for a filter not marked as required.
    const std::string command = kind == "clean" ? "touch " + mark + "/clean; cat" : "touch " + mark + "/process";
    return configured(root, {{"filter.evil." + kind, command}}) ? root : std::string();
}

// A partial clone whose status needs a blob it does not have: the rename of d/f.txt to g.txt is
// only seen by comparing their contents.
std::string partialClone(TempTree& tree)
{
    const std::string server = tree.folder("server");
    tree.file("server/d/f.txt", [] {
        std::string lines;
        for (int i = 1; i <= 200; ++i)
            lines += std::to_string(i) + "\n";
        return lines;
    }());
    // The server has to permit filters, or the clone would bring the blobs along. Without
    // --no-checkout, writing the work tree would fetch d/f.txt.
    if (git(server, {"init", "-q"}) != 0 || git(server, {"add", "d"}) != 0
        || git(server, {"commit", "-q", "-m", "first"}) != 0 || !configured(server, {{"uploadpack.allowFilter", "true"}})
        || git(tree.root(), {"-c", "protocol.file.allow=always", "clone", "-q", "--no-checkout", "--filter=blob:none",
                             "file://" + server, "client"}) != 0)
        return {};
    const std::string client = tree.path("client");
    std::string similar;
    for (int i = 1; i <= 200; ++i)
        similar += std::to_string(i) + "\n";
    // One line more than the 200 of d/f.txt: similar enough for a rename, yet another object id,
    // so git can't pair the two without reading the missing blob.
    tree.file("client/g.txt", similar + "extra\n");
    // read-tree fills the index from HEAD without needing any blob; rm and add then stage the
    // deletion and the addition that make up the rename.
    if (git(client, {"read-tree", "HEAD"}) != 0 || git(client, {"rm", "-q", "--cached", "d/f.txt"}) != 0
        || git(client, {"add", "g.txt"}) != 0)
        return {};
    // With this option rev-list prints an absent object after a question mark instead of fetching
    // it. The commit id comes first, so such a line follows a newline. If the blob is present
    // after all, the empty result fails the case.
    const ProgramRun missing = gitRun(client, {"rev-list", "--objects", "--missing=print", "HEAD"});
    return missing.output.find("\n?") != std::string::npos ? client : std::string();
}

std::string uploadPack(const std::string& mark)
{
    // git appends the repository path to this command. The final -- becomes $0 of the inner shell,
    // so "$@" is that path and the real git-upload-pack still serves the fetch after the marker.
    // The backslashes keep the outer shell from expanding "$@" itself.
    return "sh -c \"touch " + mark + "/uploadpack; exec git-upload-pack \\\"\\$@\\\"\" --";
}

struct Hostile {
    const char* name;
    std::function<std::string(TempTree&, const std::string& mark)> build;   // the root, empty on failure
    std::string touched;                 // made stat-dirty before each run, relative to the root
    std::vector<std::string> sanity;     // git's arguments that must leave the marker
    // ok where git can answer without the command, failed where the answer needs a blob that only
    // the refused fetch could bring.
    Case expected;
};

const std::vector<Hostile>& hostileRepositories()
{
    static const std::vector<Hostile> all {
        {"clean filter", [](TempTree& tree, const std::string& mark) { return filtered(tree, mark, "repo", "clean"); },
         "tracked.txt", {"status"}, Case::ok},
        {"process filter",
         [](TempTree& tree, const std::string& mark) { return filtered(tree, mark, "repo", "process"); },
         "tracked.txt", {"status"}, Case::ok},
        {"fsmonitor",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = committedRepository(tree, "repo");
             const std::string hook = script(tree, "fsmonitor", "touch " + mark + "/fsmonitor");
             return configured(root, {{"core.fsmonitor", hook}}) ? root : std::string();
         },
         "tracked.txt", {"status"}, Case::ok},
        {"post-index-change hook",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = committedRepository(tree, "repo");
             // Needs no setting: git runs this hook after writing the index, which status does
             // when it has refreshed stat data to store.
             script(tree, "repo/.git/hooks/post-index-change", "touch " + mark + "/hook");
             return root;
         },
         "tracked.txt", {"status"}, Case::ok},
        {"submodule's own filter",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = committedRepository(tree, "repo");
             const std::string sub = committedRepository(tree, "sub");
             if (root.empty() || sub.empty()
                 || git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../sub", "lib"}) != 0
                 || git(root, {"commit", "-q", "-m", "lib"}) != 0)
                 return std::string();
             tree.file("repo/lib/.gitattributes", "* filter=subevil\n");
             // Set in the submodule's configuration, not the outer repository's, so a git has to
             // look into lib to meet it. The loader's --ignore-submodules=dirty doesn't look
             // there, hence =none in the sanity run.
             const bool set = configured(root + "/lib", {{"filter.subevil.clean", "touch " + mark + "/sub; cat"}});
             return set ? root : std::string();
         },
         "lib/tracked.txt", {"status", "--ignore-submodules=none"}, Case::ok},
        {"lazy fetch through uploadpack",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = partialClone(tree);
             return configured(root, {{"remote.origin.uploadpack", uploadPack(mark)}}) ? root : std::string();
         },
         "g.txt", {"status"}, Case::failed},
        // The repository's protocol.file.allow beats "-c protocol.allow=never": only the
        // environment holds.
        {"lazy fetch with file protocol allowed",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = partialClone(tree);
             const bool set = configured(root, {{"remote.origin.uploadpack", uploadPack(mark)},
                                                {"protocol.file.allow", "always"}});
             return set ? root : std::string();
         },
         "g.txt", {"-c", "protocol.allow=never", "status"}, Case::failed},
        {"lazy fetch from an ext remote",
         [](TempTree& tree, const std::string& mark) {
             const std::string root = partialClone(tree);
             // git refuses ext by default, hence the first setting. In the address "% " is a
             // literal space, so sh -c gets touch and its path as one argument. That is no git
             // server, so the fetch fails, but the marker stays.
             const bool set = configured(root, {{"protocol.ext.allow", "always"},
                                                {"remote.origin.url", "ext::sh -c touch% " + mark + "/ext"}});
             return set ? root : std::string();
         },
         "g.txt", {"-c", "protocol.allow=never", "status"}, Case::failed},
    };
    return all;
}

TEST(GitHostile, NothingARepositoryNamesRuns)
{
    for (const Hostile& hostile : hostileRepositories()) {
        SCOPED_TRACE(hostile.name);
        TempTree tree;
        const std::string mark = tree.folder("mark");
        const std::string root = hostile.build(tree, mark);
        ASSERT_FALSE(root.empty()) << "the fixture could not be built";
        const std::optional<GitRepository> repository = GitRepository::locate(URL::fileURL(root, true));
        ASSERT_TRUE(repository);

        makeStatDirty(root + "/" + hostile.touched);
        // The loader's own limit of 20 seconds is shorter than the 60 given to the task, so a
        // hanging git shows as an outcome rather than an expired wait.
        const GitStatusSnapshot snapshot =
            runTask(GitStatusLoader::load(*repository, GitIgnoredMode::matching, 20), std::chrono::seconds(60));
        EXPECT_EQ(snapshot.outcome.kind, hostile.expected) << snapshot.outcome.message.toStdString();
        EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
        EXPECT_FALSE(leftMarker(mark));
        if (hostile.expected == Case::failed) {
            EXPECT_TRUE(snapshot.entries.empty());
        }

        // Touched again, so this git has to read the file whatever earlier runs stored in the
        // index. Its exit status is ignored: only the marker counts, and a fetch may well fail.
        makeStatDirty(root + "/" + hostile.touched);
        gitRun(root, hostile.sanity);
        EXPECT_TRUE(leftMarker(mark)) << "the fixture no longer triggers with plain git";
    }
}

TEST(GitHostile, ARepositoryOwnedByAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a repository to another user needs root";
    TempTree tree;
    const std::string mark = tree.folder("mark");
    const std::string root = filtered(tree, mark, "repo", "clean");
    ASSERT_FALSE(root.empty());
    // The iterator below doesn't yield root itself. Ownership changes only once the fixture is
    // finished, because git would refuse further setup commands.
    ASSERT_EQ(::lchown(root.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    const std::optional<GitRepository> repository = GitRepository::locate(URL::fileURL(root, true));
    ASSERT_TRUE(repository);

    makeStatDirty(root + "/tracked.txt");
    const GitStatusSnapshot snapshot = GitStatusLoader::loadBlocking(*repository, GitIgnoredMode::matching, 20);
    EXPECT_EQ(snapshot.outcome.kind, Case::failed);
    EXPECT_TRUE(snapshot.outcome.message.startsWith(QLatin1String("fatal: detected dubious ownership")))
        << snapshot.outcome.message.toStdString();
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
    EXPECT_FALSE(leftMarker(mark));

    makeStatDirty(root + "/tracked.txt");
    // git ignores safe.directory in a repository's own configuration but honours it on the command
    // line.
    gitRun(root, {"-c", "safe.directory=*", "status"});
    EXPECT_TRUE(leftMarker(mark)) << "the fixture no longer triggers once ownership is waived";
}

TEST(GitHostile, AnIncludedFifoEndsAtTheTimeOut)
{
    TempTree tree;
    const std::string root = committedRepository(tree, "repo");
    ASSERT_FALSE(root.empty());
    tree.fifo("repo/.git/fifo");
    // A relative include is resolved against the including file's folder, hence .git/fifo. This
    // has to be the last setup command: opening a FIFO without a writer blocks any later git that
    // reads the configuration.
    ASSERT_TRUE(configured(root, {{"include.path", "fifo"}}));
    // Plain git blocks on it: ended here by timeout(1) after a second.
    std::vector<std::string> blocked {"/usr/bin/timeout", "1", "/usr/bin/git", "-C", root, "status"};
    EXPECT_EQ(runProgram(blocked).status, 124) << "the fixture no longer blocks git";

    const std::optional<GitRepository> repository = GitRepository::locate(URL::fileURL(root, true));
    ASSERT_TRUE(repository);
    const GitStatusSnapshot snapshot =
        runTask(GitStatusLoader::load(*repository, GitIgnoredMode::matching, 1), std::chrono::seconds(60));
    // The configuration query is what blocks, and its time-out is the configuration failure.
    EXPECT_EQ(snapshot.outcome.kind, Case::failed);
    EXPECT_EQ(snapshot.outcome.message, QStringLiteral("couldn't read the repository's git config"));
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_EQ(snapshot.branch.head, QStringLiteral("main"));
}

} // namespace
} // namespace vf::test
