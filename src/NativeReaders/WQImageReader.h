#pragma once

#include "NativeReaders/NativeReadError.h"
#include "NativeReaders/WQDecodedImage.h"
#include "NativeReaders/WQImageMetadata.h"
#include "Platform/URL.h"

#include <QByteArray>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace vf {

// A picture opened within limits on its encoded size, frames and pixels, for its metadata and
// thumbnails. It stops for good at its first failed thumbnail and then answers every call with
// that failure. One caller at a time.
class WQImageReader {
public:
    // fileTooLarge when the data is longer than byteLimit or a limit is 0, before anything is
    // decoded; fileCorrupt when it is no picture, has 0 or more than frameLimit frames, or more
    // than pixelLimit pixels.
    static std::expected<std::unique_ptr<WQImageReader>, NativeReadError>
    openData(const QByteArray& data, quint64 byteLimit, quint64 pixelLimit, quint64 frameLimit);

    // What a file's metadata may take in through the decoder: headers are far smaller, and a
    // decoder that scans for the next marker through holes stops here. EXIF blocks are reached
    // by their offsets and do not count.
    static constexpr std::int64_t headerAllowance = 4 * 1024 * 1024;

    // The metadata of a picture in memory, or of a file read through its own descriptor (never
    // following a final symbolic link); nothing is decoded.
    static std::expected<WQImageMetadata, NativeReadError> metadataFromData(const QByteArray& data);
    static std::expected<WQImageMetadata, NativeReadError> metadataAtURL(const URL& url);

    // The first frame, turned by its orientation, at most `side` pixels (clamped to 1…4096) on
    // its longer side.
    std::expected<WQDecodedImage, NativeReadError> thumbnailWithMaximumSide(quint64 side);

    const WQImageMetadata& metadata() const noexcept { return m_metadata; }
    const std::optional<NativeReadError>& failure() const noexcept { return m_failure; }

private:
    WQImageReader(QByteArray data, QByteArray format, WQImageMetadata metadata);
    NativeReadError stopWithError(NativeReadError error);

    QByteArray m_data;
    QByteArray m_format;
    WQImageMetadata m_metadata;
    std::optional<NativeReadError> m_failure;
};

} // namespace vf
