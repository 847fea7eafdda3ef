// Measuring a project's build folders beside `du -sb` of the same folders (the floor): a
// generated node_modules of 100,000 files and a Rust target of 20,000, each alone and both at
// once as a project card asks for them, in interleaved rounds; and detecting a project in a
// folder of 5,000 entries, as the inspector does for every folder it shows. Prints medians,
// ratios with min–max, and each goal.
// Usage: ProjectBench [rounds]
#include "Dev/ProjectDetector.h"
#include "Dev/ProjectMeasure.h"
#include "Support/OwnThread.h"

#include "PeerRatios.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds throwaway folder trees under /tmp, then times the program's own measuring and detecting
// against them. makeFiles lays out the trees; compare times ProjectDetector::measure through await
// and du through runQuietly, round by round. main then times detection alone, against a fixed
// limit in milliseconds. One flag, ok, is handed by reference to every timed run and decides the
// exit status. The trees must exist before the first compare, and they are removed after the last
// timing.
extern char** environ;

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;
using vf::bench::report;

namespace {

constexpr int moduleFiles = 100'000;
constexpr int targetFiles = 20'000;
constexpr int folderEntries = 5'000;
// A ratio to du's time, while detectGoalMs is an absolute time: detection has no floor to stand
// beside.
constexpr double measureGoal = 1.0;
constexpr double detectGoalMs = 20.0;

// Runs a program with every output to /dev/null; true on exit 0.
bool runQuietly(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow the strings of argv, which outlive the spawn call.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a full path such as /usr/bin/du. It
    // returns an error number, zero meaning that a child was started.
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; retrying keeps the child from being left unreaped and
    // status from being read unset.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `count` small files in folders of 100, as package managers and cargo leave them.
void makeFiles(const std::string& root, int count, const char* stem)
{
    for (int i = 0; i < count; ++i) {
        // With stem "m", file 250 becomes p2/m250; its folder was created when i was 200, the
        // first index of that hundred.
        const std::string folder = root + "/p" + std::to_string(i / 100);
        if (i % 100 == 0)
            fs::create_directories(folder);
        const std::string path = folder + '/' + stem + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Sizes cycle through 0 to 699 bytes, so files 0, 700, 1400 and so on are empty.
            const std::string contents(std::size_t(i % 700), 'x');
            [[maybe_unused]] const auto written = ::write(fd, contents.data(), contents.size());
            ::close(fd);
        }
    }
}

// Stores the result before it quits the loop, so await finds it filled once exec returns. Both
// pointers refer to await's locals, which must live until the task ends.
template<class T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop)
{
    out->emplace(co_await task);
    loop->quit();
}

// The coroutine's result, the event loop running until it comes (resumptions are posted there).
template<class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> out;
    auto finishing = finishInto(std::move(task), &out, &loop);
    // A task that never suspends has filled out already, and its quit came before the loop ran and
    // had no effect; exec would then wait forever.
    if (!out)
        loop.exec();
    return std::move(*out);
}

vf::ProjectArtifact folderArtifact(const std::string& name, const std::string& path)
{
    vf::ProjectArtifact artifact;
    artifact.name = name;
    artifact.urls = {vf::URL::fileURL(path, true)};
    return artifact;
}

// duArgv must name the same folders as artifacts, or the ratio compares different work. Each round
// times both sides back to back, so a slow spell of the machine tends to touch both.
void compare(const char* what, const std::vector<vf::ProjectArtifact>& artifacts, std::vector<std::string> duArgv,
             int rounds, bool& ok)
{
    std::vector<double> ours, floor;
    await(vf::ProjectDetector::measure(artifacts));   // warm-up of both: the first walk reads cold
    runQuietly(duArgv);
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf(
            [&] {
                const auto measured = await(vf::ProjectDetector::measure(artifacts));
                // One artifact without a size, or with zero bytes, makes the run count as failed.
                bool all = true;
                for (const auto& artifact : measured)
                    all = all && artifact.bytes && *artifact.bytes > 0;
                return all;
            },
            ok));
        floor.push_back(millisecondsOf([&] { return runQuietly(duArgv); }, ok));
    }
    report(what, ours, floor, "du -sb", measureGoal);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the medians always have a
    // sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // mkdtemp writes the chosen name over the X's, hence a writable array and not a literal.
    char pattern[] = "/tmp/vf-project-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string base = pattern;
    const std::string modules = base + "/web/node_modules";
    const std::string target = base + "/rs/target";
    const std::string wide = base + "/wide";
    std::printf("ProjectBench: node_modules of %d files, target of %d files, a folder of %d entries; %d rounds\n",
                moduleFiles, targetFiles, folderEntries, rounds);
    makeFiles(modules, moduleFiles, "m");
    makeFiles(target, targetFiles, "t");
    fs::create_directories(wide);
    std::FILE* package = std::fopen((wide + "/package.json").c_str(), "w");
    if (package) {
        std::fputs("{\"scripts\": {\"build\": \"tsc\", \"test\": \"jest\"}}\n", package);
        std::fclose(package);
    }
    fs::create_directories(wide + "/node_modules");
    // Starts at 2 because package.json and node_modules are the first two entries: 2 + 4,998 files
    // make 5,000.
    for (int i = 2; i < folderEntries; ++i)
        std::fclose(std::fopen((wide + "/file" + std::to_string(i) + ".ts").c_str(), "w"));

    bool ok = true;
    compare("measuring node_modules (100,000 files)", {folderArtifact("node_modules", modules)},
            {"/usr/bin/du", "-sb", modules}, rounds, ok);
    compare("measuring target (20,000 files)", {folderArtifact("target", target)}, {"/usr/bin/du", "-sb", target},
            rounds, ok);
    compare("measuring both at once", {folderArtifact("node_modules", modules), folderArtifact("target", target)},
            {"/usr/bin/du", "-sb", modules, target}, rounds, ok);

    std::vector<double> detections;
    const vf::URL wideURL = vf::URL::fileURL(wide, true);
    // Untimed, so that the first round does not carry the cost of a cold read.
    await(vf::ProjectDetector::detect(wideURL));
    for (int round = 0; round < rounds; ++round) {
        detections.push_back(millisecondsOf(
            [&] {
                const vf::ProjectInfo info = await(vf::ProjectDetector::detect(wideURL));
                // Matches the folder built above: node_modules is the one artifact, build and test
                // the two scripts.
                return info.isProject() && info.artifacts.size() == 1 && info.scripts.size() == 2;
            },
            ok));
    }
    const double detection = median(detections);
    const auto [low, high] = std::minmax_element(detections.begin(), detections.end());
    std::printf("detecting a project in a folder of %d entries: %.2f ms (%.2f–%.2f); goal <= %.0f ms: %s\n",
                folderEntries, detection, *low, *high, detectGoalMs, detection <= detectGoalMs ? "met" : "not met");

    vf::OwnThread::settle(std::chrono::seconds(10));
    fs::remove_all(base);
    if (!ok)
        std::printf("ProjectBench: a run failed\n");
    // A missed goal is only printed; the status reports whether the runs themselves succeeded.
    return ok ? 0 : 1;
}
