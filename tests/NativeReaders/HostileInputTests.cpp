#include "NativeReaders/WQDocumentReader.h"
#include "NativeReaders/WQImageReader.h"
#include "NativeReaders/WQPDFReader.h"
#include "Samples.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <random>

namespace vf {
namespace {

// Damaged copies of a sample: cut at evenly spread lengths, and with single bits flipped at
// random places (a fixed seed, so a failure can be replayed). VF_FUZZ_ROUNDS raises the count.
std::vector<QByteArray> damaged(const QByteArray& sample, int cuts, int flips, unsigned seed)
{
    const int scale = std::max(1, qEnvironmentVariableIntValue("VF_FUZZ_ROUNDS"));
    cuts *= scale;
    flips *= scale;
    std::vector<QByteArray> out;
    for (int i = 0; i < cuts; ++i)
        out.push_back(sample.left(qsizetype(double(sample.size()) * i / cuts)));
    std::mt19937 random(seed);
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
    ASSERT_EQ(WQImageReader::metadataFromData(photo)->cameraModel, QStringLiteral("ACME Z9"));
    for (const QByteArray& bytes : damaged(photo, 120, 300, 1))
        exercisePicture(bytes, tree.path("photo.jpg"));
}

TEST(HostileInput, DamagedPNGNeverCrashesTheReaders)
{
    test::TempTree tree;
    QImage picture(48, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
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
