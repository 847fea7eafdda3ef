/*
 * Checks what WQImageReader and WQImageFile report for pictures held in memory and on disk: size,
 * type, EXIF facts, thumbnails and errors. In-memory samples are encoded by Qt and given EXIF
 * through the TIFF helpers, while tests needing files written by other programs run convert and
 * exiftool and are skipped without them. A reader is opened under byte, pixel and frame limits,
 * and then gives metadata and thumbnails; a failed thumbnail leaves the reader failed. Disk tests
 * also cover links, special files, sparse files and a file that shrinks while open.
 */
#include "NativeReaders/WQImageFile.h"
#include "NativeReaders/WQImageReader.h"
#include "Samples.h"
#include "TestSupport/TempTree.h"

#include <QColor>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace vf {
namespace {

using test::asciiEntry;
using test::rationalEntry;
using test::shortEntry;
using test::TiffEntry;

// Shared expected errors. In the tests below fileTooLarge answers an input over the byte limit or
// a pixel or frame limit of zero, and fileCorrupt answers too many pixels or frames and content
// that cannot be read.
const NativeReadError corrupt = NativeReadError::file(NativeReadError::fileCorrupt);
const NativeReadError tooLarge = NativeReadError::file(NativeReadError::fileTooLarge);

QByteArray smallJpeg()
{
    return test::encoded(test::filled(40, 30, Qt::red), "JPEG");
}

TEST(WQImageReader, OpeningLimits)
{
    const QByteArray jpeg = smallJpeg();
    const quint64 bytes = quint64(jpeg.size());
    struct Case {
        const char* name;
        quint64 byteLimit, pixelLimit, frameLimit;
        std::optional<NativeReadError> error;
    };
    // Limits are inclusive: exactly 40 x 30 = 1200 pixels and exactly the encoded size pass. One
    // pixel less gives fileCorrupt, but a limit of 0 gives fileTooLarge. The largest 64-bit values
    // must pass too, so arithmetic on a limit may not wrap.
    const std::vector<Case> cases = {
        {"all within", bytes, 1200, 1, std::nullopt},
        {"one byte too many", bytes - 1, 1200, 1, tooLarge},
        {"no frames allowed", bytes, 1200, 0, tooLarge},
        {"no pixels allowed", bytes, 0, 1, tooLarge},
        {"one pixel too many", bytes, 1199, 1, corrupt},
        {"huge limits", ~0ull, ~0ull, ~0ull, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = WQImageReader::openData(jpeg, c.byteLimit, c.pixelLimit, c.frameLimit);
        if (c.error) {
            ASSERT_FALSE(reader.has_value());
            EXPECT_EQ(reader.error(), *c.error);
        } else {
            ASSERT_TRUE(reader.has_value());
            EXPECT_EQ((*reader)->metadata().width, 40);
            EXPECT_EQ((*reader)->metadata().height, 30);
            EXPECT_EQ((*reader)->metadata().typeIdentifier, QStringLiteral("image/jpeg"));
        }
    }
}

TEST(WQImageReader, AnimationFramesAgainstTheLimit)
{
    if (!test::haveTool(QStringLiteral("convert")))
        GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
    test::TempTree tree;
    const std::string gif = tree.path("three.gif");
    ASSERT_TRUE(test::runTool(QStringLiteral("convert"),
                              {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"),
                               QStringLiteral("xc:green"), QStringLiteral("xc:blue"), QStringLiteral("-loop"),
                               QStringLiteral("0"), QString::fromStdString(gif)}));
    const QByteArray data = test::readFile(gif);
    // Bytes and pixels are unlimited, which leaves the frame count to decide: the three canvases
    // make 3 frames, which pass a limit of 3 and fail one of 2.
    EXPECT_TRUE(WQImageReader::openData(data, ~0ull, ~0ull, 3).has_value());
    const auto refused = WQImageReader::openData(data, ~0ull, ~0ull, 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), corrupt);
}

// One row of the metadata table. An empty list leaves its directory out, apart from IFD0, which is
// written even with no entries.
struct MetadataCase {
    const char* name;
    std::vector<TiffEntry> ifd0, exif, gps;
    std::function<void(const WQImageMetadata&)> check;
};

TEST(WQImageReader, MetadataRules)
{
    // asciiEntry adds a NUL, so these are stored with counts of 1025 and 1026; the limit of 1024
    // is on the text without it.
    const QByteArray model1024(1024, 'm');
    const QByteArray model1025(1025, 'm');
    // GPS tags 1 and 2 are the latitude's reference and its degrees, minutes and seconds; 3 and 4
    // are the longitude's. 73, 30, 0 gives 73 + 30/60 = 73.5, and W makes it negative. A value out
    // of range, a zero denominator or a reference that is absent or in lower case leaves that
    // field unset rather than failing the read.
    const std::vector<MetadataCase> cases = {
        {"latitude 45 south, longitude 73.5 west", {}, {},
         {asciiEntry(1, "S"), rationalEntry(2, {{45, 1}, {0, 1}, {0, 1}}), asciiEntry(3, "W"),
          rationalEntry(4, {{73, 1}, {30, 1}, {0, 1}})},
         [](const WQImageMetadata& m) {
             EXPECT_EQ(m.latitude, -45.0);
             EXPECT_EQ(m.longitude, -73.5);
         }},
        {"latitude 91 is out of range", {}, {}, {asciiEntry(1, "N"), rationalEntry(2, {{91, 1}, {0, 1}, {0, 1}})},
         [](const WQImageMetadata& m) { EXPECT_FALSE(m.latitude); }},
        {"longitude 180 is kept", {}, {}, {asciiEntry(3, "E"), rationalEntry(4, {{180, 1}, {0, 1}, {0, 1}})},
         [](const WQImageMetadata& m) { EXPECT_EQ(m.longitude, 180.0); }},
        {"lower-case reference", {}, {}, {asciiEntry(1, "s"), rationalEntry(2, {{45, 1}, {0, 1}, {0, 1}})},
         [](const WQImageMetadata& m) { EXPECT_FALSE(m.latitude); }},
        {"no reference", {}, {}, {rationalEntry(2, {{45, 1}, {0, 1}, {0, 1}})},
         [](const WQImageMetadata& m) { EXPECT_FALSE(m.latitude); }},
        {"zero denominator", {}, {}, {asciiEntry(1, "N"), rationalEntry(2, {{45, 1}, {30, 0}, {0, 1}})},
         [](const WQImageMetadata& m) { EXPECT_FALSE(m.latitude); }},
        {"ISO list gives its first", {}, {shortEntry(0x8827, {100, 200})}, {},
         [](const WQImageMetadata& m) { EXPECT_EQ(m.iso, 100.0); }},
        {"empty ISO list", {}, {TiffEntry {0x8827, 3, 0, {}}}, {},
         [](const WQImageMetadata& m) { EXPECT_FALSE(m.iso); }},
        {"camera model of 1024 units", {asciiEntry(0x0110, model1024)}, {}, {},
         [&](const WQImageMetadata& m) { EXPECT_EQ(m.cameraModel, QString::fromLatin1(model1024)); }},
        {"camera model of 1025 units", {asciiEntry(0x0110, model1025), asciiEntry(0x010F, "Acme")}, {}, {},
         [](const WQImageMetadata& m) {
             // The overlong model is dropped, not shortened, and its neighbour is still read.
             EXPECT_FALSE(m.cameraModel);
             EXPECT_EQ(m.cameraMake, QStringLiteral("Acme"));
         }},
        {"UTF-8 lens, Latin-1 make", {asciiEntry(0x010F, "Caf\xe9")}, {asciiEntry(0xA434, "Zoom \xc2\xb5")}, {},
         [](const WQImageMetadata& m) {
             // E9 alone is not valid UTF-8, so the make falls back to Latin-1; C2 B5 is valid and
             // gives one character, where Latin-1 would give two.
             EXPECT_EQ(m.cameraMake, QStringLiteral("Café"));
             EXPECT_EQ(m.lensModel, QStringLiteral("Zoom µ"));
         }},
        {"exposure 0 and aperture 0/0 are absent", {},
         {rationalEntry(0x829A, {{0, 1}}), rationalEntry(0x829D, {{0, 0}}), rationalEntry(0x920A, {{35, 1}})}, {},
         [](const WQImageMetadata& m) {
             // 0/1 is a valid fraction but no usable exposure, and 0/0 has no value; the focal
             // length of 35/1 shows the rest of the directory is still read.
             EXPECT_FALSE(m.exposureTime);
             EXPECT_FALSE(m.aperture);
             EXPECT_EQ(m.focalLength, 35.0);
         }},
        {"digitized date when there is no original", {}, {asciiEntry(0x9004, "2024:02:29 10:00:00")}, {},
         [](const WQImageMetadata& m) { EXPECT_EQ(m.captureDate, QStringLiteral("2024:02:29 10:00:00")); }},
        {"orientation out of range", {shortEntry(0x0112, {9})}, {}, {},
         [](const WQImageMetadata& m) { EXPECT_EQ(m.orientation, 0); }},
        {"orientation 8", {shortEntry(0x0112, {8})}, {}, {},
         [](const WQImageMetadata& m) { EXPECT_EQ(m.orientation, 8); }},
    };
    const QByteArray jpeg = smallJpeg();
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metadata = WQImageReader::metadataFromData(test::jpegWithExif(jpeg, test::tiffBlock(c.ifd0, c.exif, c.gps)));
        ASSERT_TRUE(metadata.has_value());
        EXPECT_EQ(metadata->width, 40);
        c.check(*metadata);
    }
}

