#pragma once

#include <atomic>

namespace vf {

// Tells blocking work started by an awaiting task to stop. Set from any thread (often a
// cancellation handler) while the work polls it; it is never cleared.
class StopFlag {
public:
    void set() noexcept { m_flag.store(true, std::memory_order_release); }
    bool isSet() const noexcept { return m_flag.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_flag {false};
};

} // namespace vf
