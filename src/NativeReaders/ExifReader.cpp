/*
 * Locates the EXIF block of an image file and turns its TIFF directories into metadata fields or
 * the place of an embedded thumbnail. The first bytes select a walk over segments or chunks, which
 * yields a start and a length that are then cut to the file's end. From there on a Tiff answers
 * reads relative to that block, and directories become lists of entries whose values are fetched
 * only when asked for. Every read passes through Walk::bytes or Tiff::bytes, so bounds are checked
 * there, and a missing or unreadable value travels onward as an empty optional. The byte order has
 * to be read from the header before any directory.
 */
#include "NativeReaders/ExifReader.h"

#include <QStringDecoder>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace vf {

namespace {

// A block of the file that holds a TIFF structure; offsets inside it are relative to its start.
class Tiff {
public:
    Tiff(const ExifReader::ReadAt& readAt, std::uint64_t base, std::uint64_t length)
        : m_readAt(readAt), m_base(base), m_length(length)
    {
    }

    // The bounds check that the directory, number and text readers rely on: they pass offsets
    // straight from the file and treat false as a missing value.
    bool bytes(std::uint64_t offset, char* into, std::size_t count) const
    {
        // The first test makes the subtraction in the second one valid. Written as offset + count
        // > m_length, a huge offset could wrap around and pass.
        if (offset > m_length || count > m_length - offset)
            return false;
        return m_readAt(m_base + offset, into, count);
    }

    // Has to succeed before any other number is read, because it sets the byte order that u16, u32
    // and u64 use. Even the 42 that follows the two order letters is read in that order, so a
    // header with mismatched order fails here.
    bool readHeader()
    {
        std::array<unsigned char, 8> h {};
        if (!bytes(0, reinterpret_cast<char*>(h.data()), h.size()))
            return false;
        if (h[0] == 'I' && h[1] == 'I')
            m_little = true;
        else if (h[0] == 'M' && h[1] == 'M')
            m_little = false;
        else
            return false;
        if (u16(h.data() + 2) != 42)
            return false;
        m_firstDirectory = u32(h.data() + 4);
        return true;
    }

    std::uint32_t firstDirectory() const noexcept { return m_firstDirectory; }
    std::uint64_t base() const noexcept { return m_base; }

    std::uint16_t u16(const unsigned char* p) const
    {
        // For the bytes 01 00 this gives 1 in little-endian order and 256 in big-endian order,
        // whatever the host's own order is.
        return m_little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(const unsigned char* p) const
    {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return m_little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                              | std::uint32_t(p[3]) << 24
                        : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
                              | std::uint32_t(p[3]);
    }
    std::uint64_t u64(const unsigned char* p) const
    {
        // Both halves are already in the right order within themselves, so only which half is the
        // high one still depends on the block.
        const std::uint64_t a = u32(p);
        const std::uint64_t b = u32(p + 4);
        return m_little ? (b << 32 | a) : (a << 32 | b);
    }

private:
    // Held by reference: the callable must outlive this object and its copies.
    const ExifReader::ReadAt& m_readAt;
    std::uint64_t m_base;
    std::uint64_t m_length;
    bool m_little = true;
    std::uint32_t m_firstDirectory = 0;
};

// One directory record. valueOffset is where the value's bytes start within the block, whether
// they sit in the record itself or elsewhere, so readers need not tell the two cases apart.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t valueOffset = 0;
};

// Bytes per element of a TIFF type. 0 marks a type not handled here, and directory() drops such
// entries, so the later readers meet only known sizes.
std::size_t typeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: case 129: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The entries of the directory at `offset`, at most entryLimit of them.
std::vector<Entry> directory(const Tiff& tiff, std::uint64_t offset)
{
    std::vector<Entry> entries;
    std::array<unsigned char, 2> countBytes {};
    if (!tiff.bytes(offset, reinterpret_cast<char*>(countBytes.data()), 2))
        return entries;
    // The cap also bounds the allocation: at most 512 records of 12 bytes, 6,144 bytes, however
    // many the file claims.
    const unsigned count = std::min<unsigned>(tiff.u16(countBytes.data()), ExifReader::entryLimit);
    std::vector<unsigned char> raw(std::size_t(count) * 12);
    // All or nothing: if the block ends before the last of these records, the directory counts as
    // empty.
    if (!tiff.bytes(offset + 2, reinterpret_cast<char*>(raw.data()), raw.size()))
        return entries;
    entries.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = raw.data() + std::size_t(i) * 12;
        Entry entry {tiff.u16(e), tiff.u16(e + 2), tiff.u32(e + 4), 0};
        const std::size_t size = typeSize(entry.type);
        if (size == 0)
            continue;
        // Computed in 64 bits, since 8 bytes times a 32-bit count can exceed 32 bits and would
        // otherwise look small enough to be stored inline.
        const std::uint64_t total = std::uint64_t(size) * entry.count;
        // Up to four bytes are stored in the record's own last field, otherwise that field holds
        // an offset. One 2-byte value in record 2 of a directory at 8 lies at 8 + 2 + 24 + 8 = 42;
        // three of them take 6 bytes and lie where the field points. That offset is not checked
        // until the value is read.
        entry.valueOffset = total <= 4 ? offset + 2 + std::uint64_t(i) * 12 + 8 : tiff.u32(e + 8);
        entries.push_back(entry);
    }
    return entries;
}

