#include "Index/HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

} // namespace
} // namespace vf::test
