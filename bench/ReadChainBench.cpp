// The pane's read chain without a window, beside the bare loader, in one run: a progressive read
// by name (as a pane starts one) through DirectoryReadSession, its batches keyed, sorted and
// merged, handed to a receiver that only keeps them; and DirectoryLoader::stream counting the
// same folder. Rounds are interleaved (the order alternates); each figure is the median with
// min–max: wall time, the process's processor time (every thread), and when the chain's last
// hand-over before the outcome came. A chain ÷ loader near 1 puts a pane's gap in the hand-over
// to the window; well above it puts the gap in the chain.
//
//   ReadChainBench [rounds] [sizes...]      e.g. ReadChainBench 5 100000 1000000
//   READCHAIN_FOLDERS=/tmp/x ReadChainBench ... keeps the folders in /tmp/x and reuses them
//   READCHAIN_ONLY=chain|loader ReadChainBench ... one side only (for a profiler)
//   READCHAIN_ONLY=merge ReadChainBench ...  only the merge of batches read beforehand, in the
//                                            batch sizes of a read (its processor time alone,
//                                            the commits' own and the merge's page faults)
#include "Browser/DirectoryReadAccumulator.h"
#include "Browser/DirectoryReadSession.h"
#include "Browser/DirectoryReader.h"
#include "FolderOfFiles.h"
#include "PaneBenchParts.h"
#include "Model/DirectoryLoader.h"
#include "Platform/CpuPool.h"
#include "Platform/Spawn.h"
#include "Platform/ThrowAwayStores.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

namespace {

using namespace vf;
using namespace vf::bench;

std::string g_root;

std::string folderOf(std::size_t files)
{
    return g_root + "/files" + std::to_string(files);
}


double processCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// This thread's processor time: a commit runs on the calling thread alone, and unlike its wall
// time this leaves out the time others' work took the processor from it.
double threadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double pageFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    double lastProgressMs = 0;   // the chain's last hand-over before its outcome
    double handOvers = 0;
    double prepareMs = 0;        // the merge alone: its two steps, one after the other
    double commitMs = 0;
    double commitCpuMs = 0;      // the commits' processor time (this thread's)
    double mergeFaults = 0;      // page faults of the whole merge (every thread)
    double faults = 0;
};

void check(std::size_t listed, std::size_t files, const char* who)
{
    if (listed != files) {
        std::fprintf(stderr, "the %s listed %zu of %zu files\n", who, listed, files);
        std::exit(1);
    }
}

Figures loader(std::size_t files)
{
    Figures figures;
    const double cpu = processCpuMs();
    const double faults = pageFaults();
    QElapsedTimer clock;
    clock.start();
    const std::size_t listed = streamWholeFolder(URL::fileURL(folderOf(files), true), "ReadChainBench");
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMs = processCpuMs() - cpu;
    figures.faults = pageFaults() - faults;
    check(listed, files, "loader");
    return figures;
}

Figures chain(std::size_t files)
{
    DirectoryReadSession session {DirectoryReader(CopyProviders())};
    // What the pane would hold: the nodes stay until the read ends, and go after the clock stops.
    std::vector<ListingUpdate> kept;
    std::size_t listed = 0;
    bool done = false;
    bool failed = false;
    Figures figures;
    const double cpu = processCpuMs();
    const double faults = pageFaults();
    QElapsedTimer clock;
    clock.start();
    auto progress = [&](ListingUpdate batch, std::int64_t) {
        listed += batch.size();
        figures.lastProgressMs = double(clock.nsecsElapsed()) / 1e6;
        ++figures.handOvers;
        kept.push_back(std::move(batch));
    };
    auto receive = [&](DirectoryReadSession::Outcome outcome, std::int64_t) {
        if (outcome)
            listed += outcome->size();
        else
            failed = true;
        done = true;
    };
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};
    session.load(URL::fileURL(folderOf(files), true), false, noApplications(), false, byName, nullptr, true,
                 progress, receive);
    runUntil([&] { return done; });
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMs = processCpuMs() - cpu;
    figures.faults = pageFaults() - faults;
    if (failed) {
        std::fprintf(stderr, "the chain's read failed\n");
        std::exit(1);
    }
    check(listed, files, "chain");
    kept.clear();
    cpuPool().waitForDone();
    return figures;
}

// The folder read whole, cut into the batches a read hands over.
std::vector<DirectoryLoader::Batch> batchesOf(std::size_t files)
{
    std::optional<Listing> listing;
    auto read = [&listing, files]() -> QCoro::Task<void> {
        listing = co_await DirectoryLoader::load(URL::fileURL(folderOf(files), true), false, noApplications(), {});
    };
    spawn(read(), "ReadChainBench");
    runUntil([&] { return listing.has_value(); });
    std::vector<DirectoryLoader::Batch> batches;
    std::size_t size = DirectoryLoader::kFirstBatchSize;
    for (std::size_t at = 0; at < listing->entries.size();) {
        const std::size_t end = std::min(listing->entries.size(), at + size);
        DirectoryLoader::Batch batch {listing->folder, {}, end == listing->entries.size()};
        batch.entries.assign(std::make_move_iterator(listing->entries.begin() + std::ptrdiff_t(at)),
                             std::make_move_iterator(listing->entries.begin() + std::ptrdiff_t(end)));
        batches.push_back(std::move(batch));
        at = end;
        size = std::min(size * DirectoryLoader::kBatchGrowth, DirectoryLoader::kLargestBatchSize);
    }
    return batches;
}

