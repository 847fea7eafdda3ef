// Sorts and filters 100,000 listed entries the way a pane does (by name, by size, by kind, and
// type-to-filter ranking); the "per_entry" counter is the time per entry.
#include "BenchmarkMain.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserOrdering.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace vf;

constexpr std::size_t kEntries = 100'000;

// Built on the first call and shared by the benchmarks after that. The fixed seed gives the same
// entries in every run, so timings of two builds can be compared.
const std::vector<FileEntry>& entries()
{
    static const std::vector<FileEntry> all = [] {
        const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md"};
        const QString kinds[] = {"Plain Text", "JPEG image", "PDF document", "C++ source", "TypeScript source",
                                 "Document", "Archive", "Markdown"};
        std::vector<FileEntry> made;
        made.reserve(kEntries);
        std::mt19937 random(42);
        for (std::size_t i = 0; i < kEntries; ++i) {
            const std::size_t k = random() % std::size(extensions);
            // Every tenth entry is a folder, 10,000 of the 100,000. A folder ignores the extension
            // drawn for it, and has no size.
            const bool directory = i % 10 == 0;
            const std::string name = (directory ? "Folder " : "file") + std::to_string(random() % 1'000'000)
                + (directory ? "" : extensions[k]);
            // The random numbers can repeat, so the index keeps each URL unique. It follows the
            // extension: entry 7 may be called "file52.pdf-7".
            const URL url = URL::fileURL("/bench/" + name + "-" + std::to_string(i), directory);
            made.emplace_back(url, url.lastPathComponent(), directory, false, false, false, false,
                              directory ? std::nullopt : std::optional<std::int64_t>(random() % 10'000'000),
                              std::nullopt, std::nullopt, std::nullopt, directory ? QString("Folder") : kinds[k],
                              std::nullopt, std::nullopt);
        }
        return made;
    }();
    return all;
}

// Sorting takes shared pointers to nodes, so each entry is wrapped in a node here, before the
// timed loop of sortBy.
FileNodes nodes()
{
    FileNodes made;
    made.reserve(kEntries);
    for (const auto& e : entries())
        made.push_back(std::make_shared<FileNode>(e));
    return made;
}

void perEntry(benchmark::State& state)
{
    // The rate multiplies the entries by the iterations and divides by the time; inverting it
    // gives seconds per entry. A sort of 50 ms shows as 50 ms / 100,000 = 500 ns.
    state.counters["per_entry"] =
        benchmark::Counter(double(kEntries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sortBy(benchmark::State& state, SortKey key)
{
    // Both lookups answer that no folder size is known, so sorting by size is measured without
    // computed folder sizes.
    BrowserOrdering::Metadata metadata;
    metadata.folderSize = [](const URL&) { return std::optional<std::int64_t>(); };
    metadata.childFolderSizes = [](const URL&) { return std::unordered_map<std::string, std::int64_t>(); };
    BrowserOrdering ordering({key, true}, [] { return true; }, metadata);
    const FileNodes unsorted = nodes();
    for (auto _ : state) {
        // Each iteration must start from the unsorted order, or all but the first would sort a
        // list already in order. The copy that restores it is kept out of the time.
        state.PauseTiming();
        FileNodes work = unsorted;
        state.ResumeTiming();
        ordering.sort(work);
        benchmark::DoNotOptimize(work.data());
    }
    perEntry(state);
}

void BM_SortByName(benchmark::State& state) { sortBy(state, SortKey::name); }
void BM_SortBySize(benchmark::State& state) { sortBy(state, SortKey::size); }
void BM_SortByKind(benchmark::State& state) { sortBy(state, SortKey::kind); }

// A progressive read's merge of the whole folder (what a whole read does off the main thread).
void BM_MergeByName(benchmark::State& state)
{
    // The same key and direction as BM_SortByName, but merged into an empty list, so all the
    // entries are put in order at once.
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};
    for (auto _ : state) {
        auto sorted = BrowserOrdering::merged({}, entries(), byName);
        benchmark::DoNotOptimize(sorted.data());
    }
    perEntry(state);
}

void BM_FilterRank(benchmark::State& state)
{
    // The argument picks the typed text: 0 is "fi2", 1 is "pdf".
    const QString text = state.range(0) == 0 ? QString("fi2") : QString("pdf");
    for (auto _ : state) {
        auto ranked = BrowserListing::rank(text, entries(), {});
        benchmark::DoNotOptimize(ranked->data());
    }
    perEntry(state);
}

} // namespace

BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByKind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeByName)->Unit(benchmark::kMillisecond);
// Two runs, one for each text that BM_FilterRank knows.
BENCHMARK(BM_FilterRank)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksWithoutGoal(argc, argv);
}