TEST(WQImageReader, PhotoTaggedByExiftool)
{
    if (!test::haveTool(QStringLiteral("exiftool")) || !test::haveTool(QStringLiteral("convert")))
        GTEST_SKIP() << "exiftool or ImageMagick is not installed (scripts/setup installs them)";
    test::TempTree tree;
    const QString photo = QString::fromStdString(tree.path("photo.jpg"));
    ASSERT_TRUE(test::runTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                                                         QStringLiteral("xc:gray"), photo}));
    // The # makes exiftool take the orientation as a number. -overwrite_original stops it from
    // keeping a backup beside the photo.
    ASSERT_TRUE(test::runTool(
        QStringLiteral("exiftool"),
        {QStringLiteral("-overwrite_original"), QStringLiteral("-Orientation#=6"), QStringLiteral("-Make=ACME"),
         QStringLiteral("-Model=ACME Z9"), QStringLiteral("-LensModel=Wide 24mm"),
         QStringLiteral("-DateTimeOriginal=2024:02:29 10:00:00"), QStringLiteral("-OffsetTimeOriginal=+09:00"),
         QStringLiteral("-ExposureTime=1/250"), QStringLiteral("-FNumber=2.8"), QStringLiteral("-ISO=400"),
         QStringLiteral("-FocalLength=24"), QStringLiteral("-FocalLengthIn35mmFormat=36"),
         QStringLiteral("-GPSLatitude=45.5"), QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=73.5"),
         QStringLiteral("-GPSLongitudeRef=W"), photo}));
    const auto m = WQImageReader::metadataAtURL(URL::fileURL(photo));
    ASSERT_TRUE(m.has_value()) << m.error().message().toStdString();
    // Orientation 6 swaps the sides on display, but the metadata gives them as stored.
    EXPECT_EQ(m->width, 4000);
    EXPECT_EQ(m->height, 3000);
    EXPECT_EQ(m->orientation, 6);
    EXPECT_EQ(m->typeIdentifier, QStringLiteral("image/jpeg"));
    EXPECT_EQ(m->cameraMake, QStringLiteral("ACME"));
    EXPECT_EQ(m->cameraModel, QStringLiteral("ACME Z9"));
    EXPECT_EQ(m->lensModel, QStringLiteral("Wide 24mm"));
    EXPECT_EQ(m->captureDate, QStringLiteral("2024:02:29 10:00:00"));
    EXPECT_EQ(m->captureOffset, QStringLiteral("+09:00"));
    // 1/250 is 0.004. An absent value becomes 0 and fails the comparison.
    EXPECT_DOUBLE_EQ(m->exposureTime.value_or(0), 0.004);
    EXPECT_DOUBLE_EQ(m->aperture.value_or(0), 2.8);
    EXPECT_EQ(m->iso, 400.0);
    EXPECT_DOUBLE_EQ(m->focalLength.value_or(0), 24.0);
    EXPECT_EQ(m->focalLength35mm, 36.0);
    // Coordinates are stored as degree, minute and second fractions, so they may come back
    // slightly rounded. West is negative.
    EXPECT_NEAR(m->latitude.value_or(0), 45.5, 1e-6);
    EXPECT_NEAR(m->longitude.value_or(0), -73.5, 1e-6);
    // The same bytes in memory give the same facts.
    EXPECT_EQ(WQImageReader::metadataFromData(test::readFile(photo.toStdString())), m);
}