// Each batch prepared and committed in turn on this thread (a prepare still shares its batch
// with pool threads).
Figures mergeOnly(std::size_t files)
{
    // Read once: a profile of this mode is then mostly the merge.
    static std::map<std::size_t, std::vector<DirectoryLoader::Batch>> read;
    if (!read.contains(files))
        read[files] = batchesOf(files);
    std::vector<DirectoryLoader::Batch> batches = read[files];
    Figures figures;
    std::vector<ListingUpdate> kept;
    const double cpu = processCpuMs();
    const double faults = pageFaults();
    QElapsedTimer clock;
    clock.start();
    {
        DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
        for (DirectoryLoader::Batch& batch : batches) {
            const double before = double(clock.nsecsElapsed()) / 1e6;
            DirectoryReadAccumulator::Prepared prepared = accumulator.prepare(std::move(batch), {});
            const double between = double(clock.nsecsElapsed()) / 1e6;
            const double commitCpu = threadCpuMs();
            kept.push_back(accumulator.commit(std::move(prepared), {}));
            figures.commitCpuMs += threadCpuMs() - commitCpu;
            figures.prepareMs += between - before;
            figures.commitMs += double(clock.nsecsElapsed()) / 1e6 - between;
        }
    }
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMs = processCpuMs() - cpu;
    figures.mergeFaults = pageFaults() - faults;
    figures.faults = figures.mergeFaults;
    kept.clear();
    cpuPool().waitForDone();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vf::ThrowAwayStores::allow();
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 5, 1);
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::size_t(std::atol(argv[i])));
    if (sizes.empty())
        sizes = {100'000, 1'000'000};

    const QByteArray kept = qgetenv("READCHAIN_FOLDERS");
    if (!kept.isEmpty()) {
        g_root = kept.toStdString();
        ::mkdir(g_root.c_str(), 0755);
    } else {
        g_root = makeRoot("vf-readchain");
    }
    if (g_root.empty())
        return 1;
    for (std::size_t files : sizes)
        makeFolderOfFiles(folderOf(files), files, !kept.isEmpty());
    // Every round reads a warm cache.
    for (std::size_t files : sizes)
        loader(files);

    const QByteArray only = qgetenv("READCHAIN_ONLY");
    std::map<std::size_t, std::vector<double>> loaderWall, loaderCpu, chainWall, chainCpu, lastProgress, handOvers,
        wallRatio, cpuRatio, prepareMs, commitMs, commitCpuMs, mergeFaults, loaderFaults, chainFaults;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t files : sizes) {
            Figures bare, merged;
            if (only == "merge") {
                merged = mergeOnly(files);
            } else if (only == "chain") {
                merged = chain(files);
            } else if (only == "loader") {
                bare = loader(files);
            } else if (round % 2 == 0) {
                bare = loader(files);
                merged = chain(files);
            } else {
                merged = chain(files);
                bare = loader(files);
            }
            loaderWall[files].push_back(bare.wallMs);
            loaderCpu[files].push_back(bare.cpuMs);
            chainWall[files].push_back(merged.wallMs);
            chainCpu[files].push_back(merged.cpuMs);
            lastProgress[files].push_back(merged.lastProgressMs);
            handOvers[files].push_back(merged.handOvers);
            prepareMs[files].push_back(merged.prepareMs);
            commitMs[files].push_back(merged.commitMs);
            commitCpuMs[files].push_back(merged.commitCpuMs);
            mergeFaults[files].push_back(merged.mergeFaults);
            loaderFaults[files].push_back(bare.faults);
            chainFaults[files].push_back(merged.faults);
            if (only.isEmpty()) {
                wallRatio[files].push_back(merged.wallMs / bare.wallMs);
                cpuRatio[files].push_back(merged.cpuMs / bare.cpuMs);
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("ReadChainBench: %d interleaved rounds, median [min – max]\n", rounds);
    for (std::size_t files : sizes) {
        std::printf("%zu files\n", files);
        print("bare loader: wall", loaderWall[files], "ms");
        print("bare loader: processor", loaderCpu[files], "ms");
        print("chain: wall", chainWall[files], "ms");
        print("bare loader: page faults", loaderFaults[files], "  ");
        print("chain: processor", chainCpu[files], "ms");
        print("chain: page faults", chainFaults[files], "  ");
        print("chain: last hand-over before the end", lastProgress[files], "ms");
        print("chain: hand-overs", handOvers[files], "  ");
        if (only == "merge") {
            print("merge: prepare steps", prepareMs[files], "ms");
            print("merge: commit steps", commitMs[files], "ms");
            print("merge: commit steps, processor", commitCpuMs[files], "ms");
            print("merge: page faults", mergeFaults[files], "  ");
        }
        if (only.isEmpty()) {
            print("chain / loader: wall", wallRatio[files], "x ");
            print("chain / loader: processor", cpuRatio[files], "x ");
            // The pane's goal is 1.3 over the loader; the chain is what it can spend below the window.
            goal("chain / loader wall ≤ 1.2", statOf(wallRatio[files]).median <= 1.2);
        }
    }
    removeRoot();
    return 0;
}
