#include "Platform/ThrowAwayStores.h"

#include <atomic>

namespace vf::ThrowAwayStores {

namespace {
std::atomic<bool> permitted{false};
}

void allow(bool allowed) noexcept
{
    permitted.store(allowed);
}

bool allowed() noexcept
{
    return permitted.load();
}

} // namespace vf::ThrowAwayStores
