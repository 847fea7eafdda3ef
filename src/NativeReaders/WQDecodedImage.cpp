/*
 * Prepares decoded pictures for preview and encodes them. WQBoundedRedraw brings a source image
 * down to a bounded size and to the one pixel format that WQDecodedImage is meant to hold;
 * encodedAsJPEG then turns the held image into JPEG or PNG bytes in memory.
 */
#include "NativeReaders/WQDecodedImage.h"

#include "NativeReaders/NativeRead.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace vf {

std::optional<QImage> WQBoundedRedraw(const QImage& source, quint64 side)
{
    const qint64 w = source.width();
    const qint64 h = source.height();
    if (source.isNull() || w <= 0 || h <= 0)
        return std::nullopt;
    // Capping the factor at 1 prevents enlarging: with side 1000, 4000 × 3000 gets 0.25 and
    // becomes 1000 × 750.
    const double factor = std::min(1.0, double(side) / double(std::max(w, h)));
    // At least 1, since a thin picture would otherwise lose a side: 10000 × 3 at factor 0.1 floors
    // to a height of 0.
    const int newWidth = int(std::max<qint64>(1, qint64(std::floor(factor * double(w)))));
    const int newHeight = int(std::max<qint64>(1, qint64(std::floor(factor * double(h)))));
    QImage drawn = (newWidth == w && newHeight == h)
        ? source
        : source.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Runs for an unscaled picture too, as callers rely on the format. A scaling that failed stays
    // null here and is caught by the next test.
    drawn = drawn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (drawn.isNull())
        return std::nullopt;
    // Qt's colour spaces are all RGB ones.
    if (!source.colorSpace().isValid())
        drawn.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return drawn;
}

std::expected<QByteArray, NativeReadError> WQDecodedImage::encodedAsJPEG(bool asJPEG, quint64 maximumBytes) const
{
    return NativeRead::guarded("preview image encoding", [&]() -> std::expected<QByteArray, NativeReadError> {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, asJPEG ? "jpeg" : "png");
        if (!writer.canWrite())
            return std::unexpected(NativeReadError::file(NativeReadError::writeUnknown));
        writer.setQuality(85);
        // The size is known only after the whole picture is encoded; exactly maximumBytes still
        // passes.
        if (!writer.write(m_image) || quint64(bytes.size()) > maximumBytes)
            return std::unexpected(NativeReadError::file(NativeReadError::fileTooLarge));
        return bytes;
    });
}

} // namespace vf
