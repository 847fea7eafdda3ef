/*
 * Opens encoded pictures, reads their metadata and makes size-limited thumbnails from them. Both
 * metadata calls and openData go through readMetadata, where Qt names the format and size from the
 * device and ExifReader then adds to the same metadata through a positioned read callback.
 * openData also checks frame and pixel limits, then keeps the encoded bytes, the format and the
 * metadata. Each thumbnail decodes those kept bytes afresh, so the pixel size checked at opening
 * is what its scaling relies on. The first failed thumbnail is stored and the bytes are dropped,
 * after which further thumbnail calls return that failure.
 */
#include "NativeReaders/WQImageReader.h"

#include "NativeReaders/ExifReader.h"
#include "NativeReaders/NativeRead.h"
#include "NativeReaders/ScaledRead.h"
#include "NativeReaders/WQImageFile.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace vf {

namespace {

constexpr quint64 kLargestThumbnail = 4096;

// A format that is not in the table becomes "image/" plus its own name, so "avif" gives
// "image/avif". The table is needed where the two differ, as with "jpg" or "ico".
QString mimeTypeOfFormat(const QByteArray& format)
{
    static const std::pair<const char*, const char*> known[] = {
        {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"tiff", "image/tiff"}, {"tif", "image/tiff"}, {"bmp", "image/bmp"},
        {"ico", "image/vnd.microsoft.icon"}, {"cur", "image/x-win-bitmap"}, {"icns", "image/x-icns"},
        {"tga", "image/x-tga"}, {"wbmp", "image/vnd.wap.wbmp"}, {"pbm", "image/x-portable-bitmap"},
        {"pgm", "image/x-portable-graymap"}, {"ppm", "image/x-portable-pixmap"}, {"xbm", "image/x-xbitmap"},
        {"xpm", "image/x-xpixmap"}, {"mng", "video/x-mng"},
    };
    for (const auto& [name, type] : known) {
        if (format == name)
            return QString::fromLatin1(type);
    }
    return QStringLiteral("image/") + QString::fromLatin1(format);
}

// Vector and page formats have no pixel size of their own.
bool isRasterFormat(const QByteArray& format)
{
    // Qt reports an empty format when no handler recognises the content, so this also turns away
    // bytes that are no picture.
    return !format.isEmpty() && format != "svg" && format != "svgz" && format != "pdf";
}

// Qt gives -1 for a size it cannot tell. It becomes 0 here, which openData refuses but the
// metadata calls pass on.
std::int64_t dimension(int value)
{
    return value > 0 ? value : 0;
}

// The canvas size in a WebP file's first chunk header. Qt's WebP reader takes in the whole file to
// learn it, which a file of holes after a header would make a read of gigabytes.
std::optional<QSize> webpSize(const ExifReader::ReadAt& readAt, quint64 size)
{
    // 12 bytes of RIFF header, 8 of chunk header and the first 10 of the chunk's content. That
    // covers the three layouts below, whose furthest read is byte 29.
    std::array<unsigned char, 30> h {};
    if (size < h.size() || !readAt(0, reinterpret_cast<char*>(h.data()), h.size()))
        return std::nullopt;
    if (std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(h.data() + 8, "WEBP", 4) != 0)
        return std::nullopt;
    const auto le16 = [&h](std::size_t at) { return int(h[at]) | int(h[at + 1]) << 8; };
    const auto le24 = [&h](std::size_t at) { return int(h[at]) | int(h[at + 1]) << 8 | int(h[at + 2]) << 16; };
    const unsigned char* chunk = h.data() + 12;
    // The extended header stores each side less one in 24 bits: the bytes 7F 07 00 are 0x77F, or
    // 1919, for a width of 1920.
    if (std::memcmp(chunk, "VP8X", 4) == 0)
        return QSize(le24(24) + 1, le24(27) + 1);
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // The start code of a lossy key frame; without it the next four bytes are not a size.
        if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A)
            return std::nullopt;
        // The top two bits of each field are a scaling hint, so only the lower 14 belong to the
        // size.
        return QSize(le16(26) & 0x3FFF, le16(28) & 0x3FFF);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (h[20] != 0x2F)
            return std::nullopt;
        // Assembled unsigned, so that the top byte cannot shift into a sign bit. The lowest 14
        // bits are the width less one and the next 14 the height less one.
        const std::uint32_t bits = std::uint32_t(h[21]) | std::uint32_t(h[22]) << 8 | std::uint32_t(h[23]) << 16
                                   | std::uint32_t(h[24]) << 24;
        return QSize(int(bits & 0x3FFF) + 1, int(bits >> 14 & 0x3FFF) + 1);
    }
    return std::nullopt;
}

