#include "NativeReaders/RawPreview.h"

#include "NativeReaders/JpegScans.h"
#include "NativeReaders/ScaledRead.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace vf::RawPreview {

namespace {

// A preview is decoded only below this many pixels, as any other picture.
constexpr std::int64_t pixelLimit = 100'000'000;
// Markers walked in one JPEG before its frame header.
constexpr unsigned markerLimit = 4096;

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t compressionTag = 0x0103;
constexpr std::uint16_t stripOffsetsTag = 0x0111;
constexpr std::uint16_t stripByteCountsTag = 0x0117;
constexpr std::uint16_t subDirectoriesTag = 0x014A;
constexpr std::uint16_t jpegOffsetTag = 0x0201;
constexpr std::uint16_t jpegLengthTag = 0x0202;
constexpr std::uint16_t panasonicJpegTag = 0x002E;   // RW2's JpgFromRaw, the JPEG as the value itself

// The whole file as a TIFF structure: offsets count from its start.
class File {
public:
    File(const ExifReader::ReadAt& readAt, std::uint64_t size)
        : m_readAt(readAt)
        , m_size(size)
    {
    }

    bool bytes(std::uint64_t position, unsigned char* into, std::size_t count) const
    {
        if (position > m_size || count > m_size - position)
            return false;
        return m_readAt(position, reinterpret_cast<char*>(into), count);
    }
    std::uint64_t size() const noexcept { return m_size; }

    std::uint16_t u16(const unsigned char* p) const
    {
        return little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(const unsigned char* p) const
    {
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                            | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
                            | std::uint32_t(p[3]);
    }

    bool little = true;

private:
    const ExifReader::ReadAt& m_readAt;
    std::uint64_t m_size;
};

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<unsigned char, 4> value {};   // the value itself when it fits, else its offset
};

std::size_t widthOf(std::uint16_t type)
{
    switch (type) {
    case 1: case 7: return 1;    // byte, undefined
    case 3: return 2;            // short
    case 4: case 13: return 4;   // long, directory
    default: return 0;
    }
}

// Element `index` of an integer entry; none for other types or a value outside the file.
std::optional<std::uint32_t> integer(const File& file, const Entry& entry, std::uint32_t index = 0)
{
    const std::size_t width = widthOf(entry.type);
    if (width < 2 || index >= entry.count)
        return std::nullopt;
    std::array<unsigned char, 4> v {};
    if (std::uint64_t(entry.count) * width <= 4)
        std::memcpy(v.data(), entry.value.data() + std::size_t(index) * width, width);
    else if (!file.bytes(std::uint64_t(file.u32(entry.value.data())) + std::uint64_t(index) * width, v.data(), width))
        return std::nullopt;
    return width == 2 ? file.u16(v.data()) : file.u32(v.data());
}

const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag)
{
    const auto found = std::ranges::find(entries, tag, &Entry::tag);
    return found == entries.end() ? nullptr : &*found;
}

struct Directory {
    std::vector<Entry> entries;
    std::uint64_t next = 0;
};

// A directory claiming more entries than any camera writes is damage, not a reason to read more.
std::optional<Directory> directory(const File& file, std::uint64_t offset)
{
    std::array<unsigned char, 4> head {};
    if (!file.bytes(offset, head.data(), 2))
        return std::nullopt;
    const unsigned count = file.u16(head.data());
    if (count == 0 || count > entryLimit)
        return std::nullopt;
    std::vector<unsigned char> raw(std::size_t(count) * 12);
    if (!file.bytes(offset + 2, raw.data(), raw.size()))
        return std::nullopt;
    Directory read;
    read.entries.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = raw.data() + std::size_t(i) * 12;
        Entry entry {file.u16(e), file.u16(e + 2), file.u32(e + 4), {}};
        std::memcpy(entry.value.data(), e + 8, 4);
        read.entries.push_back(entry);
    }
    // Some writers end the file right after the last directory's entries.
    if (file.bytes(offset + 2 + raw.size(), head.data(), 4))
        read.next = file.u32(head.data());
    return read;
}

// One picture's bytes, read a window at a time: a header walked marker by marker, fill bytes
// among them, costs a read per window rather than one per marker.
class Window {
public:
    Window(const File& file, std::uint64_t start, std::uint64_t length)
        : m_file(file)
        , m_start(start)
        , m_length(length)
    {
    }

