#pragma once

#include <cstdint>
#include <limits>
#include <mutex>

namespace vf {

// A byte count shared between threads: one writer adds finished files while any thread reads.
class Counter final {
public:
    std::int64_t value() const
    {
        const std::lock_guard lock(m_lock);
        return m_total;
    }
    // Clamps at the ends of the signed 64-bit range instead of overflowing.
    void add(std::int64_t amount)
    {
        const std::lock_guard lock(m_lock);
        m_total = saturatingAdd(m_total, amount);
    }
    void set(std::int64_t total)
    {
        const std::lock_guard lock(m_lock);
        m_total = total;
    }

    static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept
    {
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(a, b, &sum))
            return sum;
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }

private:
    mutable std::mutex m_lock;
    std::int64_t m_total = 0;
};

} // namespace vf
