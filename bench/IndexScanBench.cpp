// The index's full scan beside what a user could run instead, on one generated tree, warm cache:
// the scan into a store; the floor, a bare getdents64 + statx walk with the same threads; fdfind
// (fd-find) with the same threads; and find printing every size. Five interleaved rounds, medians.
// Processor time (all threads) per entry is printed beside, for the scan and the floor.
// Usage: IndexScanBench [entries (default 100000)] [folder to keep the tree in between runs]
#include "IndexTree.h"

#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "TestSupport/RunQuietly.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using vf::bench::floorWalk;
using vf::bench::median;
using vf::bench::ratio;
using vf::bench::Ratio;
using vf::bench::seconds;

struct StoreBytes {
    double used = 0;        // column bytes per entry
    double reserved = 0;    // the same with the columns' room to grow
    double names = 0;       // name bytes per entry
};

std::int64_t storeScan(const std::string& root, int threads, StoreBytes* bytes = nullptr)
{
    auto store = std::make_shared<vf::IndexStore>();
    std::int32_t id = -1;
    store->write([&](vf::IndexStore::Storage& s) {
        // As a rebuild does: room for what the volume suggests, bounded as for a first scan.
        s.reserve(vf::IndexStore::Storage::reserveCount(vf::IndexStore::estimatedEntries({root}), 0));
        id = s.addRoot(root, 0);
    });
    vf::IndexScanner scanner(store, {}, {});
    scanner.scan({{id, root}}, threads);
    return store->write([&](vf::IndexStore::Storage& s) {
        s.aggregate();
        if (bytes) {
            const auto n = static_cast<double>(std::max(s.count(), 1));
            const auto sum = [&s](auto size) {
                return size(s.parent) + size(s.firstChild) + size(s.nextSibling) + size(s.nameStart) + size(s.nameLength)
                    + size(s.size) + size(s.allocated) + size(s.fileCount) + size(s.mtime) + size(s.fileKey) + size(s.flags);
            };
            bytes->used = static_cast<double>(sum([](const auto& c) { return c.size() * sizeof(c[0]); })) / n;
            bytes->reserved = static_cast<double>(sum([](const auto& c) { return c.capacity() * sizeof(c[0]); })) / n;
            bytes->names = static_cast<double>(s.names.size()) / n;
        }
        return static_cast<std::int64_t>(s.count()) - 1;
    });
}

// The work's processor time in this process, every thread included.
double processorSeconds(const std::function<void()>& run)
{
    const auto now = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    const double start = now();
    run();
    return now() - start;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const char* base = std::getenv("TMPDIR");
    const bool kept = argc > 2;
    std::string root = kept ? std::string(argv[2]) : std::string(base && *base ? base : "/tmp") + "/vf-index-bench-XXXXXX";
    if (kept ? (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) : !::mkdtemp(root.data()))
        return 1;
    // A kept tree is made once: its first run leaves a mark beside it.
    const std::string made = root + ".made-" + std::to_string(wanted);
    std::int64_t entries = wanted;
    if (!kept || ::access(made.c_str(), F_OK) != 0) {
        entries = vf::bench::makeTree(root, wanted);
        if (kept)
            ::close(::open(made.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    const int threads = vf::IndexScanner::performanceCores();
    const bool haveFd = vf::test::runQuietly({"fdfind", "--version"});
    const std::string jobs = std::to_string(threads);
    const auto fd = [&] { vf::test::runQuietly({"fdfind", "-u", "-j", jobs, ".", root}); };
    const auto find = [&] { vf::test::runQuietly({"find", root, "-printf", "%s\\n"}); };

    // Warm the cache, and check that both walks see the whole tree.
    const std::int64_t floorSeen = floorWalk(root, threads);
    const std::int64_t storeSeen = storeScan(root, threads);
    if (haveFd)
        fd();
    find();

    std::vector<double> scan, floor, fdTimes, findTimes, scanProcessor, floorProcessor;
    for (int round = 0; round < 5; ++round) {
        scanProcessor.push_back(processorSeconds([&] { scan.push_back(seconds([&] { storeScan(root, threads); })); }));
        floorProcessor.push_back(processorSeconds([&] { floor.push_back(seconds([&] { floorWalk(root, threads); })); }));
        if (haveFd)
            fdTimes.push_back(seconds(fd));
        findTimes.push_back(seconds(find));
    }
    StoreBytes bytes;
    storeScan(root, threads, &bytes);

    std::printf("tree: %lld entries (scan saw %lld, floor saw %lld), %d threads, warm cache, 5 rounds\n",
                static_cast<long long>(entries), static_cast<long long>(storeSeen), static_cast<long long>(floorSeen), threads);
    std::printf("median: scan %.3f s, floor %.3f s, fdfind %s, find %.3f s\n", median(scan), median(floor),
                haveFd ? (std::to_string(median(fdTimes)).substr(0, 5) + " s").c_str() : "not installed", median(findTimes));
    const Ratio toFloor = ratio(scan, floor);
    const Ratio toFind = ratio(scan, findTimes);
    std::printf("scan / floor: %.2fx (%.2f-%.2f)\n", toFloor.median, toFloor.low, toFloor.high);
    const Ratio processor = ratio(scanProcessor, floorProcessor);
    const double perEntry = 1e6 / static_cast<double>(std::max<std::int64_t>(floorSeen, 1));
    std::printf("processor time per entry: scan %.2f us, floor %.2f us; scan / floor %.2fx (%.2f-%.2f)\n",
                median(scanProcessor) * perEntry, median(floorProcessor) * perEntry, processor.median, processor.low,
                processor.high);
    std::printf("scan / find -printf: %.2fx (%.2f-%.2f)\n", toFind.median, toFind.low, toFind.high);
    bool fasterThanFd = false;
    if (haveFd) {
        const Ratio toFd = ratio(scan, fdTimes);
        fasterThanFd = toFd.median < 1.0;
        std::printf("scan / fdfind -u -j %d: %.2fx (%.2f-%.2f)\n", threads, toFd.median, toFd.low, toFd.high);
    }
    std::printf("store: %.1f bytes per entry in columns (%.1f with their room to grow) + %.1f bytes of names\n",
                bytes.used, bytes.reserved, bytes.names);
    std::printf("goal: scan <= 1.2x the floor: %s\n", toFloor.median <= 1.2 ? "met" : "not met");
    std::printf("goal: scan faster than fdfind: %s\n", haveFd ? (fasterThanFd ? "met" : "not met") : "not judged (fd-find not installed)");
    std::printf("goal: <= 64 bytes per entry plus the name: %s\n", bytes.used <= 64 ? "met" : "not met");
    std::fflush(stdout);
    if (!kept)
        std::filesystem::remove_all(root);
    return 0;
}
