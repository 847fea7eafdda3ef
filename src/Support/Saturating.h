#pragma once

#include <cstdint>
#include <limits>

namespace vf {

// 64-bit arithmetic that sticks at the limits instead of wrapping, so that size totals of huge
// or hostile trees never turn negative.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Overflow needs both operands of one sign.
    return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
}

} // namespace vf
