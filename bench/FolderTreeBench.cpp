// The two reads behind a folder tree row, side by side on one folder of 10,000 entries: the full
// subfolder listing a load makes, and the fast subfolder test the look-ahead makes per child.
// The test reads raw entries and stops at the first folder; on a folder of files only it reads
// every entry but never stats one. "per_entry" is the time per entry of the folder.
#include "FolderOfFiles.h"

#include "Sidebar/FolderTreeController.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cstdlib>
#include <string>

namespace {

using namespace vf;

constexpr std::size_t kEntries = 10'000;

const std::string& root()
{
    static const std::string made = [] {
        char pattern[] = "/tmp/vf-tree-bench-XXXXXX";
        const std::string base = ::mkdtemp(pattern);
        bench::fillFolder(base + "/files", kEntries);
        // Files with one folder among them, and folders only.
        bench::fillFolder(base + "/mixed", kEntries - 1);
        ::mkdir((base + "/mixed/Zeta").c_str(), 0755);
        ::mkdir((base + "/folders").c_str(), 0755);
        for (std::size_t i = 0; i < kEntries; ++i)
            ::mkdir((base + "/folders/Folder " + std::to_string(i)).c_str(), 0755);
        return base;
    }();
    return made;
}

void perEntry(benchmark::State& state)
{
    state.counters["per_entry"] =
        benchmark::Counter(double(kEntries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void listing(benchmark::State& state, const char* folder)
{
    const URL url = URL::fileURL(root() + "/" + folder, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(FolderTreeController::subfolders(url, false));
    perEntry(state);
}

void subfolderTest(benchmark::State& state, const char* folder)
{
    const URL url = URL::fileURL(root() + "/" + folder, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(FolderTreeController::hasSubfolder(url, false));
    perEntry(state);
}

BENCHMARK_CAPTURE(listing, files, "files")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(subfolderTest, files, "files")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listing, mixed, "mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(subfolderTest, mixed, "mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listing, folders, "folders")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(subfolderTest, folders, "folders")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // No figure is set for these reads: the output is for comparing them with each other.
    std::printf("goal: none stated\n");
    std::system(("rm -rf '" + root() + "'").c_str());
    return 0;
}
