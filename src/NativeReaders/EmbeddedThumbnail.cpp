/*
 * Finds the small JPEG inside a photo's EXIF block and decodes it in place of the photo. The work
 * goes from cheap to costly: locate the block, copy its bytes, count the scans, compare the two
 * headers' sizes, and only then decode and turn the picture. Positions given to the EXIF reader
 * count from where the device stood on entry, and a failed check ends with no picture.
 */
#include "NativeReaders/EmbeddedThumbnail.h"

#include "NativeReaders/ExifReader.h"
#include "NativeReaders/JpegScans.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace vf::EmbeddedThumbnail {

namespace {

// The picture fits in one 64 KiB segment; a header that claims more is damage.
constexpr int sideLimit = 4096;

// The same shape but for rounding to whole pixels: one pixel of the smaller picture, 1 % besides.
bool sameShape(QSize small, QSize photo)
{
    // A 160x120 picture gives 1 against a 4000x3000 photo and passes; against 6000x4000 it gives
    // 0.889, outside the 0.018 allowed. Both sizes must be non-empty, which the caller tests
    // first.
    const double ratio = double(small.width()) * photo.height() / (double(small.height()) * photo.width());
    return std::abs(ratio - 1) <= 1.0 / std::min(small.width(), small.height()) + 0.01;
}

std::optional<QImage> readFrom(QIODevice& device, qint64 start, int pixels)
{
    const quint64 size = quint64(device.size() - start);
    const ExifReader::ReadAt readAt = [&](std::uint64_t position, char* into, std::size_t count) {
        // Subtracting from size, not adding to position, keeps the test from wrapping on huge
        // values.
        return position <= size && count <= size - position && device.seek(start + qint64(position))
            && device.read(into, qint64(count)) == qint64(count);
    };
    const std::optional<ExifReader::Thumbnail> found = ExifReader::thumbnail(readAt, size);
    if (!found)
        return std::nullopt;
    QByteArray bytes(qsizetype(found->length), Qt::Uninitialized);
    if (!readAt(found->position, bytes.data(), std::size_t(bytes.size()))
        || JpegScans::count(bytes, JpegScans::scanLimit) > JpegScans::scanLimit)
        return std::nullopt;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The photo's orientation applies, not one the small picture might carry.
    QImageReader small(&buffer, "jpeg");
    small.setAutoTransform(false);
    const QSize smallSize = small.size();
    if (smallSize.isEmpty() || std::max(smallSize.width(), smallSize.height()) < pixels
        || smallSize.width() > sideLimit || smallSize.height() > sideLimit)
        return std::nullopt;
    if (!device.seek(start))
        return std::nullopt;
    // This moves the device, while `small` reads from its own buffer and can still decode
    // afterwards.
    const QSize photoSize = QImageReader(&device, "jpeg").size();
    if (photoSize.isEmpty() || smallSize.width() > photoSize.width() || smallSize.height() > photoSize.height()
        || !sameShape(smallSize, photoSize))
        return std::nullopt;
    const QImage image = small.read();
    if (image.isNull() || image.size() != smallSize)
        return std::nullopt;
    return ExifReader::oriented(image, found->orientation);
}

} // namespace

std::optional<QImage> read(QIODevice& device, int pixels)
{
    if (device.isSequential() || !device.isReadable() || pixels < 1)
        return std::nullopt;
    const qint64 start = device.pos();
    std::optional<QImage> picture = readFrom(device, start, pixels);
    // Needed after success and failure alike, since readFrom leaves the device wherever its last
    // read ended.
    device.seek(start);
    return picture;
}

} // namespace vf::EmbeddedThumbnail
