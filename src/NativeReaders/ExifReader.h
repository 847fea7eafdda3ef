#pragma once

#include "NativeReaders/WQImageMetadata.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

// A bounded reader of the EXIF, TIFF and GPS facts of a JPEG (APP1), PNG (eXIf), WebP (EXIF) or
// TIFF file. It reads only the few blocks it needs, never follows a directory twice, and checks
// every offset against the block it belongs to; damaged or hostile data only leaves facts out.
class ExifReader {
public:
    // Reads exactly `count` bytes at `position` of the file; false when it cannot.
    using ReadAt = std::function<bool(std::uint64_t position, char* into, std::size_t count)>;

    // Caps: the entries read per directory, the segments or chunks walked to find the block,
    // the bytes of one text.
    static constexpr unsigned entryLimit = 512;
    static constexpr unsigned walkLimit = 4096;
    static constexpr std::uint32_t textLimit = 4096;

    // Fills orientation, capture date and offset, lens, exposure, aperture, ISO, focal lengths,
    // camera make and model and the GPS position; leaves the other fields alone.
    static void read(const ReadAt& readAt, std::uint64_t size, WQImageMetadata& into);

    // The small JPEG picture a camera keeps in a JPEG's EXIF block (its second directory): where
    // it lies in the file, checked to lie within that block, and the photo's orientation (0 when
    // there is none). None without such a picture.
    struct Thumbnail {
        std::uint64_t position = 0;
        std::uint64_t length = 0;
        std::int64_t orientation = 0;
    };
    static std::optional<Thumbnail> thumbnail(const ReadAt& readAt, std::uint64_t size);

    // The picture turned as an EXIF orientation (1 to 8) says; other values leave it as it is.
    static QImage oriented(const QImage& image, std::int64_t orientation);
};

} // namespace vf