    // `count` bytes (at most the window's size) at `at` within the picture.
    bool bytes(std::uint64_t at, unsigned char* into, std::size_t count)
    {
        if (at > m_length || count > m_length - at || count > m_buffer.size())
            return false;
        if (at < m_at || at - m_at > m_filled || count > m_filled - (at - m_at)) {
            const auto filled = std::size_t(std::min<std::uint64_t>(m_buffer.size(), m_length - at));
            m_filled = 0;
            if (!m_file.bytes(m_start + at, m_buffer.data(), filled))
                return false;
            m_at = at;
            m_filled = filled;
        }
        std::memcpy(into, m_buffer.data() + (at - m_at), count);
        return true;
    }

private:
    const File& m_file;
    std::uint64_t m_start;
    std::uint64_t m_length;
    std::array<unsigned char, 4096> m_buffer {};
    std::uint64_t m_at = 0;
    std::size_t m_filled = 0;
};

// The size a baseline or progressive JPEG's frame header gives; none for anything else (the
// lossless JPEG of raw sensor data among them) or a header outside the picture's bytes.
std::optional<QSize> frameSize(const File& file, std::uint64_t start, std::uint64_t length)
{
    Window picture(file, start, length);
    std::array<unsigned char, 9> m {};
    if (!picture.bytes(0, m.data(), 2) || m[0] != 0xFF || m[1] != 0xD8)
        return std::nullopt;
    std::uint64_t at = 2;
    for (unsigned step = 0; step < markerLimit; ++step) {
        if (at > length || length - at < 4 || !picture.bytes(at, m.data(), 2) || m[0] != 0xFF)
            return std::nullopt;
        const unsigned char marker = m[1];
        if (marker == 0xFF) {   // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return std::nullopt;   // no frame before the scan
        if (!picture.bytes(at + 2, m.data() + 2, 2))
            return std::nullopt;
        const std::uint64_t segment = std::uint64_t(m[2]) << 8 | m[3];
        if (segment < 2 || segment > length - at - 2)
            return std::nullopt;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (segment < 8 || !picture.bytes(at + 4, m.data() + 4, 5))
                return std::nullopt;
            const int height = m[5] << 8 | m[6];
            const int width = m[7] << 8 | m[8];
            if (width == 0 || height == 0)
                return std::nullopt;
            return QSize(width, height);
        }
        // Lossless, hierarchical and arithmetic-coded frames: Qt's reader takes none of them.
        if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::nullopt;
        at += 2 + segment;
    }
    return std::nullopt;
}

// The same shape but for rounding to whole pixels: one pixel of the smaller picture, 1 % besides.
bool sameShape(QSize small, QSize large)
{
    const double ratio = double(small.width()) * large.height() / (double(small.height()) * large.width());
    return std::abs(ratio - 1) <= 1.0 / std::min(small.width(), small.height()) + 0.01;
}

std::int64_t area(const Preview& preview)
{
    return std::int64_t(preview.size.width()) * preview.size.height();
}

class Walk {
public:
    explicit Walk(const File& file)
        : m_file(file)
    {
    }

    void consider(std::uint64_t position, std::uint64_t length)
    {
        if (length < 4 || length > previewByteLimit || position > m_file.size() || length > m_file.size() - position
            || !m_positions.insert(position).second)
            return;
        if (const std::optional<QSize> size = frameSize(m_file, position, length))
            found.previews.push_back(Preview {position, length, *size});
    }

    void read(std::uint64_t first)
    {
        std::vector<std::uint64_t> waiting {first};
        std::unordered_set<std::uint64_t> seen;
        unsigned visited = 0;
        for (std::size_t i = 0; i < waiting.size() && visited < directoryLimit; ++i) {
            const std::uint64_t at = waiting[i];
            if (at == 0 || !seen.insert(at).second)
                continue;
            const bool isFirst = visited++ == 0;
            const std::optional<Directory> d = directory(m_file, at);
            if (!d)
                continue;
            if (isFirst)
                if (const Entry* e = find(d->entries, orientationTag))
                    if (const std::optional<std::uint32_t> o = integer(m_file, *e); o && *o >= 1 && *o <= 8)
                        found.orientation = *o;
            take(d->entries);
            if (const Entry* e = find(d->entries, subDirectoriesTag))
                for (std::uint32_t k = 0; k < std::min<std::uint32_t>(e->count, subDirectoryLimit); ++k)
                    if (const std::optional<std::uint32_t> sub = integer(m_file, *e, k))
                        waiting.push_back(*sub);
            waiting.push_back(d->next);
        }
    }

