#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include "NativeReaders/WQImageMetadata.h"

#include <QMimeType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <optional>

namespace vf {

class MediaContainer;

// Media facts of a file, as far as they are known: pixel size as displayed and playing time.
struct MediaInfo {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> duration;   // seconds

    // Sides at or above this many pixels are not believed.
    static constexpr double sideLimit = 1'000'000;

    // The picture's size as shown: the EXIF orientations 5 to 8 turn it a quarter, so its stored
    // width and height trade places. A side of 0 stays 0.
    static MediaInfo fromImageMetadata(const WQImageMetadata& metadata);

    // (width or 0) times (height or 0).
    double pixels() const noexcept { return double(width.value_or(0)) * double(height.value_or(0)); }

    // "width × height" when both are known and above 0.
    std::optional<QString> dimensions() const;

    // m:ss below an hour, else h:mm:ss, of the duration rounded to whole seconds.
    std::optional<QString> durationText() const;

    // The facts of a file for the lists. Never fails: what cannot be read, including everything
    // after a cancellation, is absent. Symbolic links and anything but regular files are not read.
    static QCoro::Task<MediaInfo> read(URL url, std::optional<QMimeType> contentType, CancelToken token = {});

    // Blocking: the size and duration of an opened container.
    static MediaInfo readAsset(const MediaContainer& asset, const CancelToken& token);

    // Blocking: whether the path opens, without following a final link, as a regular file.
    static bool isRegularFile(const URL& url);

    // The displayed size of a picture of the natural size under the transform {a, b, c, d}
    // (x' = a·x + c·y, y' = b·x + d·y): both sides when they are finite, not 0 and below the
    // limit, rounded half away from zero; else neither.
    struct Size {
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
    };
    static Size displayedSize(double width, double height, const std::array<double, 4>& transform);

    // Content types that are read as pictures, and as sound or film.
    static bool isImage(const QMimeType& type);
    static bool isAudiovisual(const QMimeType& type);

    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

} // namespace vf
