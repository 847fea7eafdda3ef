#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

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

// A byte count or similar from a double: NaN gives none, values at or beyond ±9.2e18 stick at
// the limits, anything else is truncated toward zero.
inline std::optional<std::int64_t> saturatingInt64(double value) noexcept
{
    if (std::isnan(value))
        return std::nullopt;
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// A count of calendar units typed by a user: truncated, within ±1,000,000, 0 when not finite.
inline int boundedCount(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1'000'000.0, 1'000'000.0));
}

} // namespace vf
