#include "Platform/PageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vf {
namespace {

// Several held at once, so that one that lands on a boundary by chance proves nothing.
TEST(PageBuffer, EveryBufferStartsOnAPageAndHoldsItsWholeSize)
{
    std::vector<PageBuffer> held;
    for (const std::size_t size : {std::size_t(1), std::size_t(16), std::size_t(4096), std::size_t(64) << 10,
                                   std::size_t(128) << 10, std::size_t(1) << 20, (std::size_t(1) << 20) + 16}) {
        for (int copy = 0; copy < 3; ++copy) {
            PageBuffer& buffer = held.emplace_back(size);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % PageBuffer::kAlignment, 0u) << size;
            ASSERT_EQ(buffer.span().size(), size);
            std::ranges::fill(buffer.span(), std::byte {0xAB});
            EXPECT_EQ(buffer.span().back(), std::byte {0xAB}) << size;
        }
    }
}

} // namespace
} // namespace vf
