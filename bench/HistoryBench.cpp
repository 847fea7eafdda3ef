// The operation history at its limit of 500 entries: what a save costs the main thread (taking
// the snapshot and handing it over) beside a deep copy of the entries, which a snapshot of shared
// entries avoids, and beside what the writes queue then does with it (encoding and sealing the
// whole history into the file).
#include "History/HistoryCoding.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "Storage/SecureStorageContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace vf;

// Each entry is of kind create and holds one move, four created paths and a key for each of them.
// The paths repeat over 17 folders, so entry 20 falls in project-3 beside entry 3.
std::vector<HistoryEntry> fullHistory()
{
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 500; ++i) {
        const std::string folder = "/home/user/Projects/project-" + std::to_string(i % 17) + "/";
        std::vector<std::string> created;
        HistoryKeys keys;
        for (int k = 0; k < 4; ++k) {
            created.push_back(folder + "copy of document " + std::to_string(i) + "-" + std::to_string(k) + ".txt");
            // The number i * 4 + k gives each created path a value of its own, since k stays below
            // 4: entry 2 with k = 3 gets 100011 and entry 3 starts at 100012. The path must
            // already be in the list, because back() is used as its name here.
            keys.emplace(created.back(), "1f0c2a4e-77aa-4c1b-9e1d-0a1b2c3d4e5f/" + std::to_string(100000 + i * 4 + k)
                                             + "/1765000000.123456789");
        }
        entries.emplace_back(QStringLiteral("Copy"), HistoryEntry::Kind::create,
                             std::vector<HistoryMove>{HistoryMove(folder + "a", folder + "b")}, std::move(created),
                             std::vector<HistoryMove>{}, std::vector<std::string>{}, HistoryKeys{}, keys);
    }
    return entries;
}

// Runs on the values of the repetitions, seven for the benchmarks here, and dereferences the
// iterator directly, so the list must not be empty.
double least(const std::vector<double>& values)
{
    return *std::ranges::min_element(values);
}

double most(const std::vector<double>& values)
{
    return *std::ranges::max_element(values);
}

std::shared_ptr<SecureStorage::Context> storage()
{
    return SecureStorage::Context::shared();
}

void SaveOnTheMainThread(benchmark::State& state)
{
    const auto context = storage();
    // The full history has to be in the file before the log below is constructed, or there would
    // be no 500 entries for it to load.
    context->write(HistoryCoding::encode(fullHistory()), context->url(OperationLog::kFileName));
    OperationLog log(context, CopyProviders(), NotificationCenter::shared());
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop until the log reports itself loaded, for at most 10 s, which keeps the
    // loading out of the timed passes.
    while (!log.isLoaded() && clock.elapsed() < 10000)
        QCoreApplication::processEvents();
    const QUuid id = log.entries().back()->id;
    bool undone = false;
    for (auto _ : state) {
        // Flipping first makes the passes ask for true, false, true and so on, so a call never
        // asks for the state that the call before it set.
        undone = !undone;
        log.setUndone(id, undone);   // one save: snapshot, hand-over, notification
    }
    // Stands after the loop so that waiting for the queued writes is not part of the measured
    // time.
    OperationLog::waitForWrites();
    state.counters["entries"] = static_cast<double>(log.entries().size());
}
BENCHMARK(SaveOnTheMainThread)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", least)->ComputeStatistics("max", most);

// A snapshot by copying every entry, for comparison.
void CopyTheEntries(benchmark::State& state)
{
    const auto entries = fullHistory();
    for (auto _ : state) {
        // The copy lives inside the loop body, so each pass pays for freeing it as well as for
        // making it.
        std::vector<HistoryEntry> copy = entries;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyTheEntries)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", least)->ComputeStatistics("max", most);

void WriteOnTheWritesQueue(benchmark::State& state)
{
    const auto context = storage();
    const auto entries = fullHistory();
    // A file name of its own keeps these writes apart from the history file that the log benchmark
    // loads.
    const URL file = context->url("bench-history.sealed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = HistoryCoding::encode(entries);
        context->write(encoded, file);
        // Counts the encoded bytes as handed to write(), so the counter gives the size before
        // sealing.
        bytes = static_cast<std::size_t>(encoded.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WriteOnTheWritesQueue)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", least)->ComputeStatistics("max", most);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Has to come before the benchmarks run, since they open the shared storage context.
    vf::ThrowAwayStores::allow();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goal: none stated\n");
    return 0;
}
