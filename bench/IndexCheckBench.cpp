// The check a loaded snapshot passes before it is used, alone, on a store shaped like a scanned
// home (folders of 5 to 40 entries, one in twelve a folder, a few long folders), so that the
// load's own processor time can be compared between builds without the disk or the decryption;
// and the whole load of such a store's sealed snapshot, with the page faults it takes.
#include "BenchmarkMain.h"

#include "Index/IndexPersistence.h"
#include "Index/IndexStore.h"
#include "Storage/SecureStorageContext.h"

#include <filesystem>
#include <stdlib.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

namespace {

using vf::IndexStore;

// The store is a set of parallel columns in which an entry's id is its index, so each add must
// append to every column. Children form a list through firstChild and nextSibling, ended by -1.
// The fixed seed gives the same tree for the same entry count, which keeps runs comparable.
IndexStore::Storage makeStorage(std::int64_t entries)
{
    IndexStore::Storage s;
    std::mt19937_64 random(47);
    std::vector<std::int32_t> lastChild;
    const auto add = [&](std::int32_t parent, const std::string& name, bool folder) {
        const auto id = static_cast<std::int32_t>(s.parent.size());
        s.parent.push_back(parent);
        s.firstChild.push_back(-1);
        s.nextSibling.push_back(-1);
        // Must be read before the name is appended, while the size of names is still the offset
        // where this name will start.
        s.nameStart.push_back(static_cast<std::uint32_t>(s.names.size()));
        s.nameLength.push_back(static_cast<std::uint16_t>(name.size()));
        s.names.append(name);
        s.size.push_back(folder ? 0 : 100);
        s.allocated.push_back(folder ? 0 : 4096);
        s.fileCount.push_back(0);
        s.mtime.push_back(0);
        s.fileKey.push_back(static_cast<std::uint32_t>(id));
        s.flags.push_back(folder ? IndexStore::Flag::directory : 0);
        lastChild.push_back(-1);
        if (parent >= 0) {
            // lastChild saves walking the siblings for each addition. If folder 0 gets children 5
            // and then 9, firstChild[0] is 5, nextSibling[5] becomes 9 and lastChild[0] ends as 9.
            if (lastChild[parent] == -1)
                s.firstChild[parent] = id;
            else
                s.nextSibling[lastChild[parent]] = id;
            lastChild[parent] = id;
        }
        return id;
    };
    // The root has to be added first, since the roots entry and the folder list below both refer
    // to it as id 0.
    add(-1, "/tmp/tree", true);
    s.roots.push_back({0, "/tmp/tree", false});
    std::vector<std::int32_t> folders{0};
    // Folders are listed in the order they were found, as a scan appends them.
    for (std::size_t at = 0; static_cast<std::int64_t>(s.parent.size()) < entries; ++at) {
        // The list grows while it is walked. The modulo returns to the first folder when no
        // unvisited one is left, so the loop still reaches the wanted size.
        const std::int32_t folder = folders[at % folders.size()];
        // About one folder in 200 gets 2000 entries; the others get 5 + (0 to 35), so 5 to 40. The
        // inner loop also checks the total, so the store ends at exactly the requested size.
        const int count = random() % 200 == 0 ? 2000 : 5 + static_cast<int>(random() % 36);
        for (int i = 0; i < count && static_cast<std::int64_t>(s.parent.size()) < entries; ++i) {
            const bool isFolder = random() % 12 == 0;
            const std::string name = "item-" + std::to_string(s.parent.size()) + (isFolder ? "" : ".txt");
            const std::int32_t id = add(folder, name, isFolder);
            if (isFolder)
                folders.push_back(id);
        }
    }
    return s;
}

void checkStructure(benchmark::State& state)
{
    const IndexStore::Storage s = makeStorage(state.range(0));
    for (auto _ : state) {
        const bool valid = vf::IndexPersistence::validStructure(s);
        if (!valid)
            state.SkipWithError("the generated store failed its check");
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(checkStructure)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Counts minor and major faults since the process started, so only the difference between two
// calls says anything about a piece of code.
long pageFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void loadSnapshot(benchmark::State& state)
{
    std::string folder = "/tmp/vf-index-load-XXXXXX";
    // mkdtemp replaces the X characters in the string itself, so from here on folder holds the
    // real path.
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const vf::URL storeFolder = vf::URL::fileURL(folder + "/store", true);
    auto storage = std::make_shared<vf::SecureStorage::Context>(storeFolder,
        storeFolder.appendingPathComponent("Caches", true), vf::SecureStorage::Key{});
    const vf::URL file = storage->url(vf::IndexPersistence::cacheName);
    {
        // The block frees the generated store before the timed loads begin, leaving only the saved
        // snapshot to read from.
        IndexStore store;
        store.write([&](IndexStore::Storage& s) { s = makeStorage(state.range(0)); });
        vf::IndexPersistence::save(store, 1, {}, file, *storage);
    }
    long faults = 0;
    for (auto _ : state) {
        const long before = pageFaults();
        auto loaded = vf::IndexPersistence::load(file, *storage);
        // Taken right after the load, so faults from freeing the loaded result at the end of the
        // pass are not counted, though that time is.
        faults += pageFaults() - before;
        benchmark::DoNotOptimize(loaded);
    }
    // kAvgIterations divides the sum by the number of passes: 3000 faults over 10 loads shows as
    // 300.
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(loadSnapshot)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithoutGoal(argc, argv);
}
