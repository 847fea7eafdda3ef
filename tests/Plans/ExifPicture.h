/*
 * Builds a small JPEG in memory with hand-made Exif data. jpeg() lays out a little-endian TIFF
 * block with a first directory that points to a second one holding the date, lets Qt encode a
 * plain picture and splices the block in behind the JPEG's start marker. directory() turns entries
 * into bytes; its offsets count from the start of the TIFF block, so its result has to be placed
 * exactly at the position it was given.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf::test {

// A small JPEG whose APP1 block names a camera model and a capture date with its offset, each
// only when given: the texts go in exactly as written, spaces included.
class ExifPicture {
public:
    static QByteArray jpeg(const std::optional<QByteArray>& model, const std::optional<QByteArray>& taken,
                           const QByteArray& offset = "+02:00")
    {
        std::vector<Entry> exif;
        if (taken) {
            exif.push_back({0x9003, 2, ascii(*taken)});
            // Written only along with a date; without one, the offset argument has no effect.
            exif.push_back({0x9011, 2, ascii(offset)});
        }
        std::vector<Entry> first;
        if (model)
            first.push_back({0x0110, 2, ascii(*model)});
        if (!exif.empty())
            first.push_back({0x8769, 4, le32(0)});   // where the EXIF directory starts, set below
        // The pointer takes four bytes whatever its value, so measuring with the placeholder 0
        // gives the right size. With a date and no model: 8 + 2 + 12 + 4 = 26.
        const std::uint32_t exifAt = 8 + std::uint32_t(directory(first, 8).size());
        // The pointer was added last, so back() is that entry and not the model.
        if (!exif.empty())
            first.back().value = le32(exifAt);
        const QByteArray tiff = QByteArray("II*\0", 4) + le32(8) + directory(first, 8) + directory(exif, exifAt);

        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        const QByteArray block = QByteArray("Exif\0\0", 6) + tiff;
        QByteArray length(2, '\0');
        // JPEG lengths are big-endian, unlike the TIFF data, and include their own two bytes but
        // not the marker. The field has 16 bits, so the block may have at most 65533 bytes.
        qToBigEndian(quint16(block.size() + 2), length.data());
        // The first two bytes of the encoded picture are its start marker; the rest follows the
        // new block unchanged.
        return encoded.left(2) + QByteArray("\xFF\xE1", 2) + length + block + encoded.mid(2);
    }

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;   // 2 text, 4 a 32-bit number
        QByteArray value;
    };

    // The closing zero byte is part of the value and is counted in the entry.
    static QByteArray ascii(const QByteArray& text) { return text + QByteArray(1, '\0'); }
    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }

    // One directory placed at `at`, followed by the values longer than four bytes.
    static QByteArray directory(const std::vector<Entry>& entries, std::uint32_t at)
    {
        if (entries.empty())
            return {};
        QByteArray table = le16(quint16(entries.size()));
        QByteArray data;
        // Values start behind the entry count (2 bytes), 12 bytes per entry and the 4-byte link to
        // a next directory.
        const std::uint32_t dataAt = at + 2 + 12 * std::uint32_t(entries.size()) + 4;
        for (const Entry& e : entries) {
            const auto count = quint32(e.type == 2 ? e.value.size() : 1);
            table += le16(e.tag) + le16(e.type) + le32(count);
            // Up to four bytes sit in the entry itself, padded with zeros; longer values are
            // stored behind the table and the entry holds their offset. "+02:00" with its zero
            // byte is 7 bytes, so it goes behind and is padded to 8, which keeps the next offset
            // even.
            if (e.value.size() <= 4) {
                table += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                table += le32(dataAt + quint32(data.size()));
                data += e.value;
                if (data.size() % 2)
                    data += '\0';
            }
        }
        // A zero link says that no further directory follows.
        return table + le32(0) + data;
    }
};

} // namespace vf::test