TEST(WQImageReader, EXIFInPNGWebPAndTIFF)
{
    if (!test::haveTool(QStringLiteral("exiftool")) || !test::haveTool(QStringLiteral("convert")))
        GTEST_SKIP() << "exiftool or ImageMagick is not installed (scripts/setup installs them)";
    test::TempTree tree;
    // Each name serves as the file extension, from which convert picks the format, and as the end
    // of the expected MIME type.
    for (const char* type : {"png", "webp", "tiff"}) {
        SCOPED_TRACE(type);
        const QString file = QString::fromStdString(tree.path(std::string("picture.") + type));
        ASSERT_TRUE(test::runTool(QStringLiteral("convert"),
                                  {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("xc:blue"), file}));
        ASSERT_TRUE(test::runTool(QStringLiteral("exiftool"),
                                  {QStringLiteral("-overwrite_original"), QStringLiteral("-Orientation#=8"),
                                   QStringLiteral("-Model=Scanner"), file}));
        const auto m = WQImageReader::metadataAtURL(URL::fileURL(file));
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->width, 64);
        EXPECT_EQ(m->height, 48);
        EXPECT_EQ(m->orientation, 8);
        EXPECT_EQ(m->cameraModel, QStringLiteral("Scanner"));
        EXPECT_EQ(m->typeIdentifier, QStringLiteral("image/") + QLatin1String(type));
    }
}

