#include "NativeReaders/JpegScans.h"
#include "NativeReaders/RawPreview.h"
#include "Thumbnails/FileThumbnails.h"

#include "Thumbnails/RawFixture.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace vf {
namespace {

using test::Quadrants;
using test::quadrantJpeg;
using test::RawFile;
using test::RawLayout;

const Quadrants previewColours {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::white)};
const Quadrants thumbnailColours {QColor(Qt::cyan), QColor(Qt::magenta), QColor(Qt::yellow), QColor(Qt::black)};

// The colours of the quadrants as an orientation turns them.
Quadrants turned(const Quadrants& q, int orientation)
{
    switch (orientation) {
    case 3: return {q[3], q[2], q[1], q[0]};
    case 6: return {q[2], q[0], q[3], q[1]};   // a quarter turn clockwise
    case 8: return {q[1], q[3], q[0], q[2]};   // a quarter turn anticlockwise
    default: return q;
    }
}

void expectQuadrants(const QImage& image, const Quadrants& expected)
{
    const int w = image.width(), h = image.height();
    const QPoint centres[] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        const QColor seen = image.pixelColor(centres[i]);
        const QColor want = expected[i];
        EXPECT_LE(std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green())
                      + std::abs(seen.blue() - want.blue()),
                  60)
            << "quadrant " << i << ": " << seen.name().toStdString() << ", wanted " << want.name().toStdString();
    }
}

class RawPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { cacheHome.emplace("XDG_CACHE_HOME", tree.path("cache")); }

    std::string write(const std::string& name, const QByteArray& bytes)
    {
        const std::string path = tree.path(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // What the thumbnail service's own generator makes of the file.
    std::optional<QImage> generate(const std::string& path, int pixels)
    {
        const std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path));
        EXPECT_TRUE(entry);
        if (!entry)
            return std::nullopt;
        std::mutex lock;
        std::optional<std::optional<QImage>> answer;
        FileThumbnails::standardGenerator()(FileThumbnails::Request {*entry, 64, 1, pixels},
                                            std::make_shared<std::atomic_bool>(false),
                                            [&](std::optional<QImage> picture, bool) {
                                                std::lock_guard guard(lock);
                                                answer = std::move(picture);
                                            });
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return answer.has_value();
        }));
        std::lock_guard guard(lock);
        return answer ? *answer : std::nullopt;
    }

    test::TempTree tree;
    std::optional<test::ScopedVariable> cacheHome;
};

// Reads the file's bytes as the thumbnailer reads a file, counting each read.
ExifReader::ReadAt countingReader(const QByteArray& bytes, std::size_t& reads)
{
    return [&bytes, &reads](std::uint64_t position, char* into, std::size_t count) {
        ++reads;
        if (position > quint64(bytes.size()) || count > quint64(bytes.size()) - position)
            return false;
        std::memcpy(into, bytes.constData() + position, count);
        return true;
    };
}

