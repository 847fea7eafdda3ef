/*
 * Feeds damaged pictures, PDFs and rich text to the readers, which may refuse them but must not
 * crash. Each test makes one good sample, lets damaged() derive several hundred broken copies from
 * it and passes them through the reader's calls. Most results are thrown away, since surviving is
 * what is tested. Where it matters, a test also checks that the intact sample reads, or that some
 * copies got past opening, so that it can't pass by refusing everything.
 */
#include "NativeReaders/EmbeddedThumbnail.h"
#include "NativeReaders/WQDocumentReader.h"
#include "NativeReaders/WQImageReader.h"
#include "NativeReaders/WQPDFReader.h"
#include "Samples.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <random>

namespace vf {
namespace {

// Damaged copies of a sample: cut at evenly spread lengths, and with single bits flipped at
// random places (a fixed seed, so a failure can be replayed). VF_FUZZ_ROUNDS raises the count.
std::vector<QByteArray> damaged(const QByteArray& sample, int cuts, int flips, unsigned seed)
{
    // An unset or unreadable variable counts as 0, and max() turns that into one round.
    const int scale = std::max(1, qEnvironmentVariableIntValue("VF_FUZZ_ROUNDS"));
    cuts *= scale;
    flips *= scale;
    std::vector<QByteArray> out;
    // Lengths run from zero up to just short of the whole: 120 cuts of 1200 bytes give 0, 10, 20
    // and so on to 1190.
    for (int i = 0; i < cuts; ++i)
        out.push_back(sample.left(qsizetype(double(sample.size()) * i / cuts)));
    std::mt19937 random(seed);
    // Both ends are included, so the sample must hold at least one byte.
    std::uniform_int_distribution<qsizetype> where(0, sample.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    for (int i = 0; i < flips; ++i) {
        QByteArray copy = sample;
        // One to four flips per copy.
        for (int n = 0; n <= i % 4; ++n) {
            const qsizetype at = where(random);
            copy[at] = char(copy[at] ^ (1 << bit(random)));
        }
        out.push_back(copy);
    }
    return out;
}

// Text, short and rational entries, each with a count or an offset that a flipped bit can turn
// wrong. Rationals are pairs: {1, 250} is 1/250.
QByteArray photoWithExif()
{
    using namespace test;
    const QByteArray tiff = tiffBlock(
        {shortEntry(0x0112, {6}), asciiEntry(0x010F, "ACME"), asciiEntry(0x0110, "ACME Z9")},
        {asciiEntry(0x9003, "2024:02:29 10:00:00"), rationalEntry(0x829A, {{1, 250}}), shortEntry(0x8827, {400}),
         asciiEntry(0xA434, "Lens")},
        {asciiEntry(1, "N"), rationalEntry(2, {{45, 1}, {30, 1}, {0, 1}}), asciiEntry(3, "W"),
         rationalEntry(4, {{73, 1}, {30, 1}, {0, 1}})});
    return jpegWithExif(encoded(filled(64, 48, Qt::yellow), "JPEG"), tiff);
}

// Takes the same bytes through memory and through a file, then draws a thumbnail if the reader
// opens. The path is overwritten for each copy.
void exercisePicture(const QByteArray& bytes, const std::string& path)
{
    (void)WQImageReader::metadataFromData(bytes);
    test::writeFile(path, bytes);
    (void)WQImageReader::metadataAtURL(URL::fileURL(path));
    auto reader = WQImageReader::openData(bytes, 1 << 20, 1 << 20, 4);
    if (reader)
        (void)(*reader)->thumbnailWithMaximumSide(32);
}

TEST(HostileInput, DamagedJPEGWithEXIFNeverCrashesTheReaders)
{
    test::TempTree tree;
    const QByteArray photo = photoWithExif();
    // If the intact photo didn't read, the damaged copies would be refused early and show nothing.
    ASSERT_EQ(WQImageReader::metadataFromData(photo)->cameraModel, QStringLiteral("ACME Z9"));
    for (const QByteArray& bytes : damaged(photo, 120, 300, 1))
        exercisePicture(bytes, tree.path("photo.jpg"));
}

// The small picture of a camera photo: damage in its directories, offsets and bytes gives no
// picture or one within the photo's bounds, and never a read outside the data.
TEST(HostileInput, DamagedEXIFThumbnailNeverCrashesItsReader)
{
    if (!test::haveTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    test::TempTree tree;
    const std::string photo = tree.path("photo.jpg");
    const std::string small = tree.path("small.jpg");
    test::writeFile(photo, test::encoded(test::filled(96, 72, Qt::red), "JPEG"));
    test::writeFile(small, test::encoded(test::filled(48, 36, Qt::blue), "JPEG"));
    // The # makes exiftool take 6 as the raw number: a quarter turn, which makes the 48 by 36
    // picture 36 by 48. "<=" loads the thumbnail from a file.
    ASSERT_TRUE(test::runTool(QStringLiteral("exiftool"),
                              {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Orientation#=6"),
                               QStringLiteral("-ThumbnailImage<=") + QString::fromStdString(small),
                               QString::fromStdString(photo)}));
    const QByteArray whole = test::readFile(photo);
    // Takes the bytes by value, because QBuffer needs an array it may write to.
    const auto read = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return EmbeddedThumbnail::read(buffer, 32);
    };
    const std::optional<QImage> intact = read(whole);
    ASSERT_TRUE(intact);
    EXPECT_EQ(intact->size(), QSize(36, 48)) << "turned upright";
    int served = 0;
    for (QByteArray bytes : damaged(whole, 120, 600, 5)) {
        const std::optional<QImage> picture = read(bytes);
        if (!picture)
            continue;
        ++served;
        // Never smaller than the cell, nor larger than the photo claims to be.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // A header that can't be read gives a size of -1 by -1, so serving a picture for such a
        // photo fails the test.
        const QSize claimed = QImageReader(&buffer, "jpeg").size();
        const int side = std::max(picture->width(), picture->height());
        EXPECT_GE(side, 32);
        EXPECT_LE(side, std::max(claimed.width(), claimed.height()));
    }
    EXPECT_GT(served, 0) << "damage elsewhere in the file leaves the small picture usable";
}

TEST(HostileInput, DamagedPNGNeverCrashesTheReaders)
{
    test::TempTree tree;
    QImage picture(48, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        // The factors keep the colours within a byte: 47 * 5 is 235 and 31 * 7 is 217.
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, qRgba(x * 5, y * 7, 90, 200));
    }
    const QByteArray png = test::encoded(picture, "PNG");
    for (const QByteArray& bytes : damaged(png, 120, 300, 2))
        exercisePicture(bytes, tree.path("picture.png"));
}

TEST(HostileInput, DamagedPDFNeverCrashesTheReader)
{
    const QByteArray pdf = test::pdfWithPages({"First page\nof two", "Second page"}, "Title");
    int opened = 0;
    int drawn = 0;
    for (const QByteArray& bytes : damaged(pdf, 60, 150, 3)) {
        auto reader = WQPDFReader::openData(bytes);
        if (!reader)
            continue;
        ++opened;
        (void)(*reader)->readWithMaxCharacters(1000, 10, [] { return false; });
        // Drawing costs most; every tenth copy that opens is drawn.
        if (opened % 10 == 0 && (*reader)->pageCount() > 0) {
            ++drawn;
            (void)(*reader)->imageForPage(0);
        }
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(drawn, 0);
}

TEST(HostileInput, DamagedRichTextNeverCrashesTheReaders)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Helvetica;}}{\\info{\\title T}}\\uc1 caf\\'e9 "
                           "\\u8364? {\\*\\x y}{\\pict\\bin3 abc}\\par end}";
    for (const QByteArray& bytes : damaged(rtf, 100, 400, 4))
        (void)WQDocumentReader::richData(bytes, WQDocumentReader::Type::rtf, 50);
}

} // namespace
} // namespace vf
