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

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Region {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool writable = false;
};

// The mapping that holds `address`, from the process's memory map.
// (Both helpers go unused in sanitizer builds, whose heaps are not widened.)
[[maybe_unused]] Region regionOf(std::uintptr_t address)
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

[[maybe_unused]] long residentPages()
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
// back, not kept. A thread that allocated little is left alone. In a process of its own: a new
// thread takes over the heap of one that ended, and the suite's earlier threads may have filled it.
TEST(HeapArenas, AHeapInUseIsWritableFarAheadWithoutKeepingItsPages)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Asked here, not only in the child: the child's skip line, quoted in a failure, read as a skip.
    GTEST_SKIP() << "only glibc's own heaps are widened";
#endif
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const std::string command = "'" + std::string(self, std::size_t(length))
        + "' --gtest_also_run_disabled_tests --gtest_filter=HeapArenas.DISABLED_InAFreshProcess 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, got);
    const int status = ::pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(HeapArenas, DISABLED_InAFreshProcess)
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