// A frame count of 0 means that it was not asked for, or that an animated format did not tell it.
struct Read {
    WQImageMetadata metadata;
    QByteArray format;
    quint64 frames = 0;
};

// The metadata of the picture on the device, its format and its frame count; none when Qt
// cannot read it as a raster picture.
std::optional<Read> readMetadata(QIODevice& device, const ExifReader::ReadAt& readAt, quint64 size, bool countFrames)
{
    QImageReader reader(&device);
    // The bytes decide the format, not a name or a suffix.
    reader.setDecideFormatFromContent(true);
    Read read;
    read.format = reader.format();
    if (!isRasterFormat(read.format))
        return std::nullopt;
    read.metadata.typeIdentifier = mimeTypeOfFormat(read.format);
    std::optional<QSize> header;
    // Only the metadata calls take this shortcut. When the header is not understood, the size
    // still comes from Qt below.
    if (read.format == "webp" && !countFrames)
        header = webpSize(readAt, size);
    const QSize stored = header ? *header : reader.size();
    read.metadata.width = dimension(stored.width());
    read.metadata.height = dimension(stored.height());
    if (countFrames) {
        const int count = reader.imageCount();
        // A still format may report no count and has one frame. An animated format without a count
        // stays at 0, which makes openData refuse it rather than guess.
        read.frames = count > 0 ? quint64(count) : (reader.supportsAnimation() ? 0 : 1);
    }
    ExifReader::read(readAt, size, read.metadata);
    return read;
}

// The callback refers to `data` without holding it, so it must not outlive the array. Both callers
// use it up within their own call.
ExifReader::ReadAt memoryReader(const QByteArray& data)
{
    return [&data](std::uint64_t position, char* into, std::size_t count) {
        // The position is tested first, so that the subtraction cannot wrap. With 10 bytes, 2 from
        // position 8 are read, 3 are refused, and 0 from position 10 succeed.
        if (position > quint64(data.size()) || count > quint64(data.size()) - position)
            return false;
        if (count > 0)
            std::memcpy(into, data.constData() + position, count);
        return true;
    };
}

} // namespace

// Reached only from openData once its limits hold, so both sides in the metadata are at least 1.
WQImageReader::WQImageReader(QByteArray data, QByteArray format, WQImageMetadata metadata)
    : m_data(std::move(data))
    , m_format(std::move(format))
    , m_metadata(std::move(metadata))
{
}

std::expected<std::unique_ptr<WQImageReader>, NativeReadError>
WQImageReader::openData(const QByteArray& data, quint64 byteLimit, quint64 pixelLimit, quint64 frameLimit)
{
    return NativeRead::guarded("image opening", [&]() -> std::expected<std::unique_ptr<WQImageReader>, NativeReadError> {
        if (frameLimit == 0 || pixelLimit == 0 || quint64(data.size()) > byteLimit)
            return std::unexpected(NativeReadError::file(NativeReadError::fileTooLarge));
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        const std::optional<Read> read = readMetadata(buffer, memoryReader(data), quint64(data.size()), true);
        const auto corrupt = std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        if (!read || read->frames == 0 || read->frames > frameLimit)
            return corrupt;
        // The tests for sides below 1 come first and keep the division from a zero height. With a
        // limit of 10 and a height of 3, 10 / 3 gives 3: a width of 3 passes, and 4, which would
        // be 12 pixels, is refused.
        const WQImageMetadata& m = read->metadata;
        // By division, so that it cannot overflow.
        if (m.width < 1 || m.height < 1 || quint64(m.width) > pixelLimit / quint64(m.height))
            return corrupt;
        return std::unique_ptr<WQImageReader>(new WQImageReader(data, read->format, m));
    });
}

