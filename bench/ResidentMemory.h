#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace vf::bench {

// The process's resident size now (VmRSS), in KiB; 0 when /proc does not say.
inline std::int64_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

} // namespace vf::bench
