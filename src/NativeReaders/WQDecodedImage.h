#pragma once

#include "NativeReaders/NativeReadError.h"

#include <QByteArray>
#include <QImage>

#include <expected>
#include <optional>

namespace vf {

// A decoded picture: always 8-bit RGBA with premultiplied alpha.
class WQDecodedImage {
public:
    explicit WQDecodedImage(QImage image) : m_image(std::move(image)) {}

    const QImage& image() const noexcept { return m_image; }

    // JPEG (quality 85) or PNG bytes; fileTooLarge when they come out longer than maximumBytes
    // or the encoder fails, writeUnknown when no encoder exists.
    std::expected<QByteArray, NativeReadError> encodedAsJPEG(bool asJPEG, quint64 maximumBytes) const;

private:
    QImage m_image;
};

// The picture redrawn so that its longer side is at most `side` (never enlarged), as 8-bit RGBA
// with premultiplied alpha in its own RGB colour space or else sRGB. None for an empty picture.
std::optional<QImage> WQBoundedRedraw(const QImage& source, quint64 side);

} // namespace vf