// No limit on bytes, pixels or frames applies here, and a size Qt cannot tell comes back as 0
// rather than as an error.
std::expected<WQImageMetadata, NativeReadError> WQImageReader::metadataFromData(const QByteArray& data)
{
    return NativeRead::guarded("image metadata", [&]() -> std::expected<WQImageMetadata, NativeReadError> {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        std::optional<Read> read = readMetadata(buffer, memoryReader(data), quint64(data.size()), false);
        if (!read)
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        return std::move(read->metadata);
    });
}

std::expected<WQImageMetadata, NativeReadError> WQImageReader::metadataAtURL(const URL& url)
{
    return NativeRead::guarded("image file metadata", [&]() -> std::expected<WQImageMetadata, NativeReadError> {
        auto opened = WQImageFile::open(url);
        if (!opened)
            return std::unexpected(opened.error());
        WQImageFile& file = **opened;
        // Set before the decoder gets the device, as its first reads already happen while the
        // format is being detected.
        file.limitStream(headerAllowance);
        // The position is checked before it is cast to a signed value, and a short read counts as
        // a failed one.
        const ExifReader::ReadAt readAt = [&file](std::uint64_t position, char* into, std::size_t count) {
            return position <= quint64(std::numeric_limits<std::int64_t>::max())
                && file.readAtPosition(into, std::int64_t(position), count) == count;
        };
        std::optional<Read> read = readMetadata(file, readAt, quint64(file.fileSize()), false);
        // A read error may have cut the data short: what was read is not trusted.
        if (const int error = file.errorNumber(); error != 0)
            return std::unexpected(NativeReadError::posix(error));
        // Tested after the read error, so that a failing disk is reported by its error number and
        // not as a corrupt file.
        if (!read)
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        return std::move(read->metadata);
    });
}

// Only the first error is kept; later ones are dropped and the first is returned again. The
// encoded bytes are released, while the metadata stays readable.
NativeReadError WQImageReader::stopWithError(NativeReadError error)
{
    if (!m_failure) {
        m_failure = std::move(error);
        m_data.clear();
    }
    return *m_failure;
}

std::expected<WQDecodedImage, NativeReadError> WQImageReader::thumbnailWithMaximumSide(quint64 side)
{
    if (m_failure)
        return std::unexpected(*m_failure);
    try {
        side = std::clamp<quint64>(side, 1, kLargestThumbnail);
        // The buffer reads m_data in place, so the member must not change while decoding runs.
        QBuffer buffer(&m_data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, m_format);
        // The orientation is applied below from the metadata, the same way for every format.
        reader.setAutoTransform(false);
        // Turning a picture may swap its sides but not the longer one's length, so the factor can
        // be worked out before the orientation is applied. 4000×3000 at side 1000 gives 0.25 and
        // 1000×750. For 5000×2 at side 100 the height rounds down to 0 and is raised to 1.
        const double w = double(m_metadata.width);
        const double h = double(m_metadata.height);
        // The pixel limit already held. Qt's own allocation limit is process-wide, so it is left
        // as it is (256 MB unless the program changes it) and bounds the decoding as well.
        const double factor = std::min(1.0, double(side) / std::max(w, h));
        // Stays an invalid size when the picture already fits, since thumbnails are never
        // enlarged.
        QSize scaled;
        if (factor < 1)
            scaled = QSize(std::max(1, int(std::floor(w * factor))), std::max(1, int(std::floor(h * factor))));
        const QImage decoded = ScaledRead::read(reader, scaled);
        if (decoded.isNull())
            return std::unexpected(stopWithError(NativeReadError::file(NativeReadError::fileCorrupt)));
        std::optional<QImage> drawn = WQBoundedRedraw(ExifReader::oriented(decoded, m_metadata.orientation), side);
        if (!drawn)
            return std::unexpected(stopWithError(NativeReadError::file(NativeReadError::fileCorrupt)));
        return WQDecodedImage(std::move(*drawn));
    } catch (...) {
        // Caught here and not by the guard the static calls use, because the failure must also be
        // stored in the reader.
        return std::unexpected(stopWithError(NativeRead::failureOfCurrentException("image thumbnail")));
    }
}

} // namespace vf
