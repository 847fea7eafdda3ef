#include "Browser/OffMain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace vf {
namespace {

// Faulting a range in makes every page it reaches resident and no page past it, from a start and
// an end inside pages and across more than one piece, and leaves the bytes there as they were.
TEST(FaultInForWriting, MakesTheRangesPagesResidentAndKeepsTheirBytes)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 700;
    auto* base = static_cast<unsigned char*>(
        ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    const char pattern[] = "kept as it was";
    std::memcpy(base + 3 * page + 17, pattern, sizeof pattern);
    std::memcpy(base + 400 * page - 5, pattern, sizeof pattern);

    constexpr std::size_t kLastPage = 600;
    faultInForWriting(base + 3 * page + 100, (kLastPage - 3) * page - 50);

    std::vector<unsigned char> resident(kPages);
    ASSERT_EQ(::mincore(base, kPages * page, resident.data()), 0);
    for (std::size_t p = 3; p <= kLastPage; ++p)
        EXPECT_TRUE(resident[p] & 1) << "page " << p;
    for (std::size_t p = kLastPage + 1; p < kPages; ++p)
        EXPECT_FALSE(resident[p] & 1) << "page " << p;
    EXPECT_EQ(std::memcmp(base + 3 * page + 17, pattern, sizeof pattern), 0);
    EXPECT_EQ(std::memcmp(base + 400 * page - 5, pattern, sizeof pattern), 0);
    ::munmap(base, kPages * page);
}

} // namespace
} // namespace vf
