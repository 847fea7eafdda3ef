/*
 * Keeps a process-wide permission, which is atomic, and a center callback, which is a plain object
 * and must be set before other threads read it.
 */
#include "Platform/ThrowAwayStores.h"

#include <atomic>

namespace vf::ThrowAwayStores {

namespace {
std::atomic<bool> permitted{false};
Center chosen;
}

void allow(bool allowed) noexcept
{
    permitted.store(allowed);
}

bool allowed() noexcept
{
    return permitted.load();
}

void postOn(Center center)
{
    chosen = std::move(center);
}

const Center& center() noexcept
{
    return chosen;
}

} // namespace vf::ThrowAwayStores
