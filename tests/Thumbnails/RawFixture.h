#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <array>
#include <vector>

// Raw photos made in the test, laid out as a DNG is: a first directory for the sensor data (here
// without any, so nothing but a preview can make a picture of it), a sub-directory holding a
// JPEG preview as one strip, and a second directory holding a small JPEG thumbnail.
namespace vf::test {

using Quadrants = std::array<QColor, 4>;   // top left, top right, bottom left, bottom right

inline QByteArray quadrantJpeg(QSize size, const Quadrants& colours, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, colours[std::size_t((y >= size.height() / 2) * 2 + (x >= size.width() / 2))]);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return jpeg;
}

// A progressive picture with its last scan repeated `times` more: each one another pass over
// all of the picture, a few bytes in the file.
inline QByteArray withLastScanRepeated(const QByteArray& progressive, unsigned times)
{
    qsizetype last = -1;
    for (qsizetype i = progressive.size() - 2; i >= 0 && last < 0; --i)
        if (uchar(progressive[i]) == 0xFF && uchar(progressive[i + 1]) == 0xDA)
            last = i;
    QByteArray repeated = progressive;
    if (last < 0)
        return repeated;
    const QByteArray scan = progressive.mid(last, progressive.size() - 2 - last);
    for (unsigned i = 0; i < times; ++i)
        repeated.insert(repeated.size() - 2, scan);
    return repeated;
}

struct RawLayout {
    bool little = true;
    quint16 mark = 42;
    int orientation = 1;
    QByteArray preview;     // in a sub-directory of the first; none when empty
    QSize previewSize;
    QByteArray thumbnail;   // in the second directory; none when empty
};

// The file, and where its parts sit for damaging them on purpose (-1 for parts it lacks).
struct RawFile {
    QByteArray bytes;
    bool little = true;
    qsizetype firstDirectory = -1;
    qsizetype firstNext = -1;          // the first directory's pointer to the next
    qsizetype subDirectories = -1;     // the value of the first directory's sub-directory entry
    qsizetype subDirectory = -1;
    qsizetype subNext = -1;
    qsizetype stripOffset = -1;        // the values of the preview's strip entries
    qsizetype stripLength = -1;
    qsizetype preview = -1;            // the preview's bytes

    void put16(qsizetype at, quint32 value)
    {
        for (int i = 0; i < 2; ++i)
            bytes[at + i] = char(value >> (little ? 8 * i : 8 - 8 * i));
    }
    void put32(qsizetype at, quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (little ? 8 * i : 24 - 8 * i));
    }
};

class RawWriter {
public:
    struct Entry {
        quint16 tag;
        quint16 type;   // 3 short, 4 long
        quint32 value;
    };

    explicit RawWriter(bool little) { m_file.little = little; }

    RawFile& file() { return m_file; }
    qsizetype size() const { return m_file.bytes.size(); }

    void raw16(quint32 v)
    {
        m_file.bytes.append(2, '\0');
        m_file.put16(size() - 2, v);
    }
    void raw32(quint32 v)
    {
        m_file.bytes.append(4, '\0');
        m_file.put32(size() - 4, v);
    }
    qsizetype blob(const QByteArray& bytes)
    {
        const qsizetype at = size();
        m_file.bytes.append(bytes);
        if (size() % 2)
            m_file.bytes.append('\0');
        return at;
    }
    // Writes a directory; answers where it starts. `valueAt` gets where each entry's value sits.
    qsizetype directory(const std::vector<Entry>& entries, quint32 next, std::vector<qsizetype>* valueAt = nullptr)
    {
        const qsizetype at = size();
        raw16(quint32(entries.size()));
        for (const Entry& e : entries) {
            raw16(e.tag);
            raw16(e.type);
            raw32(1);
            if (valueAt)
                valueAt->push_back(size());
            if (e.type == 3) {
                raw16(e.value);
                raw16(0);
            } else {
                raw32(e.value);
            }
        }
        raw32(next);
        return at;
    }

private:
    RawFile m_file;
};

inline RawFile rawPhoto(const RawLayout& layout)
{
    RawWriter w(layout.little);
    w.file().bytes.append(layout.little ? "II" : "MM");
    w.raw16(layout.mark);
    w.raw32(0);   // the first directory, written last
    const qsizetype preview = layout.preview.isEmpty() ? -1 : w.blob(layout.preview);
    const qsizetype thumbnail = layout.thumbnail.isEmpty() ? -1 : w.blob(layout.thumbnail);
    quint32 sub = 0, second = 0;
    if (preview >= 0) {
        std::vector<qsizetype> at;
        sub = quint32(w.directory({{0x00FE, 4, 1},
                                   {0x0100, 4, quint32(layout.previewSize.width())},
                                   {0x0101, 4, quint32(layout.previewSize.height())},
                                   {0x0103, 3, 7},
                                   {0x0111, 4, quint32(preview)},
                                   {0x0117, 4, quint32(layout.preview.size())}},
                                  0, &at));
        w.file().subDirectory = sub;
        w.file().subNext = w.size() - 4;
        w.file().stripOffset = at[4];
        w.file().stripLength = at[5];
        w.file().preview = preview;
    }
    if (thumbnail >= 0)
        second = quint32(w.directory(
            {{0x00FE, 4, 1}, {0x0103, 3, 6}, {0x0201, 4, quint32(thumbnail)}, {0x0202, 4, quint32(layout.thumbnail.size())}},
            0));
    std::vector<RawWriter::Entry> first {{0x00FE, 4, 0}, {0x0100, 4, 6000}, {0x0101, 4, 4000},
                                         {0x0112, 3, quint32(layout.orientation)}};
    if (sub)
        first.push_back({0x014A, 4, sub});
    std::vector<qsizetype> at;
    const qsizetype firstAt = w.directory(first, second, &at);
    RawFile& file = w.file();
    file.firstDirectory = firstAt;
    file.firstNext = w.size() - 4;
    if (sub)
        file.subDirectories = at.back();
    file.put32(4, quint32(firstAt));
    return file;
}

} // namespace vf::test
