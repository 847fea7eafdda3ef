/*
 * Reads little-endian values, UTF-16 units and byte ranges from a buffer, and reads, writes and
 * hashes the GUID types built on them. All reads go through take, which checks the range before it
 * moves the offset.
 */
#include "OneNote/ByteCursor.h"

#include <QHashFunctions>

namespace vf {

const char* ByteCursor::take(qsizetype count)
{
    // Written so that no sum of two untrusted values can overflow.
    if (count < 0 || offset < 0 || offset > bytes.size() || count > bytes.size() - offset)
        throw Truncated();
    const char* at = bytes.constData() + offset;
    offset += count;
    return at;
}

std::vector<char16_t> ByteCursor::units(qsizetype count)
{
    // Dividing what is left, not doubling the count, keeps `count * 2` from overflowing.
    if (count < 0 || count > remaining() / 2)
        throw Truncated();
    const char* at = take(count * 2);
    std::vector<char16_t> result;
    result.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        result.push_back(char16_t(std::uint8_t(at[2 * i]) | std::uint8_t(at[2 * i + 1]) << 8));
    return result;
}

QByteArray ByteCursor::data(qsizetype count)
{
    // Kept before take moves the offset; if take throws, no slice is made.
    const qsizetype at = offset;
    take(count);
    return sharedSlice(bytes, at, count);
}

QByteArray sharedSlice(const QByteArray& whole, qsizetype at, qsizetype count)
{
    QByteArray slice = whole;
    // An array without an allocation header is a raw view, which has no reference to share and is
    // copied.
    if (count == 0 || slice.data_ptr().d_ptr() == nullptr)
        return QByteArray(whole.constData() + at, count);
    // Only the slice's own pointer and size change; the bytes stay shared with `whole`.
    slice.data_ptr().ptr += at;
    slice.data_ptr().size = count;
    return slice;
}

void ByteCursor::skip(qsizetype count)
{
    take(count);
}

std::optional<StoredGUID> StoredGUID::braced(QStringView text)
{
    // 32 digits, four hyphens and two braces.
    if (text.size() != 38)
        return std::nullopt;
    char latin[38];
    for (qsizetype i = 0; i < 38; ++i) {
        const char16_t unit = text[i].unicode();
        // Narrowing would let other characters pass as digits: U+0130 would become 0x30, "0".
        if (unit > 0x7F)
            return std::nullopt;
        latin[i] = char(unit);
    }
    return braced(std::string_view(latin, 38));
}

QByteArray StoredGUID::stored() const
{
    QByteArray result(16, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i) {
        result[i] = char(low >> (8 * i));
        result[8 + i] = char(high >> (8 * i));
    }
    return result;
}

// Checked whole first, so that a short GUID leaves the cursor where it was.
StoredGUID readGUID(ByteCursor& cursor)
{
    if (cursor.remaining() < 16)
        throw ByteCursor::Truncated();
    StoredGUID guid;
    guid.low = cursor.read<std::uint64_t>();
    guid.high = cursor.read<std::uint64_t>();
    return guid;
}

ExtendedGUID readExtendedGUID(ByteCursor& cursor)
{
    // Checks all 16 + 4 bytes at once, so a failure between the two parts cannot leave the cursor
    // halfway.
    if (cursor.remaining() < 20)
        throw ByteCursor::Truncated();
    ExtendedGUID id;
    id.guid = readGUID(cursor);
    id.n = cursor.read<std::uint32_t>();
    return id;
}

// Like the two below, hashes just the fields that equality compares, so equal values hash alike.
size_t qHash(const StoredGUID& guid, size_t seed) noexcept
{
    return qHashMulti(seed, guid.low, guid.high);
}

size_t qHash(const ExtendedGUID& id, size_t seed) noexcept
{
    return qHashMulti(seed, id.guid.low, id.guid.high, id.n);
}

size_t qHash(const FileChunk& chunk, size_t seed) noexcept
{
    return qHashMulti(seed, chunk.offset, chunk.count);
}

} // namespace vf