// A raw photo's thumbnail comes from the preview that fits the cell, turned as the photo is: the
// smallest one that is large enough, the largest when none is, never one of another shape.
TEST_F(RawPreviewTest, ARawPhotosThumbnailComesFromItsPreviewThatFitsTheCell)
{
    struct Case {
        const char* name;
        const char* extension;
        bool little;
        quint16 mark;
        int orientation;
        QSize preview;     // empty: none
        QSize thumbnail;   // empty: none
        int pixels;
        bool fromThumbnail;
        QSize expected;    // before turning
    };
    const QSize large(1024, 768), small(160, 120);
    const Case cases[] = {
        {"preview-only", "dng", true, 42, 1, large, {}, 128, false, {128, 96}},
        {"big-endian", "dng", false, 42, 1, large, {}, 128, false, {128, 96}},
        {"small-is-enough", "nef", true, 42, 1, large, small, 128, true, {128, 96}},
        {"small-too-small", "cr2", true, 42, 1, large, small, 256, false, {256, 192}},
        {"only-a-small-one", "arw", false, 42, 1, {}, small, 256, true, {160, 120}},
        // A 4:3 thumbnail of a 3:2 photo carries black bars.
        {"small-of-another-shape", "dng", true, 42, 1, QSize(960, 640), small, 128, false, {128, 85}},
        {"olympus-mark", "orf", true, 0x4F52, 1, large, {}, 64, false, {64, 48}},
        {"orientation-3", "dng", true, 42, 3, large, small, 256, false, {256, 192}},
        {"orientation-6", "dng", true, 42, 6, large, small, 128, true, {128, 96}},
        {"orientation-8", "pef", false, 42, 8, large, small, 256, false, {256, 192}},
        {"orientation-out-of-range", "dng", true, 42, 9, large, {}, 128, false, {128, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawLayout layout {c.little, c.mark, c.orientation, {}, c.preview, {}};
        if (!c.preview.isEmpty())
            layout.preview = quadrantJpeg(c.preview, previewColours);
        if (!c.thumbnail.isEmpty())
            layout.thumbnail = quadrantJpeg(c.thumbnail, thumbnailColours);
        const std::string path = write(std::string(c.name) + "." + c.extension, test::rawPhoto(layout).bytes);
        const std::optional<QImage> thumbnail = generate(path, c.pixels);
        ASSERT_TRUE(thumbnail);
        const bool sideways = c.orientation == 6 || c.orientation == 8;
        EXPECT_EQ(thumbnail->size(), sideways ? c.expected.transposed() : c.expected);
        expectQuadrants(*thumbnail, turned(c.fromThumbnail ? thumbnailColours : previewColours, c.orientation));
    }
}

// Damaged and hostile structures: each case takes the only preview's way; the file keeps its icon
// (no picture) unless the way still leads to the preview, and nothing hangs or allocates by
// what the file claims.
TEST_F(RawPreviewTest, DamagedStructuresGiveTheIconAndNeverHang)
{
    struct Case {
        const char* name;
        void (*damage)(RawFile&);
        bool stillFound;
    };
    const Case cases[] = {
        {"undamaged", [](RawFile&) {}, true},
        {"sub-directory-past-the-end", [](RawFile& f) { f.put32(f.subDirectories, quint32(f.bytes.size() + 100)); },
         false},
        {"first-directory-past-the-end", [](RawFile& f) { f.put32(4, 0xFFFF'FFF0u); }, false},
        {"strip-past-the-end", [](RawFile& f) { f.put32(f.stripOffset, quint32(f.bytes.size() + 10)); }, false},
        {"strip-length-past-the-end", [](RawFile& f) { f.put32(f.stripLength, quint32(f.bytes.size())); }, false},
        {"strip-length-huge", [](RawFile& f) { f.put32(f.stripLength, 0xFFFF'FFFFu); }, false},
        {"huge-entry-count", [](RawFile& f) { f.put16(f.subDirectory, 0xFFFF); }, false},
        {"huge-sub-directory-count",
         [](RawFile& f) {
             // The entry's count, just before its value: the offsets then lie past the end.
             f.put32(f.subDirectories - 4, 0xFFFF'FFFFu);
             f.put32(f.subDirectories, quint32(f.bytes.size() - 8));
         },
         false},
        {"first-directory-loops-to-itself", [](RawFile& f) { f.put32(f.firstNext, quint32(f.firstDirectory)); }, true},
        {"sub-directory-loops-to-the-first", [](RawFile& f) { f.put32(f.subNext, quint32(f.firstDirectory)); }, true},
        {"sub-directory-is-the-first", [](RawFile& f) { f.put32(f.subDirectories, quint32(f.firstDirectory)); }, false},
        {"preview-bytes-are-not-a-jpeg", [](RawFile& f) { f.bytes.replace(f.preview, 64, QByteArray(64, '\0')); },
         false},
        {"cut-short", [](RawFile& f) { f.bytes.truncate(f.preview + 100); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile file = test::rawPhoto({true, 42, 6, quadrantJpeg({640, 480}, previewColours), {640, 480}, {}});
        c.damage(file);
        const std::string path = write(std::string(c.name) + ".dng", file.bytes);
        const std::optional<QImage> thumbnail = generate(path, 128);
        EXPECT_EQ(thumbnail.has_value(), c.stillFound);
        if (thumbnail && c.stillFound) {
            EXPECT_EQ(thumbnail->size(), QSize(96, 128));
            expectQuadrants(*thumbnail, turned(previewColours, 6));
        }
    }
}

// Where a JPEG's marker starts, searched from its end (none: -1).
qsizetype lastMarker(const QByteArray& jpeg, const std::initializer_list<unsigned char>& markers)
{
    for (qsizetype i = jpeg.size() - 2; i >= 0; --i)
        if (uchar(jpeg[i]) == 0xFF && std::ranges::find(markers, uchar(jpeg[i + 1])) != markers.end())
            return i;
    return -1;
}

// Previews a hostile file shapes to cost the decoder: refused before decoding, while pictures
// of the same kinds within the caps still show.
TEST_F(RawPreviewTest, CostlyPreviewsAreRefusedBeforeDecodingAndOddOnesStillShow)
{
    const QByteArray progressive = quadrantJpeg({640, 480}, previewColours, true);
    ASSERT_NE(lastMarker(progressive, {0xC2}), -1) << "the writer made a progressive picture";
    // The last scan again and again: each one another pass over the picture.
    QByteArray repeated = progressive;
    const qsizetype lastScan = lastMarker(progressive, {0xDA});
    const QByteArray scan = progressive.mid(lastScan, progressive.size() - 2 - lastScan);
    for (unsigned i = 0; i < JpegScans::scanLimit; ++i)
        repeated.insert(repeated.size() - 2, scan);
    // The frame header of a small picture claiming 400 million pixels.
    QByteArray huge = quadrantJpeg({640, 480}, previewColours);
    const qsizetype frame = lastMarker(huge, {0xC0});
    for (const qsizetype at : {frame + 5, frame + 7}) {
        huge[at] = char(20000 >> 8);
        huge[at + 1] = char(20000 & 0xFF);
    }
    struct Case {
        const char* name;
        QByteArray preview;
        std::optional<QSize> expected;
    };
    const Case cases[] = {
        {"progressive", progressive, QSize(128, 96)},
        {"a-scan-repeated-past-the-limit", repeated, std::nullopt},
        {"more-pixels-than-any-picture", huge, std::nullopt},
        // Fitted into the cell it would be no rows high: it keeps one.
        {"a-strip-far-wider-than-high", quadrantJpeg({2000, 10}, previewColours), QSize(128, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(std::string(c.name) + ".dng",
                                       test::rawPhoto({true, 42, 1, c.preview, {640, 480}, {}}).bytes);
        const std::optional<QImage> thumbnail = generate(path, 128);
        EXPECT_EQ(thumbnail.has_value(), c.expected.has_value());
        if (!thumbnail || !c.expected)
            continue;
        EXPECT_EQ(thumbnail->size(), *c.expected);
        if (thumbnail->height() > 1)
            expectQuadrants(*thumbnail, previewColours);
    }
}

// The walk itself: every directory is visited once however the offsets point, at most
// directoryLimit of them, and the sensor data's lossless JPEG is never taken for a preview.
TEST(RawPreview, ReadsEachDirectoryOnceAndOnlyPicturesQtCanDecode)
{
    test::RawWriter w(true);
    w.file().bytes.append("II");
    w.raw16(42);
    w.raw32(0);
    // A lossless JPEG (SOF3) as a raw image's strip, and a baseline one.
    QByteArray lossless("\xFF\xD8\xFF\xC3\x00\x0B\x08\x00\x10\x00\x20\x01\x01\x11\x00\xFF\xD9", 17);
    const qsizetype losslessAt = w.blob(lossless);
    const QByteArray baseline = quadrantJpeg({200, 100}, previewColours);
    const qsizetype baselineAt = w.blob(baseline);
    const QByteArray beyond = quadrantJpeg({300, 100}, previewColours);
    const qsizetype beyondAt = w.blob(beyond);
    // A chain longer than the limit: the first directory holds the lossless strip, the next ones
    // all point at the same baseline JPEG, the last (past the limit) at another; it loops back.
    std::vector<qsizetype> chain;
    const unsigned length = RawPreview::directoryLimit + 4;
    for (unsigned i = 0; i < length; ++i) {
        const bool last = i + 1 == length;
        const qsizetype at = i == 0 ? losslessAt : last ? beyondAt : baselineAt;
        const qsizetype size = i == 0 ? lossless.size() : last ? beyond.size() : baseline.size();
        chain.push_back(w.directory({{0x0103, 3, 7}, {0x0111, 4, quint32(at)}, {0x0117, 4, quint32(size)}}, 0));
    }
    for (std::size_t i = 0; i < chain.size(); ++i)
        w.file().put32(chain[i] + 2 + 3 * 12, quint32(i + 1 < chain.size() ? chain[i + 1] : chain[0]));
    w.file().put32(4, quint32(chain[0]));
    const QByteArray& bytes = w.file().bytes;
    std::size_t reads = 0;
    const ExifReader::ReadAt readAt = countingReader(bytes, reads);
    const RawPreview::Found found = RawPreview::previews(readAt, quint64(bytes.size()));
    ASSERT_EQ(found.previews.size(), 1u) << "one baseline picture, however many directories point at it, and none "
                                            "past the limit";
    EXPECT_EQ(found.previews[0].position, quint64(baselineAt));
    EXPECT_EQ(found.previews[0].size, QSize(200, 100));
    // Each directory costs a few reads, the one picture a few more.
    EXPECT_LT(reads, std::size_t(RawPreview::directoryLimit) * 8);
}

// A picture's header is read a window at a time: fill bytes between its markers cost no read
// each, however many a hostile file puts in every picture it points at.
TEST(RawPreview, AHeaderOfFillBytesIsReadAWindowAtATime)
{
    test::RawWriter w(true);
    w.file().bytes.append("II");
    w.raw16(42);
    w.raw32(0);
    const QByteArray filled = QByteArray("\xFF\xD8", 2) + QByteArray(6000, '\xFF');
    const qsizetype at = w.blob(filled);
    w.file().put32(4, quint32(w.directory({{0x0201, 4, quint32(at)}, {0x0202, 4, quint32(filled.size())}}, 0)));
    const QByteArray& bytes = w.file().bytes;
    std::size_t reads = 0;
    const ExifReader::ReadAt readAt = countingReader(bytes, reads);
    EXPECT_TRUE(RawPreview::previews(readAt, quint64(bytes.size())).previews.empty());
    // The header and one directory, then the 4,096 fill bytes walked in a window or two.
    EXPECT_LE(reads, 8u);
}

} // namespace
} // namespace vf
