#pragma once

#include "NativeReaders/ExifReader.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

// The JPEG pictures a camera's raw photo carries beside its sensor data. Most raw formats are
// TIFF structures (DNG, CR2, NEF, ARW, PEF, SR2, ORF, RW2) whose directories point at a small
// thumbnail and a medium or full-size preview. The sensor data itself is never decoded: without
// a preview a raw photo keeps its icon.
namespace vf::RawPreview {

// Caps on a hostile file: directories visited in all, sub-directories taken from one directory,
// entries read from one directory, bytes of one preview.
inline constexpr unsigned directoryLimit = 32;
inline constexpr unsigned subDirectoryLimit = 8;
inline constexpr unsigned entryLimit = 512;
inline constexpr std::uint64_t previewByteLimit = 64 * 1024 * 1024;

struct Preview {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    QSize size;   // as its frame header says
};

struct Found {
    std::vector<Preview> previews;   // each one once, in the order the directories were read
    std::int64_t orientation = 0;    // of the photo, 0 when none
};

// Every baseline or progressive JPEG the structure points at, each checked to lie within the
// file; no directory is read twice, however the offsets loop.
Found previews(const ExifReader::ReadAt& readAt, std::uint64_t size);

// The preview to show at `pixels` on the longer side: among those of the largest one's shape
// (a camera's small thumbnail may carry black bars), the smallest that reaches `pixels`, else the
// largest.
std::optional<Preview> chosen(const std::vector<Preview>& previews, int pixels);

// The chosen preview decoded at about `pixels` on its longer side and turned as the photo's
// orientation says; none when there is none, it does not decode or it has more than
// JpegScans::scanLimit scans. The device is left where it was.
std::optional<QImage> read(QIODevice& device, int pixels);

} // namespace vf::RawPreview
