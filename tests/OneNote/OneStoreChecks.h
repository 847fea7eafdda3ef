#pragma once

// What the object-layer tests share: the failure of a call, and the peak resident size of a run.

#include "OneNote/OneStore.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace vf::test {

// The case a call failed with; none when it gave a value.
template<typename Work>
std::optional<OneStoreError::Case> failureOf(Work&& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const OneStoreError& error) {
        return error.value;
    }
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
inline void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the last reset (VmHWM), or the resident size now (VmRSS), in MiB.
inline std::int64_t residentMiB(const char* which = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == which) {
            std::int64_t kib = 0;
            status >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

// How far the resident size rose above what it was when the peak was last reset: the reader's
// own memory, without what the writer left behind (or a sanitizer keeps in quarantine).
class ResidentRise {
public:
    ResidentRise() : m_start((resetPeakResident(), residentMiB())) {}
    std::int64_t mebibytes() const { return residentMiB("VmHWM:") - m_start; }

private:
    std::int64_t m_start;
};

} // namespace vf::test
