#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vf {

// The space of a folder's volume, for the status line.
struct VolumeSpace {
    std::int64_t free = 0;   // never negative
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> availableIncludingReclaimable;

    friend bool operator==(const VolumeSpace&, const VolumeSpace&) = default;

    // None without an available capacity; a negative one counts as 0.
    static std::optional<VolumeSpace> from(std::optional<std::int64_t> available, std::optional<std::int64_t> total,
                                           std::optional<std::int64_t> availableIncludingReclaimable);
    // Reads the folder's volume on a thread of its own; none when it cannot be read.
    static QCoro::Task<std::optional<VolumeSpace>> read(URL folder);
};

} // namespace vf