TEST(WQImageReader, FilesThatAreNoRegularPicture)
{
    test::TempTree tree;
    test::writeFile(tree.path("real.png"), test::encoded(test::filled(5, 4, Qt::green), "PNG"));
    const std::string link = tree.symlink("link.png", "real.png");
    const std::string empty = tree.file("empty.png");
    const std::string folder = tree.folder("folder.png");
    // No process writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    const std::string fifo = tree.fifo("fifo.png");
    const std::string svg = tree.file("vector.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");

    // Shows that the link's target is readable, so ELOOP below is down to the link.
    EXPECT_EQ(WQImageReader::metadataAtURL(URL::fileURL(tree.path("real.png")))->width, 5);
    const auto viaLink = WQImageReader::metadataAtURL(URL::fileURL(link));
    ASSERT_FALSE(viaLink.has_value());
    EXPECT_EQ(viaLink.error(), NativeReadError::posix(ELOOP));
    const auto missing = WQImageReader::metadataAtURL(URL::fileURL(tree.path("missing.png")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), NativeReadError::posix(ENOENT));
    // These exist and are not links, so they get fileCorrupt rather than a system error: an empty
    // file, a folder, a FIFO and a vector picture.
    for (const std::string& path : {empty, folder, fifo, svg}) {
        SCOPED_TRACE(path);
        const auto m = WQImageReader::metadataAtURL(URL::fileURL(path));
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error(), corrupt);
    }
}