// The first entry wins when a tag is repeated. The result points into the vector and lasts no
// longer than it; null for an absent tag is fine to pass on, as number, text and coordinate test
// for it.
const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag)
{
    for (const Entry& e : entries) {
        if (e.tag == tag)
            return &e;
    }
    return nullptr;
}

// Element `index` of a numeric entry; none for text, a zero denominator or a short block.
std::optional<double> number(const Tiff& tiff, const Entry* entry, std::uint32_t index = 0)
{
    if (!entry || index >= entry->count)
        return std::nullopt;
    const std::size_t size = typeSize(entry->type);
    std::array<unsigned char, 8> v {};
    // Only the wanted element is read, so a huge count costs nothing and an offset outside the
    // block ends here as no value.
    if (!tiff.bytes(entry->valueOffset + std::uint64_t(index) * size, reinterpret_cast<char*>(v.data()), size))
        return std::nullopt;
    switch (entry->type) {
    case 1: return double(v[0]);
    case 6: return double(std::int8_t(v[0]));
    case 3: return double(tiff.u16(v.data()));
    case 8: return double(std::int16_t(tiff.u16(v.data())));
    case 4: return double(tiff.u32(v.data()));
    case 9: return double(std::int32_t(tiff.u32(v.data())));
    // Two 32-bit numbers, numerator first: 1 and 200 give 0.005.
    case 5: {
        const std::uint32_t den = tiff.u32(v.data() + 4);
        if (den == 0)
            return std::nullopt;
        return double(tiff.u32(v.data())) / double(den);
    }
    case 10: {
        const auto den = std::int32_t(tiff.u32(v.data() + 4));
        if (den == 0)
            return std::nullopt;
        return double(std::int32_t(tiff.u32(v.data()))) / double(den);
    }
    case 11: {
        const std::uint32_t bits = tiff.u32(v.data());
        float f;
        // Copies the bit pattern, because the integer already has the host's order; a cast would
        // convert the number instead.
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    case 12: {
        const std::uint64_t bits = tiff.u64(v.data());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    default: return std::nullopt;
    }
}

// Text up to its first NUL: UTF-8 when it is valid, else Latin-1; none above 1,024 UTF-16 units.
std::optional<QString> text(const Tiff& tiff, const Entry* entry)
{
    if (!entry || (entry->type != 2 && entry->type != 7 && entry->type != 129))
        return std::nullopt;
    // Any text of this many bytes is longer than 1,024 units.
    if (entry->count > ExifReader::textLimit)
        return std::nullopt;
    QByteArray raw(qsizetype(entry->count), Qt::Uninitialized);
    if (!tiff.bytes(entry->valueOffset, raw.data(), std::size_t(raw.size())))
        return std::nullopt;
    if (const qsizetype nul = raw.indexOf('\0'); nul >= 0)
        raw.truncate(nul);
    // Without the stateless flag, a sequence cut off at the end would be held back for a next call
    // and not reported as an error, and the Latin-1 fallback would not be taken.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8.decode(raw);
    if (utf8.hasError())
        decoded = QString::fromLatin1(raw);
    // The byte limit above does not cover this: 2,000 ASCII bytes pass it but decode to 2,000
    // units.
    if (decoded.size() > 1024)
        return std::nullopt;
    return decoded;
}

// For quantities where zero or less has no meaning. The finite test matters because the
// floating-point types can carry NaN or infinity straight from the file.
std::optional<double> positive(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

// Degrees, minutes and seconds with their reference letter; none out of range or without an
// upper-case reference.
std::optional<double> coordinate(const Tiff& tiff, const Entry* value, const Entry* reference, const char* positiveRef,
                                 const char* negativeRef, double maximum)
{
    const std::optional<QString> ref = text(tiff, reference);
    if (!value || !ref || value->count == 0)
        return std::nullopt;
    // 48, 51 and 30 give 48 + 0.85 + 0.00833 = 48.85833, and with the negative reference
    // -48.85833.
    double degrees = 0;
    const double scale[] = {1, 60, 3600};
    // One or two parts are accepted and the absent ones count as zero; parts past the third are
    // ignored. A part that is present but unreadable voids the whole coordinate.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(value->count, 3); ++i) {
        const std::optional<double> part = number(tiff, value, i);
        if (!part)
            return std::nullopt;
        degrees += *part / scale[i];
    }
    // The sign comes from the reference letter alone, so a negative sum is refused, as is one past
    // the maximum.
    if (std::isnan(degrees) || std::isinf(degrees) || degrees < 0 || degrees > maximum)
        return std::nullopt;
    if (*ref == QLatin1String(negativeRef))
        return -degrees;
    if (*ref == QLatin1String(positiveRef))
        return degrees;
    return std::nullopt;
}

// Returns 1 to 8, or 0 for a missing, fractional or out-of-range value, so callers can test the
// result as a condition.
std::int64_t orientation(const Tiff& tiff, const std::vector<Entry>& first)
{
    if (const std::optional<double> o = number(tiff, find(first, 0x0112)); o && *o >= 1 && *o <= 8 && *o == std::floor(*o))
        return std::int64_t(*o);
    return 0;
}

// The offset of the directory that follows the one at `offset`; none when it cannot be read.
std::optional<std::uint64_t> nextDirectory(const Tiff& tiff, std::uint64_t offset)
{
    std::array<unsigned char, 4> b {};
    if (!tiff.bytes(offset, reinterpret_cast<char*>(b.data()), 2))
        return std::nullopt;
    // Past every entry the directory claims, not only the ones read.
    const std::uint64_t at = offset + 2 + std::uint64_t(tiff.u16(b.data())) * 12;
    if (!tiff.bytes(at, reinterpret_cast<char*>(b.data()), 4))
        return std::nullopt;
    return tiff.u32(b.data());
}

void readTiff(Tiff tiff, WQImageMetadata& into)
{
    if (!tiff.readHeader())
        return;
    const std::vector<Entry> first = directory(tiff, tiff.firstDirectory());
    // Written only when valid, so an orientation already in `into` survives. The fields below
    // differ: once their directory is reached, they are assigned even when the value is absent.
    if (const std::int64_t o = orientation(tiff, first))
        into.orientation = o;

    // The entry's value is itself the offset of a further directory. A double holds each 32-bit
    // offset exactly, so going through number() loses nothing.
    if (const Entry* pointer = find(first, 0x8769); const std::optional<double> at = number(tiff, pointer)) {
        const std::vector<Entry> exif = directory(tiff, std::uint64_t(*at));
        into.captureDate = text(tiff, find(exif, 0x9003));
        // The second date tag is used only when the first is absent or unreadable.
        if (!into.captureDate)
            into.captureDate = text(tiff, find(exif, 0x9004));
        into.captureOffset = text(tiff, find(exif, 0x9011));
        into.lensModel = text(tiff, find(exif, 0xA434));
        into.exposureTime = positive(number(tiff, find(exif, 0x829A)));
        into.aperture = positive(number(tiff, find(exif, 0x829D)));
        into.iso = positive(number(tiff, find(exif, 0x8827)));
        into.focalLength = positive(number(tiff, find(exif, 0x920A)));
        into.focalLength35mm = positive(number(tiff, find(exif, 0xA405)));
    }
    into.cameraModel = text(tiff, find(first, 0x0110));
    into.cameraMake = text(tiff, find(first, 0x010F));
    if (const Entry* pointer = find(first, 0x8825); const std::optional<double> at = number(tiff, pointer)) {
        const std::vector<Entry> gps = directory(tiff, std::uint64_t(*at));
        into.latitude = coordinate(tiff, find(gps, 0x0002), find(gps, 0x0001), "N", "S", 90);
        into.longitude = coordinate(tiff, find(gps, 0x0004), find(gps, 0x0003), "E", "W", 180);
    }
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint32_t littleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Steps through a container's segments or chunks by file position. Each finder returns the start
// and claimed length of the TIFF structure; the claim may exceed the file and is cut in exifBlock.
class Walk {
public:
    Walk(const ExifReader::ReadAt& readAt, std::uint64_t size) : m_readAt(readAt), m_size(size) {}

    bool bytes(std::uint64_t position, unsigned char* into, std::size_t count) const
    {
        if (position > m_size || count > m_size - position)
            return false;
        return m_readAt(position, reinterpret_cast<char*>(into), count);
    }

    // The APP1 segment that starts with "Exif\0".
    std::optional<std::pair<std::uint64_t, std::uint64_t>> jpeg() const
    {
        // Past the two-byte start marker, which exifBlock has already matched.
        std::uint64_t position = 2;
        for (unsigned step = 0; step < ExifReader::walkLimit; ++step) {
            std::array<unsigned char, 4> m {};
            if (!bytes(position, m.data(), 2) || m[0] != 0xFF)
                return std::nullopt;
            const unsigned char marker = m[1];
            if (marker == 0xFF) {   // fill byte
                // Moves one byte only, so that the second 0xFF can open the real marker. Each fill
                // byte uses up one step of the walk limit.
                ++position;
                continue;
            }
            // These markers stand alone; reading a length after them would take the next marker
            // for one.
            if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
                position += 2;
                continue;
            }
            // At the first scan or the end of the picture the search stops, since compressed data
            // follows no segment structure.
            if (marker == 0xDA || marker == 0xD9)
                return std::nullopt;
            if (!bytes(position + 2, m.data() + 2, 2))
                return std::nullopt;
            // The length counts its own two bytes but not the marker, so less than 2 is damage.
            const std::uint64_t length = std::uint64_t(m[2]) << 8 | m[3];
            if (length < 2)
                return std::nullopt;
            std::array<unsigned char, 5> head {};
            // APP1 segments may hold other data, so one that does not match is stepped over like
            // any other segment.
            if (marker == 0xE1 && length >= 8 && bytes(position + 4, head.data(), head.size())
                && std::memcmp(head.data(), "Exif\0", 5) == 0)
                return std::pair(position + 10, length - 8);
            position += 2 + length;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::uint64_t, std::uint64_t>> png() const
    {
        // Past the eight-byte signature.
        std::uint64_t position = 8;
        for (unsigned step = 0; step < ExifReader::walkLimit; ++step) {
            std::array<unsigned char, 8> chunk {};
            if (!bytes(position, chunk.data(), chunk.size()))
                return std::nullopt;
            const std::uint64_t length = bigEndian32(chunk.data());
            if (std::memcmp(chunk.data() + 4, "eXIf", 4) == 0)
                return std::pair(position + 8, length);
            if (std::memcmp(chunk.data() + 4, "IEND", 4) == 0)
                return std::nullopt;
            // Length, type and checksum take 12 bytes around the data. In 64 bits a 32-bit length
            // cannot wrap the position back to an earlier chunk.
            position += 12 + length;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::uint64_t, std::uint64_t>> webp() const
    {
        // Past the RIFF tag, the file size and the WEBP tag, four bytes each.
        std::uint64_t position = 12;
        for (unsigned step = 0; step < ExifReader::walkLimit; ++step) {
            std::array<unsigned char, 8> chunk {};
            if (!bytes(position, chunk.data(), chunk.size()))
                return std::nullopt;
            const std::uint64_t length = littleEndian32(chunk.data() + 4);
            if (std::memcmp(chunk.data(), "EXIF", 4) == 0) {
                // Some writers keep the "Exif\0\0" header of the JPEG segment.
                std::array<unsigned char, 6> head {};
                // The length test comes first, both to skip a needless read and to keep length - 6
                // from wrapping.
                if (length >= 6 && bytes(position + 8, head.data(), head.size())
                    && std::memcmp(head.data(), "Exif\0\0", 6) == 0)
                    return std::pair(position + 14, length - 6);
                return std::pair(position + 8, length);
            }
            // RIFF pads chunks to an even size without counting the pad: 5 bytes of data advance
            // by 8 + 5 + 1 = 14.
            position += 8 + length + (length & 1);
        }
        return std::nullopt;
    }

private:
    const ExifReader::ReadAt& m_readAt;
    std::uint64_t m_size;
};

// Follows the chain from the first directory to the second and takes the offset and byte count of
// the JPEG from there. `length` must be that of the block behind `tiff`, as the result is checked
// against it.
std::optional<ExifReader::Thumbnail> readThumbnail(Tiff tiff, std::uint64_t length)
{
    if (!tiff.readHeader())
        return std::nullopt;
    const std::uint64_t firstAt = tiff.firstDirectory();
    const std::optional<std::uint64_t> secondAt = nextDirectory(tiff, firstAt);
    // 0 ends the chain; a pointer back at the first directory is a loop.
    if (!secondAt || *secondAt == 0 || *secondAt == firstAt)
        return std::nullopt;
    const std::vector<Entry> second = directory(tiff, *secondAt);
    const std::optional<double> at = number(tiff, find(second, 0x0201));
    const std::optional<double> bytes = number(tiff, find(second, 0x0202));
    // A picture needs at least its start and end markers, all inside the block.
    if (!at || !bytes || !std::isfinite(*at) || !std::isfinite(*bytes) || *at < 0 || *bytes < 4
        || *at > double(length) || *bytes > double(length) - *at)
        return std::nullopt;
    // Adding the base turns the offset within the block into a position in the file. The
    // orientation comes from the first directory, the one that describes the photo.
    return ExifReader::Thumbnail {tiff.base() + std::uint64_t(*at), std::uint64_t(*bytes),
                                  orientation(tiff, directory(tiff, firstAt))};
}

// The block of a JPEG, PNG, WebP or TIFF file that holds its EXIF structure, within the file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> exifBlock(const Walk& walk, std::uint64_t size)
{
    // Zero-filled, so that a file shorter than 12 bytes leaves zeros that match no signature.
    std::array<unsigned char, 12> magic {};
    if (!walk.bytes(0, magic.data(), std::min<std::uint64_t>(size, magic.size())))
        return std::nullopt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> block;
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        block = walk.jpeg();
    else if (std::memcmp(magic.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        block = walk.png();
    else if (std::memcmp(magic.data(), "RIFF", 4) == 0 && std::memcmp(magic.data() + 8, "WEBP", 4) == 0)
        block = walk.webp();
    else if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        block = std::pair<std::uint64_t, std::uint64_t>(0, size);
    if (!block)
        return std::nullopt;
    // The block cannot reach past the end of the file.
    const std::uint64_t length = block->first > size ? 0 : std::min(block->second, size - block->first);
    return std::pair(block->first, length);
}

} // namespace

// Without a block or a valid header, `into` stays untouched.
void ExifReader::read(const ReadAt& readAt, std::uint64_t size, WQImageMetadata& into)
{
    if (const auto block = exifBlock(Walk(readAt, size), size))
        readTiff(Tiff(readAt, block->first, block->second), into);
}

std::optional<ExifReader::Thumbnail> ExifReader::thumbnail(const ReadAt& readAt, std::uint64_t size)
{
    const Walk walk(readAt, size);
    std::array<unsigned char, 2> magic {};
    // exifBlock accepts other containers too, so the JPEG start marker is tested here first.
    if (!walk.bytes(0, magic.data(), magic.size()) || magic[0] != 0xFF || magic[1] != 0xD8)
        return std::nullopt;
    const auto block = exifBlock(walk, size);
    if (!block)
        return std::nullopt;
    return readThumbnail(Tiff(readAt, block->first, block->second), block->second);
}

// Orientations 5 to 8 swap the sides, so 160x120 becomes 120x160. For 5 and 7 the turn has to come
// before the mirroring; the other way round, each would give the other's result.
QImage ExifReader::oriented(const QImage& image, std::int64_t orientation)
{
    QTransform turn;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(turn.rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(turn.rotate(90)).mirrored(true, false);
    case 6: return image.transformed(turn.rotate(90));
    case 7: return image.transformed(turn.rotate(90)).mirrored(false, true);
    case 8: return image.transformed(turn.rotate(270));
    default: return image;
    }
}

} // namespace vf
