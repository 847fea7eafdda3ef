#pragma once

#include "NativeReaders/WQImageMetadata.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vf {

// Media facts of a file, as far as they are known: pixel size and playing time.
struct MediaInfo {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> duration;   // seconds

    // The picture's size as shown: the EXIF orientations 5 to 8 turn it a quarter, so its stored
    // width and height trade places. A side of 0 stays 0.
    static MediaInfo fromImageMetadata(const WQImageMetadata& metadata)
    {
        const bool turned = metadata.orientation >= 5 && metadata.orientation <= 8;
        const std::int64_t w = turned ? metadata.height : metadata.width;
        const std::int64_t h = turned ? metadata.width : metadata.height;
        return MediaInfo {int(std::min<std::int64_t>(w, INT_MAX)), int(std::min<std::int64_t>(h, INT_MAX)), std::nullopt};
    }

    // (width or 0) times (height or 0).
    double pixels() const noexcept { return double(width.value_or(0)) * double(height.value_or(0)); }

    // "width × height" when both are known and above 0.
    std::optional<QString> dimensions() const
    {
        if (!width || !height || *width <= 0 || *height <= 0)
            return std::nullopt;
        return QStringLiteral("%1 × %2").arg(*width).arg(*height);
    }

    // m:ss below an hour, else h:mm:ss, of the duration rounded to whole seconds.
    std::optional<QString> durationText() const
    {
        if (!duration || !std::isfinite(*duration) || *duration < 0 || *duration >= 4611686018427387904.0)
            return std::nullopt;
        const auto s = static_cast<long long>(std::round(*duration));
        if (s < 3600)
            return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }

    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

} // namespace vf
