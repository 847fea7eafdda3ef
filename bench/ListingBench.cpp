// Lists a folder of 100,000 files through DirectoryLoader::stream and times `ls -f -l` of the
// same folder in the same run; prints how many times longer the loader takes.
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t kFiles = 100'000;

std::string& folder()
{
    static std::string path;
    return path;
}

std::string makeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vf-listing-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    const int descriptor = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Names and extensions of an ordinary folder, so that content types are looked up as in use.
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md"};
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i) + extensions[i % std::size(extensions)];
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    ::close(descriptor);
    return pattern;
}

struct Count {
    std::size_t entries = 0;
    bool done = false;
    QEventLoop* loop = nullptr;
};

QCoro::Task<void> countBatch(std::shared_ptr<Count> count, vf::DirectoryLoader::Batch batch)
{
    count->entries += batch.entries.size();
    co_return;
}

QCoro::Task<void> streamAll(std::shared_ptr<Count> count)
{
    vf::DirectoryLoader::Receive receive = [count](vf::DirectoryLoader::Batch batch) {
        return countBatch(count, std::move(batch));
    };
    const vf::ApplicationsFolders none {vf::URL::fileURL("/nonexistent/a"), vf::URL::fileURL("/nonexistent/b")};
    co_await vf::DirectoryLoader::stream(vf::URL::fileURL(folder(), true), false, none, {}, receive, {});
    count->done = true;
    if (count->loop)
        count->loop->quit();
}

void BM_DirectoryLoaderStream(benchmark::State& state)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        auto count = std::make_shared<Count>();
        QEventLoop loop;
        count->loop = &loop;
        vf::spawn(streamAll(count), "ListingBench");
        if (!count->done)
            loop.exec();
        listed = count->entries;
    }
    if (listed != kFiles)
        state.SkipWithError("the loader listed a different number of files");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFiles));
}

void BM_LsFL(benchmark::State& state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = folder();
    char ls[] = "ls";
    char flags[] = "-f";
    char longFormat[] = "-l";
    char* argv[] = {ls, flags, longFormat, path.data(), nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("ls could not be started");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFiles));
}

BENCHMARK(BM_DirectoryLoaderStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LsFL)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder() = makeFolder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto loader = reporter.seconds.find("BM_DirectoryLoaderStream");
    const auto ls = reporter.seconds.find("BM_LsFL");
    if (loader != reporter.seconds.end() && ls != reporter.seconds.end() && ls->second > 0) {
        std::cout << "DirectoryLoader: " << std::size_t(double(kFiles) / loader->second) << " entries/s; ls -f -l: "
                  << std::size_t(double(kFiles) / ls->second) << " entries/s; loader time / ls time = "
                  << loader->second / ls->second << "\n";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    benchmark::Shutdown();
    return 0;
}
