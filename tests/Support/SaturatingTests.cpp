/*
 * Boundary tables for saturatingAdd and saturatingMultiply on 64-bit integers: a result that does
 * not fit stops at the nearer end of the range instead of wrapping. Each row is tried in both
 * operand orders.
 */
#include "Support/Saturating.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vf;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// These also prove that the functions work in constant expressions, where a signed overflow inside
// them would not compile.
static_assert(saturatingAdd(kMax, 1) == kMax);
static_assert(saturatingMultiply(kMax, -2) == kMin);

} // namespace

TEST(Saturating, Add)
{
    // Operands of opposite sign cannot overflow: kMax + kMin is exactly -1, because the negative
    // side reaches one further, and must not be clamped.
    const struct {
        std::int64_t a, b, sum;
    } cases[] = {
        {2, 3, 5},
        {kMax, 1, kMax},
        {kMax, kMax, kMax},
        {kMin, -1, kMin},
        {kMin, kMin, kMin},
        {kMax, kMin, -1},
        {kMin, kMax, -1},
        {kMax - 1, 1, kMax},
        {kMin + 1, -1, kMin},
        {kMax, -1, kMax - 1},
        {kMin, 1, kMin + 1},
        {0, kMin, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(saturatingAdd(c.b, c.a), c.sum) << c.b << " + " << c.a;
    }
}

TEST(Saturating, Multiply)
{
    // The sign of the exact product picks the end: kMin times 2 stops at kMin, kMin times -2 at
    // kMax.
    const struct {
        std::int64_t a, b, product;
    } cases[] = {
        {6, 7, 42},
        {-6, 7, -42},
        {kMax, -2, kMin},
        {kMax, 2, kMax},
        {kMin, -1, kMax},   // the one negation that does not fit
        {kMin, 1, kMin},
        {kMin, 2, kMin},
        {kMin, -2, kMax},
        {kMax, -1, -kMax},
        {kMax, 0, 0},
        {kMin, 0, 0},
        {std::int64_t(1) << 32, std::int64_t(1) << 31, kMax},   // 2^63 is one past the largest
        {std::int64_t(1) << 31, std::int64_t(1) << 31, std::int64_t(1) << 62},
        {-(std::int64_t(1) << 32), std::int64_t(1) << 31, kMin},   // exactly the smallest value
        {-(std::int64_t(1) << 32), std::int64_t(1) << 32, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturatingMultiply(c.a, c.b), c.product) << c.a << " * " << c.b;
        EXPECT_EQ(saturatingMultiply(c.b, c.a), c.product) << c.b << " * " << c.a;
    }
}