// Bytes this thread has read through read(2) and its kin so far.
std::int64_t bytesReadByThisThread()
{
    // The counter is per thread, so work of other threads does not disturb it. Reading this file
    // adds to the counter as well, a small amount that ends up in the difference the test takes.
    const QByteArray io = test::readFile("/proc/thread-self/io");
    for (const QByteArray& line : io.split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // Negative when the file or its line is absent, which the test below rejects before it
    // measures.
    return -1;
}

TEST(WQImageReader, APictureHeaderFollowedByHolesIsReadOnlyAsFarAsItsHeader)
{
    test::TempTree tree;
    // A JPEG cut after its first segment, whose next marker a decoder would scan for; a WebP whose
    // decoder would take in the whole file.
    const QByteArray jpeg = smallJpeg();
    ASSERT_EQ(quint8(jpeg[2]), 0xFF);
    // The segment starts after the 2-byte start marker; its big-endian length at bytes 4 and 5
    // counts itself but not its own marker. A length of 16 ends the segment at 4 + 16 = 20.
    const qsizetype firstSegment = 4 + (quint8(jpeg[4]) << 8 | quint8(jpeg[5]));
    struct Case {
        const char* name;
        QByteArray head;
        std::optional<QSize> size;   // none: no size can be read
    };
    const Case cases[] = {
        {"jpeg.jpg", jpeg.left(firstSegment), std::nullopt},
        {"webp.webp", test::encoded(test::filled(40, 30, Qt::red), "WEBP"), QSize(40, 30)},
    };
    for (const Case& c : cases) {
        const std::string path = tree.path(c.name);
        test::writeFile(path, c.head);
        // Extends the file to 2 GiB with a hole that reads as zeros and takes almost no disk
        // space. The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
        ASSERT_EQ(::truncate(path.c_str(), off_t(2) << 30), 0);
        const std::int64_t before = bytesReadByThisThread();
        ASSERT_GE(before, 0) << "no I/O accounting on this kernel";
        const auto m = WQImageReader::metadataAtURL(URL::fileURL(path));
        const std::int64_t read = bytesReadByThisThread() - before;
        // The budget does not depend on the file's size, so a reader that goes on through the hole
        // fails here.
        EXPECT_LE(read, 2 * WQImageReader::headerAllowance) << c.name;
        if (c.size) {
            ASSERT_TRUE(m.has_value()) << c.name << ": " << m.error().message().toStdString();
            EXPECT_EQ(QSize(int(m->width), int(m->height)), *c.size) << c.name;
        } else {
            EXPECT_FALSE(m.has_value() && m->width > 0) << c.name;
        }
    }
}

TEST(WQImageFile, ShrunkFileAndBadPositionsAreKept)
{
    test::TempTree tree;
    const std::string path = tree.file("shrinks.bin", std::string(100000, 'x'));
    auto file = WQImageFile::open(URL::fileURL(path));
    ASSERT_TRUE(file.has_value());
    std::vector<char> buffer(100000);
    EXPECT_EQ((*file)->readAtPosition(buffer.data(), 0, 10), 10u);
    EXPECT_EQ((*file)->errorNumber(), 0);
    // The file shrinks while it is open. The read below gets 65,536 bytes and then 4,464, so it
    // returns 70,000 and records EIO for the rest.
    ASSERT_EQ(::truncate(path.c_str(), 70000), 0);
    // More than one 64 KiB piece: the second finds the end early.
    EXPECT_EQ((*file)->readAtPosition(buffer.data(), 0, 100000), 70000u);
    EXPECT_EQ((*file)->errorNumber(), EIO);
    // A later error replaces it; nothing clears it.
    EXPECT_EQ((*file)->readAtPosition(buffer.data(), 100001, 1), 0u);
    // Position 100001 lies past even the original length of 100,000, which is an invalid argument
    // rather than an early end.
    EXPECT_EQ((*file)->errorNumber(), EINVAL);
    EXPECT_EQ((*file)->readAtPosition(buffer.data(), 0, 1), 1u);
    EXPECT_EQ((*file)->errorNumber(), EINVAL);
}

// A requested side is kept between 1 and 4096, and the result does not exceed the picture's own
// size.
TEST(WQImageReader, ThumbnailSideIsClamped)
{
    const auto small = WQImageReader::openData(smallJpeg(), ~0ull, ~0ull, 1);
    ASSERT_TRUE(small.has_value());
    const auto one = (*small)->thumbnailWithMaximumSide(0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->image().size(), QSize(1, 1));
    EXPECT_EQ(one->image().format(), QImage::Format_RGBA8888_Premultiplied);
    // Never enlarged.
    EXPECT_EQ((*small)->thumbnailWithMaximumSide(500)->image().size(), QSize(40, 30));

    // Wider than 4096, since a smaller picture would not be enlarged and the cap would not show.
    const auto wide = WQImageReader::openData(test::encoded(test::filled(6000, 10, Qt::blue), "PNG"), ~0ull, ~0ull, 1);
    ASSERT_TRUE(wide.has_value());
    const auto capped = (*wide)->thumbnailWithMaximumSide(10000);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->image().width(), 4096);
}

