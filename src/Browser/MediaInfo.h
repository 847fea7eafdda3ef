#pragma once

#include <optional>

namespace vf {

// Media facts of a file, as far as they are known: pixel size and playing time.
struct MediaInfo {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> duration;   // seconds

    // (width or 0) times (height or 0).
    double pixels() const noexcept { return double(width.value_or(0)) * double(height.value_or(0)); }

    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

} // namespace vf
