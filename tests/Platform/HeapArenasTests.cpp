#include "Platform/HeapArenas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

struct Region {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool writable = false;
};

// The mapping that holds `address`, from the process's memory map.
Region regionOf(std::uintptr_t address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        const auto dash = range.find('-');
        const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (address >= begin && address < end)
            return {begin, end, permissions.size() > 1 && permissions[1] == 'w'};
    }
    return {};
}

long residentPages()
{
    long size = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    std::fclose(statm);
    return resident;
}

} // namespace

// A thread's own heap that is in real use is made writable several times as far ahead in one go, so
// its growth makes no more calls that hold the memory map; the pages touched on the way are given
// back, not kept. A thread that allocated little is left alone.
TEST(HeapArenas, AHeapInUseIsWritableFarAheadWithoutKeepingItsPages)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only glibc's own heaps are widened";
#else
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const std::size_t kept : {std::size_t(0), std::size_t(3) << 20}) {
        Region before;
        Region after;
        long residentBefore = 0;
        long residentAfter = 0;
        std::thread([&] {
            std::vector<void*> blocks;
            for (std::size_t bytes = 0; bytes < kept; bytes += 1024)
                blocks.push_back(std::malloc(1024));
            void* probe = std::malloc(64);
            const auto at = reinterpret_cast<std::uintptr_t>(probe);
            before = regionOf(at);
            residentBefore = residentPages();
            vf::HeapArenas::widenForThisThread();
            // A second call finds the heap widened far enough and does nothing more.
            vf::HeapArenas::widenForThisThread();
            residentAfter = residentPages();
            after = regionOf(at);
            std::free(probe);
            for (void* block : blocks)
                std::free(block);
        }).join();
        ASSERT_TRUE(before.writable && after.writable) << kept;
        EXPECT_EQ(after.begin, before.begin) << kept;
        if (kept == 0)
            EXPECT_EQ(after.end, before.end);
        else
            EXPECT_GE(after.end - after.begin, 3 * kept) << kept;
        EXPECT_LT((residentAfter - residentBefore) * page, 8L << 20) << kept;
    }
#endif
}
