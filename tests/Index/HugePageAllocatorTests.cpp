#include "Index/HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace vf::test {
namespace {

// Columns grow from malloc'ed room through several mappings of their own; every element written
// stays readable, and the mappings given back never take a neighbour with them.
TEST(HugePageAllocatorTest, ColumnsKeepTheirContentsAsTheyGrowPastTheThreshold)
{
    constexpr std::int64_t count = 600'000;   // 4.8 MB of 8-byte elements
    HugeVector<std::int64_t> column;
    HugeVector<std::uint16_t> narrow;
    HugeString names;
    for (std::int64_t i = 0; i < count; ++i) {
        column.push_back(i * 7);
        narrow.push_back(static_cast<std::uint16_t>(i));
        names.append(std::to_string(i % 10));
    }
    EXPECT_GE(column.capacity() * sizeof(std::int64_t), HugePages::kThreshold);
    for (std::int64_t i = 0; i < count; ++i) {
        ASSERT_EQ(column[static_cast<std::size_t>(i)], i * 7) << i;
        ASSERT_EQ(narrow[static_cast<std::size_t>(i)], static_cast<std::uint16_t>(i)) << i;
        ASSERT_EQ(names[static_cast<std::size_t>(i)], static_cast<char>('0' + i % 10)) << i;
    }
    // A copy, a shrink back under the threshold and a release all give their memory back.
    HugeVector<std::int64_t> copy = column;
    EXPECT_EQ(copy, column);
    column.resize(10);
    column.shrink_to_fit();
    EXPECT_EQ(column.back(), 63);
    copy.clear();
    copy.shrink_to_fit();
    EXPECT_EQ(narrow[count - 1], static_cast<std::uint16_t>(count - 1));
}

bool isMapped(const void* memory, std::size_t bytes)
{
    return ::msync(const_cast<void*>(memory), bytes, MS_ASYNC) == 0 || errno != ENOMEM;
}

std::size_t residentPages(const char* memory, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (::mincore(const_cast<char*>(memory), bytes, resident.data()) != 0)
        return 0;
    std::size_t count = 0;
    for (unsigned char bit : resident)
        count += bit & 1;
    return count;
}

// Pages made present ahead of the writes keep what is in them; a mapping given back while a
// prefault holds it stays until the hold ends, so the prefault never lands on memory mapped
// again for something else.
TEST(HugePageAllocatorTest, PrefaultKeepsContentsAndItsMappingUntilDone)
{
    constexpr std::size_t bytes = 6 << 20;
    auto* memory = static_cast<char*>(HugePages::allocate(bytes));
    std::memset(memory, 0x5A, 1 << 20);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    {
        // Unaligned on purpose: the claim starts inside a written page.
        const HugePages::Prefault pages(memory + 1000, 3 << 20);
        pages.run();
        EXPECT_EQ(residentPages(memory + page, (3 << 20) - page), ((3 << 20) - page) / page);
        EXPECT_EQ(memory[999], 0x5A);
        EXPECT_EQ(memory[(1 << 20) - 1], 0x5A);
        EXPECT_EQ(memory[(2 << 20) + 5], 0);
        HugePages::deallocate(memory, bytes);
        EXPECT_TRUE(isMapped(memory, bytes));
        pages.run();
    }
    EXPECT_FALSE(isMapped(memory, bytes));

    // Memory not from a mapping of ours, or a range running past one, is left alone.
    std::vector<char> small(4096, 'x');
    HugePages::Prefault(small.data(), small.size()).run();
    EXPECT_EQ(small[100], 'x');
    auto* other = static_cast<char*>(HugePages::allocate(2 << 20));
    const HugePages::Prefault past(other + (1 << 20), 2 << 20);
    HugePages::deallocate(other, 2 << 20);
    EXPECT_FALSE(isMapped(other, 2 << 20));
}

// The kernel's flags of the mapping that holds the address, from /proc/self/smaps ("hg": marked
// for huge pages); empty when no mapping holds it.
std::string mappingFlags(const void* memory)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(memory);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    return {};
}

bool markedForHugePages(const void* memory)
{
    return mappingFlags(memory).find(" hg") != std::string::npos;
}

// Mappings made while a deferral lives on the thread are marked only as it ends, keeping what was
// written into them; one given back meanwhile is not touched, nor is another thread's.
TEST(HugePageAllocatorTest, AdviceDeferredUntilTheScopeEnds)
{
    constexpr std::size_t bytes = 4 << 20;
    auto* kept = static_cast<char*>(HugePages::allocate(bytes));
    ASSERT_FALSE(mappingFlags(kept).empty());
    if (!markedForHugePages(kept)) {
        HugePages::deallocate(kept, bytes);
        GTEST_SKIP() << "this kernel does not mark mappings for huge pages";
    }
    HugePages::deallocate(kept, bytes);
    char* given = nullptr;
    char* elsewhere = nullptr;
    {
        const HugePages::DeferredAdvice deferred;
        kept = static_cast<char*>(HugePages::allocate(bytes));
        std::memset(kept, 0x3C, bytes);
        given = static_cast<char*>(HugePages::allocate(bytes));
        std::thread([&] { elsewhere = static_cast<char*>(HugePages::allocate(bytes)); }).join();
        EXPECT_FALSE(markedForHugePages(kept));
        EXPECT_TRUE(markedForHugePages(elsewhere));
        HugePages::deallocate(given, bytes);
    }
    EXPECT_TRUE(markedForHugePages(kept));
    EXPECT_EQ(kept[0], 0x3C);
    EXPECT_EQ(kept[bytes - 1], 0x3C);
    EXPECT_FALSE(isMapped(given, bytes));
    HugePages::deallocate(kept, bytes);
    HugePages::deallocate(elsewhere, bytes);
}

// The free huge pages are counted from blocks of order 9 up, over every zone; lines that are not
// a zone's, and a count cut short, add nothing.
TEST(HugePageAllocatorTest, FreeHugeBlocksCountsOrderNineAndUp)
{
    struct Case {
        const char* text;
        std::size_t blocks;
    };
    const Case cases[] = {
        {"", 0},
        {"Node 0, zone   Normal   3225  13714  23765  12387   3253   1130    298     55      0      0      0\n", 0},
        {"Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
         "Node 0, zone    DMA32      3      4      2      2      3      4      1      1      2      0    752 \n"
         "Node 0, zone   Normal  24860  22494  10559   3806   2370    722    327    137     92     14     49 \n",
            1 + 3 * 2 + 752 * 2 + 14 + 49 * 2},
        {"Node 0, zone   Normal      1      1      1      1      1      1      1      1      1      5", 5},
        {"Node 0, zone   Normal      1      1      1      1      1      1      1      1      1      5      x      7\n", 5},
        {"Node 0, 1 2 3 4 5 6 7 8 9 10 11\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HugePages::freeHugeBlocks(c.text), c.blocks) << c.text;
}

} // namespace
} // namespace vf::test
