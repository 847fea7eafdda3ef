// The index's full scan beside what a user could run instead, on one generated tree, warm cache:
// the scan into a store; the floor, a bare getdents64 + statx walk with the same threads; fdfind
// (fd-find) with the same threads; and find printing every size. Five interleaved rounds, medians.
// Usage: IndexScanBench [entries (default 100000)]
#include "IndexTree.h"

#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"
#include "TestSupport/RunQuietly.h"

#include <algorithm>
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

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/vf-index-bench-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    const std::int64_t entries = vf::bench::makeTree(root, wanted);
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

    std::vector<double> scan, floor, fdTimes, findTimes;
    for (int round = 0; round < 5; ++round) {
        scan.push_back(seconds([&] { storeScan(root, threads); }));
        floor.push_back(seconds([&] { floorWalk(root, threads); }));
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
    std::filesystem::remove_all(root);
    return 0;
}
