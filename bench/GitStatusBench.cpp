// Git status of a generated repository of 100,000 tracked files (5,000 of them modified, 2,000
// untracked files beside them; a smaller count keeps those shares): the program's status load
// (configuration query, hardened run, parse and HEAD reads) beside `git status` with the same
// arguments run directly (the floor), in interleaved rounds, with the configuration query timed
// alone; and the GUI-thread time of applying a new snapshot to a pane of 10,000 rows: the store
// taking the finished run and posting its change, and the pane's cells asking the store for every
// row's badge; and what starting the runner's programs costs a program holding memory, beside
// spawning them directly. Prints medians, ratios with min–max, each goal and the machine's load.
// Usage: GitStatusBench [rounds] [tracked files, a multiple of 10,000]

#include "Dev/GitRunner.h"
#include "Dev/GitStatus.h"
#include "Dev/GitStatusBadge.h"
#include "Dev/GitStatusLoader.h"
#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "PeerRatios.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;
using vf::bench::report;

namespace {

int trackedFiles = 100'000;
int modifiedFiles = 5'000;
int untrackedFiles = 2'000;
constexpr int paneRows = 10'000;

// Runs a program with its output to a pipe read to the end (or to /dev/null); true on exit 0.
bool runProgram(const std::vector<std::string>& argv, const std::string& directory, std::string* output = nullptr)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && output)
            output->append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool git(const std::string& repository, std::vector<std::string> arguments)
{
    std::vector<std::string> argv {"/usr/bin/git", "-c", "user.name=b", "-c", "user.email=b@b"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, repository);
}

