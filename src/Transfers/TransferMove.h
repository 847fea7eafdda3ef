#pragma once

#include "Platform/URL.h"

namespace vf {

// A completed move of a job, an item moved to the Trash to make room, or a step of a sync plan.
struct TransferMove {
    URL from{};
    URL to{};

    TransferMove reversed() const { return TransferMove{to, from}; }

    friend bool operator==(const TransferMove&, const TransferMove&) = default;
};

} // namespace vf
