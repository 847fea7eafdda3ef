/*
 * Builds tar archives in memory, as pieces to be joined in order with end() last. header() lays
 * out one 512-byte block from a Header, and member() puts the padded content behind it. The
 * helpers for files, folders, links, pax records and long names fill a Header and go through
 * member(). A pax or long-name piece comes before the member it describes.
 */
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Writes tar streams byte by byte, with correct checksums unless told otherwise, for archives no
// well-behaved program writes: hostile names, oversized fields, broken numbers.
namespace vf::test::TarStream {

struct Header {
    std::string name;
    char type = '0';
    std::int64_t size = 0;
    std::uint32_t mode = 0644;
    std::int64_t mtime = 1'700'000'000;
    std::string link {};
    std::string prefix {};
    // The literal is in two parts because "\000" would be read as a single octal escape, losing
    // the version digits.
    QByteArray magic = QByteArray("ustar\0" "00", 8);
    // Replaces the octal size field (12 bytes), e.g. with base-256 bytes.
    std::optional<QByteArray> sizeField {};
    std::optional<QByteArray> mtimeField {};
    bool signedChecksum = false;
    bool badChecksum = false;
};

// Longer input is cut at the field's length, and shorter input leaves the block's zeros behind it.
// A name of exactly 100 bytes therefore has no terminator.
inline void put(QByteArray& block, int offset, int length, const QByteArray& bytes)
{
    for (int i = 0; i < length && i < bytes.size(); ++i)
        block[offset + i] = bytes[i];
}

// Zero-padded digits and a closing NUL: octal(0644, 8) gives "0000644" and the NUL. The 12-byte
// size field holds eleven digits, at most 8589934591; a larger size needs base256() through
// sizeField.
inline QByteArray octal(std::int64_t value, int width)
{
    QByteArray digits = QByteArray::number(qlonglong(value), 8);
    return digits.rightJustified(width - 1, '0') + '\0';
}

// Base-256 with the top bit set, big-endian, `width` bytes.
inline QByteArray base256(std::uint64_t value, int width = 12)
{
    // Filled from the last byte backwards, so 256 ends in the bytes 01 00. At the default width
    // the value takes only the last eight bytes, which leaves the first free for the marker bit.
    QByteArray field(width, '\0');
    for (int i = width - 1; i >= 0; --i) {
        field[i] = char(value & 0xff);
        value >>= 8;
    }
    field[0] = char(static_cast<unsigned char>(field[0]) | 0x80);
    return field;
}

inline QByteArray header(const Header& h)
{
    QByteArray block(512, '\0');
    put(block, 0, 100, QByteArray::fromStdString(h.name));
    put(block, 100, 8, octal(h.mode, 8));
    put(block, 108, 8, octal(0, 8));
    put(block, 116, 8, octal(0, 8));
    put(block, 124, 12, h.sizeField.value_or(octal(h.size, 12)));
    put(block, 136, 12, h.mtimeField.value_or(octal(h.mtime, 12)));
    block[156] = h.type;
    put(block, 157, 100, QByteArray::fromStdString(h.link));
    put(block, 257, 8, h.magic);
    put(block, 345, 155, QByteArray::fromStdString(h.prefix));
    std::int64_t sum = 0;
    for (int i = 0; i < 512; ++i) {
        // The checksum's own eight bytes count as spaces, since the sum is not known yet.
        const char byte = i >= 148 && i < 156 ? ' ' : block[i];
        // The two ways of summing differ only when a byte is above 127, as in a name that is not
        // ASCII or a base-256 field.
        sum += h.signedChecksum ? std::int64_t(static_cast<signed char>(byte)) : std::int64_t(static_cast<unsigned char>(byte));
    }
    if (h.badChecksum)
        sum += 1;
    // Six digits, a NUL and a space fill the field. A signed sum can fall below zero, which octal
    // digits cannot express.
    put(block, 148, 8, sum < 0 ? QByteArray("-") : octal(sum, 7) + ' ');
    return block;
}

inline QByteArray padded(const QByteArray& content)
{
    // The outer remainder keeps full blocks unpadded: 513 bytes get 511 zeros, while 512 or none
    // get no padding.
    return content + QByteArray((512 - content.size() % 512) % 512, '\0');
}

// A header and its content, padded to whole blocks; the size is the content's unless given.
inline QByteArray member(Header h, const QByteArray& content = {})
{
    // A zero size counts as not given. To declare zero in front of real content, set sizeField.
    if (!h.sizeField && h.size == 0)
        h.size = content.size();
    return header(h) + padded(content);
}

inline QByteArray file(const std::string& name, const QByteArray& content, std::uint32_t mode = 0644)
{
    return member({.name = name, .type = '0', .mode = mode}, content);
}

inline QByteArray folder(const std::string& name)
{
    return member({.name = name, .type = '5', .mode = 0755});
}

inline QByteArray symlink(const std::string& name, const std::string& target)
{
    return member({.name = name, .type = '2', .mode = 0777, .link = target});
}

inline QByteArray hardlink(const std::string& name, const std::string& target)
{
    return member({.name = name, .type = '1', .link = target});
}

// One pax record: its length counts itself.
inline QByteArray paxRecord(const QByteArray& key, const QByteArray& value)
{
    const QByteArray body = " " + key + "=" + value + "\n";
    // Starts from a one-digit length and grows until the digits fit: " path=a\n" is 8 bytes and
    // gives 9, while " path=ab\n" is 9 bytes, where 10 fails and 11 fits.
    qsizetype length = body.size() + 1;
    while (QByteArray::number(length).size() + body.size() != length)
        ++length;
    return QByteArray::number(length) + body;
}

// Type 'x' applies to the next member, 'g' to all that follow. The map writes the records sorted
// by key.
inline QByteArray pax(const std::map<QByteArray, QByteArray>& records, char type = 'x')
{
    QByteArray data;
    for (const auto& [key, value] : records)
        data += paxRecord(key, value);
    return member({.name = "PaxHeader", .type = type}, data);
}

// The name travels as content, its NUL counted in the size. Type 'K' carries a long link target
// instead.
inline QByteArray longName(const std::string& name, char type = 'L')
{
    return member({.name = "././@LongLink", .type = type, .magic = QByteArray("ustar  \0", 8)},
                  QByteArray::fromStdString(name) + '\0');
}

inline QByteArray end()
{
    return QByteArray(1024, '\0');
}

} // namespace vf::test::TarStream