// Folders of 1,000 files; the first 5 % of the files are changed after the commit, and the
// untracked ones go into the last folders.
bool makeRepository(const std::string& root)
{
    fs::create_directories(root);
    if (!git(root, {"init", "-q", "-b", "main"}))
        return false;
    for (int i = 0; i < trackedFiles; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0)
            fs::create_directory(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << "line " << i << '\n';
    }
    if (!git(root, {"add", "-A"}) || !git(root, {"commit", "-q", "-m", "start"}))
        return false;
    for (int i = 0; i < modifiedFiles; ++i)
        std::ofstream(root + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt", std::ios::app)
            << "changed\n";
    const int folders = trackedFiles / 1000;
    for (int i = 0; i < untrackedFiles; ++i)
        std::ofstream(root + "/d" + std::to_string(folders - 1 - i / 1000 % folders) + "/u" + std::to_string(i)
                      + ".txt")
            << i;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (argc > 2) {
        trackedFiles = std::max(1, std::atoi(argv[2]) / paneRows) * paneRows;
        modifiedFiles = trackedFiles / 20;
        untrackedFiles = trackedFiles / 50;
    }
    if (!vf::GitRunner::isAvailable()) {
        std::printf("GitStatusBench: no git at /usr/bin/git or /usr/local/bin/git\n");
        return 1;
    }
    char pattern[] = "/tmp/vf-git-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string base = pattern;
    // A hermetic configuration: the user's own settings must not change what is timed.
    ::setenv("HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const std::string root = base + "/repository";
    std::printf("GitStatusBench: %d tracked files, %d modified, %d untracked; %d rounds\n", trackedFiles,
                modifiedFiles, untrackedFiles, rounds);
    vf::bench::printLoad();
    if (!makeRepository(root)) {
        std::printf("GitStatusBench: could not make the repository\n");
        fs::remove_all(base);
        return 1;
    }
    const std::optional<vf::GitRepository> repository = vf::GitRepository::locate(vf::URL::fileURL(root, true));
    if (!repository) {
        std::printf("GitStatusBench: the repository was not found\n");
        fs::remove_all(base);
        return 1;
    }
    std::vector<std::string> floorArgv {"/usr/bin/git", "--no-optional-locks", "-C", root};
    for (const std::string& a : vf::GitStatusLoader::statusArguments(vf::GitIgnoredMode::matching))
        floorArgv.push_back(a);

    // The configuration query the program runs before every status, timed alone as it runs it.
    std::vector<std::string> queryArgv {"/usr/bin/git", "--no-optional-locks", "-C", root, "-c", "core.fsmonitor=false",
                                        "-c", "core.hooksPath=/dev/null", "-c", "protocol.allow=never", "config",
                                        "--includes", "--show-scope", "--name-only", "-z", "--get-regexp",
                                        R"(^filter\..*\.(clean|smudge|process)$)"};

    bool ok = true;
    std::vector<double> ours, floor, query;
    std::size_t entries = 0, floorBytes = 0;
    // One warm-up of each: the first status after the edits reads every changed file cold.
    vf::GitStatusLoader::loadBlocking(*repository, vf::GitIgnoredMode::matching, 120);
    runProgram(floorArgv, root);
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf(
            [&] {
                const vf::GitStatusSnapshot snapshot
                    = vf::GitStatusLoader::loadBlocking(*repository, vf::GitIgnoredMode::matching, 120);
                entries = snapshot.entries.size();
                return snapshot.isComplete();
            },
            ok));
        floor.push_back(millisecondsOf(
            [&] {
                std::string output;
                const bool ran = runProgram(floorArgv, root, &output);
                floorBytes = output.size();
                return ran;
            },
            ok));
        // It finds no filter and so ends with 1.
        query.push_back(millisecondsOf([&] { return !runProgram(queryArgv, root); }, ok));
    }
    std::printf("entries: %zu; git's output %zu bytes\n", entries, floorBytes);
    const auto [queryLow, queryHigh] = std::minmax_element(query.begin(), query.end());
    std::printf("the configuration query alone: %.1f ms (%.1f–%.1f)\n", median(query), *queryLow, *queryHigh);
    report("status load", ours, floor, "git status", 1.1);

    // What starting a run costs a program that holds memory: the runner's two programs (the
    // configuration query, then `git version`) beside the same two spawned directly, with 256 MiB
    // written between rounds as the program's own work would.
    {
        std::vector<char> held(std::size_t(256) << 20, 1);
        std::vector<double> started, spawned;
        const std::vector<std::string> version {"/usr/bin/git", "version"};
        for (int round = 0; round < std::max(rounds, 20); ++round) {
            started.push_back(millisecondsOf(
                [&] { return vf::GitRunner::runBlocking({"version"}, repository->root, 120).succeeded(); }, ok));
            spawned.push_back(
                millisecondsOf([&] { return !runProgram(queryArgv, root) && runProgram(version, root); }, ok));
            for (std::size_t at = 0; at < held.size(); at += 4096)
                ++held[at];
        }
        report("two runs started by the runner in a program holding 256 MiB", started, spawned, "posix_spawn",
               std::nullopt);
    }
    vf::bench::printLoad();

    // A snapshot applied on the GUI thread: once the store's run ended and its change was heard,
    // every row of a pane of 10,000 asks the store for its badge, as a redraw of all its cells
    // would. The run itself happens off the GUI thread and is not counted.
    QCoreApplication application(argc, argv);
    vf::NotificationCenter center;
    vf::GitStatusStore store(vf::GitStatusStore::Backend::real(), center);
    const vf::URL folder = vf::URL::fileURL(root, true);
    std::vector<vf::URL> rows;
    for (int i = 0; i < paneRows; ++i)
        rows.push_back(vf::URL::fileURL(root + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt"));
    int changes = 0;
    center.observe(QLatin1String(vf::GitStatusStore::gitStatusDidChange), &application,
                   [&](const vf::Notification&) { ++changes; });
    const auto spinUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    };
    std::optional<vf::GitRepository> found;
    ok = spinUntil([&] { return (found = store.repositoryContaining(folder)).has_value(); }) && ok;
    // The rows' folders are known to the store, as a pane's shown folder is once it was read.
    for (int d = 0; d < paneRows / 1000; ++d) {
        const vf::URL rowFolder = vf::URL::fileURL(root + "/d" + std::to_string(d), true);
        ok = spinUntil([&] { return store.repositoryContaining(rowFolder).has_value(); }) && ok;
    }
    std::vector<double> applying;
    std::size_t badges = 0;
    for (int round = 0; ok && round < rounds; ++round) {
        // Each round changes the output, so the store counts a change and posts it.
        const std::string lastFolder = root + "/d" + std::to_string(trackedFiles / 1000 - 1);
        std::ofstream(lastFolder + "/round" + std::to_string(round) + ".txt") << round;
        const int before = changes;
        store.refresh(*found, true);
        ok = spinUntil([&] { return changes > before; }) && ok;
        applying.push_back(millisecondsOf(
            [&] {
                badges = 0;
                for (const vf::URL& row : rows)
                    badges += store.badge(row, false).has_value();
                return badges > 0;
            },
            ok));
    }
    const auto [low, high] = std::minmax_element(applying.begin(), applying.end());
    const double applied = median(applying);
    std::printf("badges of %d rows (%zu shown) asked of the store after its change: %.2f ms (%.2f–%.2f); "
                "goal <= 5 ms: %s\n",
                paneRows, badges, applied, *low, *high, applied <= 5 ? "met" : "not met");
    // Nothing of the store may still read the repository when it goes.
    const std::int64_t runs = store.completedRuns();
    spinUntil([&] { return store.completedRuns() >= runs; });
    vf::OwnThread::settle(std::chrono::seconds(10));
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return ok ? 0 : 1;
}
