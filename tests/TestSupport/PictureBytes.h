#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

#include <string>

// Picture files made in memory for tests: real encodings, and headers that only claim a size.
namespace vf::test {

inline quint32 pngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(pngCrc(body), crc.data());
    return length + body + crc;
}

// A PNG whose header claims the size; its few pixel bytes stop far short of it.
inline QByteArray claimedPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;   // bit depth
    header[9] = 6;   // RGBA
    const QByteArray pixels = qCompress(QByteArray(64, '\0')).mid(4);   // a zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", pixels)
        + pngChunk("IEND", {});
}

// A picture of one colour, encoded by Qt in the format ("PNG", "JPEG").
inline QByteArray encodedPicture(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An animated GIF of 1×1 frames.
inline QByteArray gifFrames(int frames)
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));   // two colours
    for (int i = 0; i < frames; ++i) {
        gif.append(QByteArray("\x21\xf9\x04\x00\x01\x00\x00\x00", 8));          // 10 ms a frame
        gif.append(QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10)); // the frame
        gif.append(QByteArray("\x02\x02\x44\x01\x00", 5));                       // clear, 0, end
    }
    gif.append(';');
    return gif;
}

inline std::string bytes(const QByteArray& data)
{
    return data.toStdString();
}

} // namespace vf::test