TEST(WQImageReader, ThumbnailIsTurnedByItsOrientation)
{
    // Left half red, right half blue; orientation 6 turns it a quarter clockwise, so red is on top.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 20; ++x)
            picture.setPixelColor(x, y, Qt::red);
    }
    struct Case {
        std::uint16_t orientation;
        QSize size;
        QColor top, bottom;
    };
    // Orientation 8 turns the other way, so blue is on top, and both turns swap 40 x 30 to 30 x
    // 40. Orientation 1 leaves the red half on the left, so both sampled points are red.
    for (const Case& c : {Case {6, {30, 40}, Qt::red, Qt::blue}, Case {8, {30, 40}, Qt::blue, Qt::red},
                          Case {1, {40, 30}, Qt::red, Qt::red}}) {
        SCOPED_TRACE(c.orientation);
        const QByteArray jpeg = test::jpegWithExif(test::encoded(picture, "JPEG"),
                                                   test::tiffBlock({shortEntry(0x0112, {c.orientation})}, {}, {}));
        const auto reader = WQImageReader::openData(jpeg, ~0ull, ~0ull, 1);
        ASSERT_TRUE(reader.has_value());
        EXPECT_EQ((*reader)->metadata().width, 40);
        // 100 is more than either side, so the picture is turned without being scaled.
        const auto thumb = (*reader)->thumbnailWithMaximumSide(100);
        ASSERT_TRUE(thumb.has_value());
        const QImage& image = thumb->image();
        ASSERT_EQ(image.size(), c.size);
        // JPEG is lossy, so colours are compared with a tolerance of 40; red and blue differ by
        // 255 in both channels.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.blue() - b.blue()) < 40;
        };
        EXPECT_TRUE(near(image.pixelColor(2, 2), c.top)) << image.pixelColor(2, 2).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(2, image.height() - 3), c.bottom));
    }
}

TEST(WQImageReader, FailedThumbnailStopsTheReader)
{
    // A valid header over pixel data that is not deflate data.
    QByteArray png = test::encoded(test::filled(64, 64, Qt::green), "PNG");
    // A PNG chunk is length, type, data and checksum, so the data starts 4 bytes after the type.
    // Up to 20 bytes are overwritten, leaving the header chunk intact.
    const qsizetype idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    for (qsizetype i = idat + 4; i < idat + 24 && i < png.size(); ++i)
        png[i] = char(0xA5);
    auto reader = WQImageReader::openData(png, ~0ull, ~0ull, 1);
    ASSERT_TRUE(reader.has_value());
    const auto first = (*reader)->thumbnailWithMaximumSide(32);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), corrupt);
    // The error stays with the reader: another thumbnail request gets it again, while the metadata
    // is still available.
    EXPECT_EQ((*reader)->failure(), corrupt);
    const auto second = (*reader)->thumbnailWithMaximumSide(32);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), corrupt);
    EXPECT_EQ((*reader)->metadata().width, 64);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Qt's allocation limit is process-wide: a reader that changed it would refuse other pictures.
TEST(WQImageReader, ThumbnailsLeaveQtsAllocationLimitAlone)
{
    const int limit = QImageReader::allocationLimit();
    const auto small = WQImageReader::openData(smallJpeg(), ~0ull, ~0ull, 1);
    ASSERT_TRUE(small.has_value());
    ASSERT_TRUE((*small)->thumbnailWithMaximumSide(16).has_value());
    EXPECT_EQ(QImageReader::allocationLimit(), limit);

    QImage deep(1024, 1024, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    const QByteArray png = test::encoded(deep, "PNG");
    // Makes sure the PNG kept 16 bits a channel, without which the test would decode an ordinary
    // picture.
    ASSERT_EQ(QImage::fromData(png).format(), QImage::Format_RGBA64);
    // The pixel limit equals the picture's 1,048,576 pixels and counts pixels, not bytes, so the
    // deeper format still passes.
    const auto reader = WQImageReader::openData(png, ~0ull, 1024 * 1024, 1);
    ASSERT_TRUE(reader.has_value());
    const auto thumb = (*reader)->thumbnailWithMaximumSide(64);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->image().size(), QSize(64, 64));
}

} // namespace
} // namespace vf
