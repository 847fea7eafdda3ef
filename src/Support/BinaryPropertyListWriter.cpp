/*
 * Streams a binary property list: each value method records its object's offset through begin(),
 * then sends marker and payload through bytes() into a buffer that flush() passes to the sink. The
 * returned Ref is the object's index, which containers written later store. Offsets stay in memory
 * until finish() writes them as the table, followed by the trailer. finish() must be the last
 * call.
 */
#include "Support/BinaryPropertyListWriter.h"

#include <bit>
#include <limits>
#include <stdexcept>

namespace vf::BinaryPropertyList {

namespace {

constexpr qsizetype kFlushAt = 1 << 16;
// Fixed sizes, since the object count is not known while objects are written.
constexpr unsigned kRefSize = 4;
constexpr unsigned kOffsetSize = 8;

} // namespace

Writer::Writer(Sink sink) : m_sink(std::move(sink))
{
    // The extra 1024 bytes let small writes overshoot the flush mark without a reallocation; one
    // large write can still grow the buffer.
    m_buffer.reserve(kFlushAt + 1024);
    // Written before any object, so the first offset is 8, the lowest that permits() accepts.
    bytes("bplist00", 8);
}

// Must directly precede the object's own bytes, because the current position becomes its offset.
// Objects never nest in the output, so a container's children have to be complete before this
// call.
Writer::Ref Writer::begin()
{
    // Keeps each index within the four bytes of kRefSize.
    if (m_offsets.size() >= std::numeric_limits<Ref>::max())
        throw std::length_error("too many objects for a property list");
    m_offsets.push_back(bytesWritten());
    return static_cast<Ref>(m_offsets.size() - 1);
}

void Writer::bytes(const void* data, std::size_t size)
{
    m_buffer.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    if (m_buffer.size() >= kFlushAt)
        flush();
}

// The size may be at most 8, and higher bytes that do not fit are dropped: 300 at size 2 gives 01
// 2C.
void Writer::bigEndian(std::uint64_t value, unsigned size)
{
    char out[8];
    for (unsigned i = 0; i < size; ++i)
        out[i] = static_cast<char>(value >> (8 * (size - 1 - i)));
    bytes(out, size);
}

void Writer::flush()
{
    if (m_buffer.isEmpty())
        return;
    // The sink sees a view of the buffer that is reused right after, so it must copy what it wants
    // to keep.
    m_sink(m_buffer);
    // What leaves the buffer is added to the position, so bytesWritten() is the same before and
    // after a flush.
    m_position += std::uint64_t(m_buffer.size());
    // resize(0) keeps the reserved capacity for the next round.
    m_buffer.resize(0);
}

// A type nibble with its count; counts of 15 and more follow as an integer object's bytes.
void Writer::marker(std::uint8_t type, std::uint64_t count)
{
    // 15 itself takes the long form, since a nibble of 15 announces an extended count. A text of
    // 20 ASCII characters starts with 5F 10 14.
    if (count < 15) {
        const auto byte = static_cast<char>((type << 4) | count);
        bytes(&byte, 1);
        return;
    }
    const auto byte = static_cast<char>((type << 4) | 0x0F);
    bytes(&byte, 1);
    if (count <= 0xFF) {
        bigEndian(0x10, 1);
        bigEndian(count, 1);
    } else if (count <= 0xFFFF) {
        bigEndian(0x11, 1);
        bigEndian(count, 2);
    } else if (count <= 0xFFFFFFFFu) {
        bigEndian(0x12, 1);
        bigEndian(count, 4);
    } else {
        bigEndian(0x13, 1);
        bigEndian(count, 8);
    }
}

Writer::Ref Writer::boolean(bool value)
{
    const Ref ref = begin();
    bigEndian(value ? 0x09 : 0x08, 1);
    return ref;
}

Writer::Ref Writer::integer(std::int64_t value)
{
    const Ref ref = begin();
    const auto raw = static_cast<std::uint64_t>(value);
    // Negative values always take eight bytes: shorter integers read as unsigned.
    if (value >= 0 && raw <= 0xFF) {
        bigEndian(0x10, 1);
        bigEndian(raw, 1);
    } else if (value >= 0 && raw <= 0xFFFF) {
        bigEndian(0x11, 1);
        bigEndian(raw, 2);
    } else if (value >= 0 && raw <= 0xFFFFFFFFu) {
        bigEndian(0x12, 1);
        bigEndian(raw, 4);
    } else {
        bigEndian(0x13, 1);
        bigEndian(raw, 8);
    }
    return ref;
}

Writer::Ref Writer::real(double value)
{
    const Ref ref = begin();
    bigEndian(0x23, 1);
    bigEndian(std::bit_cast<std::uint64_t>(value), 8);
    return ref;
}

Writer::Ref Writer::string(const QString& value)
{
    const Ref ref = begin();
    // The marker precedes the characters, so the form must be settled first. One character above
    // 0x7F, such as U+00E9, puts the whole text into two-byte units; the count is in units in both
    // forms.
    bool ascii = true;
    for (QChar c : value) {
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        marker(0x5, std::uint64_t(value.size()));
        const QByteArray latin = value.toLatin1();
        bytes(latin.constData(), std::size_t(latin.size()));
    } else {
        marker(0x6, std::uint64_t(value.size()));
        for (QChar c : value)
            bigEndian(c.unicode(), 2);
    }
    return ref;
}

Writer::Ref Writer::data(QByteArrayView value)
{
    const Ref ref = begin();
    marker(0x4, std::uint64_t(value.size()));
    bytes(value.data(), std::size_t(value.size()));
    return ref;
}

// The elements must be Refs this Writer has returned; nothing checks them. As those are lower than
// the new one, no cycle can arise.
Writer::Ref Writer::array(std::span<const Ref> elements)
{
    const Ref ref = begin();
    marker(0xA, elements.size());
    for (Ref element : elements)
        bigEndian(element, kRefSize);
    return ref;
}

// The keys go out as one run and the values as a second, as object() reads them. Keys must refer
// to strings, or decode() refuses the list.
Writer::Ref Writer::dictionary(std::span<const std::pair<Ref, Ref>> entries)
{
    const Ref ref = begin();
    marker(0xD, entries.size());
    for (const auto& entry : entries)
        bigEndian(entry.first, kRefSize);
    for (const auto& entry : entries)
        bigEndian(entry.second, kRefSize);
    return ref;
}

void Writer::finish(Ref top)
{
    // Taken before the offsets are written, as bytesWritten() moves on with them.
    const std::uint64_t tableAt = bytesWritten();
    for (std::uint64_t offset : m_offsets)
        bigEndian(offset, kOffsetSize);
    // These six bytes, two sizes and three 8-byte numbers make up the 32-byte trailer.
    const char unused[6] = {};
    bytes(unused, sizeof unused);
    bigEndian(kOffsetSize, 1);
    bigEndian(kRefSize, 1);
    bigEndian(m_offsets.size(), 8);
    bigEndian(top, 8);
    bigEndian(tableAt, 8);
    // Without this, a remainder shorter than kFlushAt would never reach the sink.
    flush();
}

} // namespace vf::BinaryPropertyList
