// Lists a folder of 100,000 files through DirectoryLoader::stream and times `ls -f -l` of the
// same folder in the same run; prints how many times longer the loader takes.
#include "ListingFixture.h"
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

using namespace vf::bench;

void BM_DirectoryLoaderStream(benchmark::State& state)
{
    streamFolder(state);
}

void BM_LsFL(benchmark::State& state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = listedFolder();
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeFolder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto loader = reporter.seconds.find("BM_DirectoryLoaderStream");
    const auto ls = reporter.seconds.find("BM_LsFL");
    if (loader != reporter.seconds.end() && ls != reporter.seconds.end() && ls->second > 0) {
        std::cout << "DirectoryLoader: " << std::size_t(double(kFiles) / loader->second) << " entries/s; ls -f -l: "
                  << std::size_t(double(kFiles) / ls->second) << " entries/s; loader time / ls time = "
                  << loader->second / ls->second << "\n";
    }
    removeFolder();
    benchmark::Shutdown();
    return 0;
}
