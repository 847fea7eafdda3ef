#include "Support/MappedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace vf;

namespace {

struct Item {
    std::uint64_t a = 0;
    std::uint32_t b = 0;
};

void fill(MappedArray<Item>& array, std::size_t count)
{
    const std::size_t from = array.size();
    array.resize(from + count);
    for (std::size_t i = from; i < array.size(); ++i)
        array[i] = Item {i * 7 + 1, std::uint32_t(i)};
}

bool holdsFilled(const MappedArray<Item>& array, std::size_t count)
{
    if (array.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (array[i].a != i * 7 + 1 || array[i].b != std::uint32_t(i))
            return false;
    }
    return true;
}

// Pages of the array's first `bytes` the process holds in memory.
std::size_t residentPages(const void* data, std::size_t bytes)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    if (::mincore(const_cast<void*>(data), pages * page, resident.data()) != 0)
        return SIZE_MAX;
    std::size_t count = 0;
    for (const unsigned char r : resident)
        count += r & 1;
    return count;
}

// Caps its own address space, then grows an array and maps a fresh one past the cap: both must
// fail with bad_alloc and leave the items. Ends the process (run in a child).
[[noreturn]] void growUnderCappedAddressSpace()
{
    MappedArray<Item> items;
    fill(items, 100);
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    const rlimit capped {limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &capped) != 0)
        std::_Exit(2);
    bool growthFailed = false;
    try {
        items.reserve((std::size_t(1) << 30) / sizeof(Item));
    } catch (const std::bad_alloc&) {
        growthFailed = true;
    }
    bool mappingFailed = false;
    try {
        MappedArray<Item> fresh;
        fresh.reserve((std::size_t(1) << 30) / sizeof(Item));
    } catch (const std::bad_alloc&) {
        mappingFailed = true;
    }
    std::_Exit(growthFailed && mappingFailed && holdsFilled(items, 100) ? 0 : 1);
}

// With huge pages on for every mapping, one write backs 2 MiB: residency says nothing then.
bool hugePagesForAll()
{
    std::FILE* setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!setting)
        return false;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, setting) != nullptr;
    std::fclose(setting);
    return read && std::string_view(text).starts_with("[always]");
}

} // namespace

TEST(MappedArrayTests, growthKeepsItemsAndZeroesNewOnes)
{
    MappedArray<Item> array;
    EXPECT_EQ(array.data(), nullptr);
    std::size_t filled = 0;
    // From nothing through many growths, some of which the kernel must move elsewhere.
    std::vector<MappedArray<Item>> neighbours;
    for (const std::size_t count : {1u, 3u, 500u, 4096u, 100000u, 1u, 300000u}) {
        const std::size_t before = array.capacity();
        array.resize(filled + count);
        for (std::size_t i = filled; i < array.size(); ++i)
            ASSERT_EQ(array[i].a, 0u) << i;
        for (std::size_t i = filled; i < array.size(); ++i)
            array[i] = Item {i * 7 + 1, std::uint32_t(i)};
        filled += count;
        ASSERT_TRUE(holdsFilled(array, filled));
        EXPECT_GE(array.capacity(), filled);
        if (filled > before) {
            EXPECT_GE(array.capacity(), before * 2);
        }
        neighbours.emplace_back().resize(1);   // a mapping that may sit right after it
    }
    // Shrinking keeps the front; growing again zeroes what was dropped.
    array.resize(10);
    array.resize(20);
    EXPECT_EQ(array[15].a, 0u);
    array.resize(10);
    EXPECT_TRUE(holdsFilled(array, 10));
}

TEST(MappedArrayTests, roomPastTheItemsIsNeverWritten)
{
    if (hugePagesForAll())
        GTEST_SKIP() << "transparent huge pages are on for every mapping";
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    MappedArray<Item> array;
    fill(array, 10);
    array.reserve(1 << 20);   // 16 MiB of room
    ASSERT_GE(array.capacity(), std::size_t(1) << 20);
    EXPECT_EQ(residentPages(array.data(), array.capacity() * sizeof(Item)), 1u);
    // Filling half of it backs that half only.
    fill(array, array.capacity() / 2 - 10);
    const std::size_t half = array.size() * sizeof(Item);
    EXPECT_LE(residentPages(array.data(), array.capacity() * sizeof(Item)), half / page + 1);
    // Growing by doubling writes none of the new room either.
    const std::size_t size = array.size();
    array.reserve(array.capacity() + 1);
    EXPECT_TRUE(holdsFilled(array, size));
    EXPECT_LE(residentPages(array.data(), array.capacity() * sizeof(Item)), half / page + 1);
}

TEST(MappedArrayTests, movesHandOverTheMapping)
{
    MappedArray<Item> first;
    fill(first, 1000);
    const Item* data = first.data();
    MappedArray<Item> second(std::move(first));
    EXPECT_EQ(second.data(), data);
    EXPECT_TRUE(holdsFilled(second, 1000));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(first.capacity(), 0u);

    MappedArray<Item> third;
    fill(third, 5);
    third = std::move(second);   // its own mapping is let go
    EXPECT_EQ(third.data(), data);
    EXPECT_TRUE(holdsFilled(third, 1000));
    auto& same = third;
    third = std::move(same);
    EXPECT_TRUE(holdsFilled(third, 1000));

    // The emptied one is usable again.
    fill(first, 3);
    EXPECT_TRUE(holdsFilled(first, 3));
}

TEST(MappedArrayTests, failedGrowthThrowsAndKeepsTheItems)
{
    MappedArray<Item> array;
    fill(array, 100);
    EXPECT_THROW(array.reserve(SIZE_MAX / sizeof(Item)), std::bad_alloc);
    EXPECT_TRUE(holdsFilled(array, 100));

    // The kernel refusing the mapping: in a child of its own, with its address space capped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(growUnderCappedAddressSpace(), ::testing::ExitedWithCode(0), "");
}
