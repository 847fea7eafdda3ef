#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// What is known about a picture without decoding its pixels. Sizes are as stored, before the
// orientation is applied; `orientation` is the EXIF orientation 1 to 8, or 0 when there is none.
struct WQImageMetadata {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t orientation = 0;
    // The MIME type of the picture's format, such as "image/jpeg".
    std::optional<QString> typeIdentifier;
    // EXIF text as stored ("2024:02:29 10:00:00", "+09:00").
    std::optional<QString> captureDate;
    std::optional<QString> captureOffset;
    std::optional<QString> cameraModel;
    std::optional<QString> cameraMake;
    std::optional<QString> lensModel;
    // Seconds, f-number, ISO speed, millimetres; each present only when above 0.
    std::optional<double> exposureTime;
    std::optional<double> aperture;
    std::optional<double> iso;
    std::optional<double> focalLength;
    std::optional<double> focalLength35mm;
    // Degrees, north and east positive.
    std::optional<double> latitude;
    std::optional<double> longitude;

    friend bool operator==(const WQImageMetadata&, const WQImageMetadata&) = default;
};

} // namespace vf
