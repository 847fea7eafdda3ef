#include "NativeReaders/JpegScans.h"
#include "Samples.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace vf {
namespace {

QByteArray jpeg(bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(test::filled(64, 48, Qt::red));
    return bytes;
}

QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray out;
    for (const unsigned char v : values)
        out.append(char(v));
    return out;
}

// Scan data holding what a decoder passes over: a stuffed 0xFF, a restart, fill before a marker.
QByteArray scan()
{
    return bytes({0xFF, 0xDA, 0x00, 0x03, 0x01, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF});
}

// Counted whole and a byte at a time, the scans are the same: a picture read in windows splits
// markers and lengths anywhere.
TEST(JpegScans, CountsScansAsADecoderFindsThemWhereverTheBytesAreSplit)
{
    const QByteArray soi = bytes({0xFF, 0xD8});
    const QByteArray eoi = bytes({0xFF, 0xD9});
    // A comment whose body looks like a scan's marker: skipped by its length.
    const QByteArray comment = bytes({0xFF, 0xFE, 0x00, 0x06, 0xFF, 0xDA, 0x00, 0x02});
    const QByteArray progressive = jpeg(true);
    struct Case {
        const char* name;
        QByteArray jpeg;
        unsigned limit;
        unsigned expected;
    };
    const Case cases[] = {
        {"baseline", jpeg(false), 64, 1},
        {"hand-made-scans", soi + comment + scan() + scan() + scan() + eoi, 64, 3},
        {"counted-to-one-past-the-limit", soi + scan() + scan() + scan() + scan() + eoi, 2, 3},
        {"nothing-after-the-end", soi + scan() + eoi + scan() + scan(), 64, 1},
        {"a-length-below-two-stops", soi + scan() + bytes({0xFF, 0xC4, 0x00, 0x01}) + scan() + eoi, 64, 1},
        {"cut-short", soi + scan().left(3), 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegScans::count(c.jpeg, c.limit), c.expected);
        JpegScans::Counter counter(c.limit);
        for (const char byte : c.jpeg)
            counter.feed(&byte, 1);
        EXPECT_EQ(counter.scans(), c.expected);
    }
    EXPECT_GT(JpegScans::count(progressive, 64), 1u) << "Qt's progressive writer makes several scans";
}

// From the device's position, past windows of 64 KiB, and the device left where it was.
TEST(JpegScans, ADeviceIsCountedFromItsPositionAndLeftThere)
{
    const QByteArray prefix(100, 'x');
    const QByteArray soi = bytes({0xFF, 0xD8});
    // A comment as long as a segment can be, so the scans sit past the first window.
    QByteArray padding;
    for (int i = 0; i < 2; ++i)
        padding += bytes({0xFF, 0xFE, 0xFF, 0xFF}) + QByteArray(0xFFFF - 2, 'c');
    QByteArray within = soi + padding;
    for (unsigned i = 0; i < JpegScans::scanLimit; ++i)
        within += scan();
    const QByteArray past = within + scan();
    struct Case {
        const char* name;
        QByteArray jpeg;
        bool tooMany;
    };
    const Case cases[] = {{"at-the-limit", within, false}, {"one-past-the-limit", past, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = prefix + c.jpeg + bytes({0xFF, 0xD9});
        QBuffer device(&file);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        ASSERT_TRUE(device.seek(prefix.size()));
        EXPECT_EQ(JpegScans::hasTooMany(device), c.tooMany);
        EXPECT_EQ(device.pos(), prefix.size());
    }
}

} // namespace
} // namespace vf