    Found found;

private:
    void take(const std::vector<Entry>& entries)
    {
        const auto value = [&](std::uint16_t tag) -> std::optional<std::uint32_t> {
            const Entry* e = find(entries, tag);
            if (!e || e->count != 1)
                return std::nullopt;
            return integer(m_file, *e);
        };
        if (const auto at = value(jpegOffsetTag), length = value(jpegLengthTag); at && length)
            consider(*at, *length);
        // A JPEG-compressed image of one strip: a full JPEG of its own in previews.
        if (const auto compression = value(compressionTag); compression && (*compression == 6 || *compression == 7))
            if (const auto at = value(stripOffsetsTag), length = value(stripByteCountsTag); at && length)
                consider(*at, *length);
        if (const Entry* e = find(entries, panasonicJpegTag); e && e->type == 7 && e->count > 4)
            consider(m_file.u32(e->value.data()), e->count);
    }

    const File& m_file;
    std::unordered_set<std::uint64_t> m_positions;
};

std::optional<QImage> decoded(const ExifReader::ReadAt& readAt, const Preview& preview, int pixels,
                              std::int64_t orientation)
{
    if (area(preview) > pixelLimit)
        return std::nullopt;
    QByteArray bytes(qsizetype(preview.length), Qt::Uninitialized);
    if (!readAt(preview.position, bytes.data(), std::size_t(bytes.size()))
        || JpegScans::count(bytes, JpegScans::scanLimit) > JpegScans::scanLimit)
        return std::nullopt;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The photo's orientation applies, not one the preview might carry.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (stored != preview.size)
        return std::nullopt;
    // A strip far wider than high keeps a row: scaled to none, the reader reads nothing.
    QSize scaled;
    if (stored.width() > pixels || stored.height() > pixels)
        scaled = stored.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image = ScaledRead::read(reader, scaled);
    if (image.isNull())
        return std::nullopt;
    if (image.width() > pixels || image.height() > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return ExifReader::oriented(image, orientation);
}

} // namespace

Found previews(const ExifReader::ReadAt& readAt, std::uint64_t size)
{
    File file(readAt, size);
    std::array<unsigned char, 8> h {};
    if (!file.bytes(0, h.data(), h.size()))
        return {};
    if (h[0] == 'I' && h[1] == 'I')
        file.little = true;
    else if (h[0] == 'M' && h[1] == 'M')
        file.little = false;
    else
        return {};
    // TIFF's own mark, and Olympus's and Panasonic's for the same structure.
    const std::uint16_t mark = file.u16(h.data() + 2);
    if (mark != 42 && mark != 0x4F52 && mark != 0x5352 && mark != 0x0055)
        return {};
    Walk walk(file);
    walk.read(file.u32(h.data() + 4));
    return std::move(walk.found);
}

std::optional<Preview> chosen(const std::vector<Preview>& previews, int pixels)
{
    if (previews.empty())
        return std::nullopt;
    const Preview& largest = *std::ranges::max_element(previews, {}, &area);
    std::optional<Preview> best;
    for (const Preview& p : previews) {
        if (!sameShape(p.size, largest.size) || std::max(p.size.width(), p.size.height()) < pixels)
            continue;
        if (!best || area(p) < area(*best))
            best = p;
    }
    return best ? best : largest;
}

std::optional<QImage> read(QIODevice& device, int pixels)
{
    if (device.isSequential() || !device.isReadable() || pixels < 1)
        return std::nullopt;
    const qint64 start = device.pos();
    const quint64 size = quint64(std::max<qint64>(device.size() - start, 0));
    const ExifReader::ReadAt readAt = [&](std::uint64_t position, char* into, std::size_t count) {
        return position <= size && count <= size - position && device.seek(start + qint64(position))
            && device.read(into, qint64(count)) == qint64(count);
    };
    const Found found = previews(readAt, size);
    std::optional<QImage> image;
    if (const std::optional<Preview> preview = chosen(found.previews, pixels))
        image = decoded(readAt, *preview, pixels, found.orientation);
    device.seek(start);
    return image;
}

} // namespace vf::RawPreview
