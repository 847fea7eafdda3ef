/*
 * Checks thumbnails from the in-memory cache up to pictures decoded from files on disk. The first
 * tests drive the cache directly; the FileThumbnails ones put a hand-answered generator behind it,
 * so a test decides when a picture arrives and can inspect the request and stop flag it was
 * started with. The later fixtures run the standard generator on real files in a temporary tree
 * and tell the source of a thumbnail by its colours, since the file, its EXIF picture and a shared
 * cache entry are painted differently. Answers may arrive late, so these tests wait for a
 * condition before reading the result.
 */
#include "Containers/ContainerStore.h"
#include "NativeReaders/JpegScans.h"
#include "NativeReaders/WQImageReader.h"
#include "Thumbnails/FileThumbnails.h"
#include "Thumbnails/RawFixture.h"
#include "Thumbnails/ThumbnailCache.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <sys/stat.h>

namespace vf {
namespace {

using test::waitUntil;

// The format has an alpha channel but the fill is opaque, which the trimming test relies on. The
// cache tests pass their costs separately, so a 1x1 picture can stand for an image of any cost.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

TEST(ThumbnailCache, EvictsTheLeastRecentlyUsedWithinBothLimits)
{
    // Up to 1000 of cost and 3 images. Four images of cost 10 stay far below the first limit, so
    // the first eviction below comes from the count alone.
    ThumbnailCache cache(1000, 3, false);
    for (const char* key : {"a", "b", "c"})
        cache.insert(picture(1, 1), QString::fromLatin1(key), 10);
    // This lookup is part of the setup: it makes "a" the most recent, leaving "b" as the oldest
    // when "d" needs room.
    EXPECT_TRUE(cache.image(QStringLiteral("a")));
    cache.insert(picture(1, 1), QStringLiteral("d"), 10);
    EXPECT_FALSE(cache.image(QStringLiteral("b"))) << "a was used after b";
    // The order of the keys matters, because each lookup also refreshes its image. After this loop
    // "a" is the oldest, then "c", then "d"; replacing "a" next moves it to the end and leaves "c"
    // as the first to go.
    for (const char* key : {"a", "c", "d"})
        EXPECT_TRUE(cache.image(QString::fromLatin1(key))) << key;
    EXPECT_EQ(cache.cost(), 30);

    // Replacing counts only the new cost; one large image evicts as many as it needs.
    cache.insert(picture(1, 1), QStringLiteral("a"), 500);
    // 10 for "c", 10 for "d" and 500 for the new "a"; the old 10 of "a" must have been taken off,
    // or this would be 530.
    EXPECT_EQ(cache.cost(), 520);
    // A fourth image at a cost of 520 + 490 = 1010 breaks both limits. Dropping "c" brings the
    // count to 3 and the cost to exactly 1000, so a total equal to the limit is allowed.
    cache.insert(picture(1, 1), QStringLiteral("e"), 490);
    EXPECT_EQ(cache.count(), 3u) << "only the least recent one made room";
    EXPECT_FALSE(cache.image(QStringLiteral("c")));
    for (const char* key : {"d", "a", "e"})
        EXPECT_TRUE(cache.image(QString::fromLatin1(key))) << key;

    // Above the cost limit: not kept, and the earlier image of the key is gone too.
    cache.insert(picture(1, 1), QStringLiteral("a"), 1001);
    EXPECT_FALSE(cache.image(QStringLiteral("a")));
    cache.insert(picture(1, 1), QStringLiteral("n"), -5);
    // What is left is "d" with 10 and "e" with 490. If -5 were added as it stands, the total would
    // drift below the real cost and the cache would evict too late.
    EXPECT_EQ(cache.cost(), 500) << "a negative cost counts as none";
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.cost(), 0);
}

// Emits the warning by hand on the default monitor object, the same one other code in the process
// gets from GLib. Signal emission runs its handlers before it returns, so the count can be checked
// without waiting.
TEST(ThumbnailCache, AMemoryWarningEmptiesIt)
{
    ThumbnailCache cache(1000, 10, true);
    cache.insert(picture(1, 1), QStringLiteral("a"), 1);
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    if (!monitor)
        GTEST_SKIP() << "this system has no memory monitor";
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    // The dup call handed over a reference of its own, which has to be given back.
    g_object_unref(monitor);
    EXPECT_EQ(cache.count(), 0u);
}

// A generator the test answers by hand.
struct Generations {
    struct Started {
        FileThumbnails::Request request;
        // Shared with the code that started the generation, so a cancellation made there shows up
        // here.
        std::shared_ptr<std::atomic_bool> stopped;
        FileThumbnails::Handler handler;
    };
    std::vector<Started> started;

    // The returned function keeps a pointer to this object, which must therefore stay in place and
    // outlive whatever holds the function.
    FileThumbnails::Generate generate()
    {
        return [this](const FileThumbnails::Request& request, std::shared_ptr<std::atomic_bool> stopped,
                      FileThumbnails::Handler handler) {
            started.push_back({request, std::move(stopped), std::move(handler)});
        };
    }
};

class FileThumbnailsTest : public ::testing::Test {
protected:
    // The default contents are no real picture. That is enough here because the generator of this
    // fixture never opens the file; the name is what makes it look like a photo.
    FileEntry file(const std::string& name, const std::string& contents = "x")
    {
        tree.file(name, contents);
        return *FileEntry::fromURL(URL::fileURL(tree.path(name)));
    }

    test::TempTree tree;
    ContainerStore containers;
    Generations generations;
    // Declared last because its initialiser uses the members above. They are built before it and
    // destroyed after it, so the generator's pointer to generations stays valid for its whole
    // life.
    FileThumbnails thumbnails {{1 << 30, 100, false}, 4, CopyProviders(), containers, generations.generate()};
};

TEST_F(FileThumbnailsTest, RequestsOfOneBucketShareOneGeneration)
{
    const FileEntry photo = file("a.jpg");
    int images = 0, finished = 0;
    // The first callback reports the end of the request, the second delivers the picture. Counting
    // them separately shows that both requesters get both calls from the one generation.
    const auto t1 = thumbnails.request(photo, 40, 1, [&] { ++finished; }, [&](const QImage&) { ++images; });
    const auto t2 = thumbnails.request(photo, 60, 1, [&] { ++finished; }, [&](const QImage&) { ++images; });
    ASSERT_TRUE(t1 && t2);
    ASSERT_EQ(generations.started.size(), 1u);
    // 40 and 60 are both rounded up to 64, which is why the second request could join the first.
    EXPECT_EQ(generations.started[0].request.bucket, 64);
    generations.started[0].handler(picture(64, 48), false);
    // Delivery may happen after the handler has returned, so the counts are read once both
    // requests have finished.
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(images, 2);
    // Now from the cache, at once.
    EXPECT_FALSE(thumbnails.request(photo, 50, 1, nullptr, [&](const QImage&) { ++images; }));
    EXPECT_EQ(images, 3);
    // 100 belongs to the bucket 128, which was never generated, so the picture of bucket 64 is
    // returned and marked as not exact.
    const auto cached = thumbnails.cached(photo, 100, 1);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->exact) << "a smaller bucket stands in";

    // Sizes above the largest bucket are held at 512, a size equal to a bucket keeps it, and one
    // above it moves to the next.
    EXPECT_EQ(FileThumbnails::bucket(600), 512);
    EXPECT_EQ(FileThumbnails::bucket(32), 32);
    EXPECT_EQ(FileThumbnails::bucket(33), 64);
}

TEST_F(FileThumbnailsTest, CancellingOneTicketKeepsTheGenerationAndBothStopIt)
{
    const FileEntry photo = file("b.png");
    const auto t1 = thumbnails.request(photo, 64, 2, nullptr, nullptr);
    const auto t2 = thumbnails.request(photo, 64, 2, nullptr, nullptr);
    ASSERT_EQ(generations.started.size(), 1u);
    // 64 at a scale of 2 asks for 128 pixels, so the scale is applied to the generated picture.
    EXPECT_EQ(generations.started[0].request.pixels, 128);
    thumbnails.cancel(t1);
    // The second ticket still waits for this picture, so the flag must stay clear; setting it here
    // would leave that requester without a thumbnail.
    EXPECT_FALSE(generations.started[0].stopped->load());
    EXPECT_EQ(thumbnails.pendingCount(), 1u);
    thumbnails.cancel(t2);
    EXPECT_TRUE(generations.started[0].stopped->load());
    EXPECT_EQ(thumbnails.pendingCount(), 0u);
    // The generator never answered, so the slot has to be released by the cancellation itself.
    // Otherwise abandoned requests would use up the slots and later ones could not start.
    EXPECT_EQ(thumbnails.reads().activeCount(), 0u) << "the slot is free again";
}

// For these entries request() returns no ticket and calls the finishing callback before it
// returns, so a caller waiting for the end is not left hanging. The checks follow at once, without
// waitUntil, to hold it to that.
TEST_F(FileThumbnailsTest, FoldersLinksAndArchivesOnlyFinish)
{
    tree.folder("folder");
    // The link gets an existing target with a picture's name, so it is turned away for being a
    // link and not for being broken.
    tree.file("target.jpg", "x");
    ASSERT_EQ(::symlink(tree.path("target.jpg").c_str(), tree.path("link.jpg").c_str()), 0);
    const std::vector<FileEntry> entries = {
        *FileEntry::fromURL(URL::fileURL(tree.path("folder"), true)),
        *FileEntry::fromURL(URL::fileURL(tree.path("link.jpg"))),
        file("bundle.zip", "PK\x05\x06" + std::string(18, '\0')),
    };
    for (const FileEntry& entry : entries) {
        SCOPED_TRACE(entry.url().path());
        int finished = 0, images = 0;
        EXPECT_FALSE(thumbnails.request(entry, 64, 1, [&] { ++finished; }, [&](const QImage&) { ++images; }));
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(images, 0);
    }
    EXPECT_TRUE(generations.started.empty());
}

TEST_F(FileThumbnailsTest, AnOversizedPictureFailsItsKey)
{
    const FileEntry photo = file("big.jpg");
    int finished = 0;
    thumbnails.request(photo, 64, 1, [&] { ++finished; }, nullptr);
    ASSERT_EQ(generations.started.size(), 1u);
    // The width alone is too large; a height of 10 keeps the test picture small in memory. The
    // generator's answer is checked on arrival, so a generator ignoring the requested size cannot
    // fill the cache.
    generations.started[0].handler(picture(4097, 10), false);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // The failure is remembered under the key made from the entry, the size and the scale, so the
    // same three values are needed to find it.
    EXPECT_TRUE(thumbnails.hasFailed(FileThumbnails::key(photo, 64, 1)));
    EXPECT_FALSE(thumbnails.request(photo, 64, 1, nullptr, nullptr)) << "a failed key is not asked again";
    EXPECT_EQ(generations.started.size(), 1u);
}

TEST(FileThumbnailsTrim, CropsTransparentMarginsKeepingRoomBelow)
{
    QImage image(1000, 1000, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The blue square covers 100 to 899 both ways, leaving 100 transparent pixels on every side.
    for (int y = 100; y < 900; ++y)
        for (int x = 100; x < 900; ++x)
            image.setPixelColor(x, y, Qt::blue);
    const QImage cropped = FileThumbnails::trimmed(image, [] { return false; });
    // The crop runs from 65 to 934 across and from 65 to 974 down. That leaves 35 pixels on the
    // left, on the right and above, and 75 below the blue.
    EXPECT_EQ(cropped.size(), QSize(870, 910));
    // Pixel (35, 35) of the crop is (100, 100) of the source, the first blue one; its left
    // neighbour in the next check is still margin. Together they pin the offset of the crop, which
    // its size alone would not.
    EXPECT_EQ(cropped.pixelColor(35, 35), QColor(Qt::blue)) << "the crop starts at (65, 65)";
    EXPECT_EQ(cropped.pixelColor(34, 35).alpha(), 0);
    // Opaque pictures and cancelled work stay as they are.
    EXPECT_EQ(FileThumbnails::trimmed(picture(10, 10), [] { return false; }).size(), QSize(10, 10));
    // The callback is asked whether to stop. Answering true gives back the whole picture, not a
    // partly cropped one.
    EXPECT_EQ(FileThumbnails::trimmed(image, [] { return true; }).size(), QSize(1000, 1000));
}

// Builds one PNG text chunk: length, type, key, a zero byte, value, checksum. The zero byte
// separates key from value, so the key must not contain one.
QByteArray textChunk(const char* key, const QByteArray& value)
{
    QByteArray body = QByteArray("tEXt") + key + '\0' + value;
    quint32 crc = 0xffffffffu;
    for (char byte : body) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be widened
        // with ones and spoil the upper bits of the checksum.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    const auto bigEndian = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length covers the data without the four type bytes, while the checksum covers both. For
    // "Thumb::MTime" and a value of ten digits the data is 12 + 1 + 10 = 23 bytes, so 23 is
    // written although body holds 27.
    return bigEndian(quint32(body.size() - 4)) + body + bigEndian(crc);
}

// The standard generator on real files: the freedesktop cache, the picture reader, a FIFO.
class StandardGeneratorTest : public ::testing::Test {
protected:
    // Points the thumbnail cache into the temporary tree before a test generates anything, so the
    // user's own cache neither influences the results nor receives test files.
    void SetUp() override { cacheHome.emplace("XDG_CACHE_HOME", tree.path("cache")); }

    // Turns the generator's callback into a plain return value by waiting for it. A refused
    // picture and a missing answer both return nullopt, but a missing answer also fails the
    // expectation inside, so a test expecting nullopt cannot pass on a timeout.
    std::optional<QImage> generate(const FileEntry& entry, int pixels = 64)
    {
        std::mutex lock;
        // The outer optional says whether the handler has run, the inner one whether it brought a
        // picture. With a single level, a refusal would look like no answer yet.
        std::optional<std::optional<QImage>> answer;
        FileThumbnails::Request request {entry, 64, 1, pixels};
        FileThumbnails::standardGenerator()(request, std::make_shared<std::atomic_bool>(false),
                                            [&](std::optional<QImage> picture, bool) {
                                                // The handler may run on another thread while the
                                                // wait below polls the same variable.
                                                std::lock_guard guard(lock);
                                                answer = std::move(picture);
                                            });
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard guard(lock);
            return answer.has_value();
        }));
        std::lock_guard guard(lock);
        return answer ? *answer : std::nullopt;
    }

    // A shared thumbnail as other programs write it, green so it is told from the file.
    void writeShared(const std::string& path, std::int64_t mtime)
    {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        const QByteArray uriBytes(uri);
        // The URI belongs to the caller and is freed with GLib's function; uriBytes already holds
        // its own copy.
        g_free(uri);
        const QString folder = QString::fromStdString(tree.path("cache")) + QStringLiteral("/thumbnails/normal");
        QDir().mkpath(folder);
        QImage green(128, 96, QImage::Format_RGB32);
        green.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(green.save(&buffer, "PNG"));
        // Qt's writer splits keys at colons; the thumbnail keys hold two, so the chunks are
        // written here as the other programs write them, right after the header.
        const QByteArray chunks =
            textChunk("Thumb::URI", uriBytes) + textChunk("Thumb::MTime", QByteArray::number(qint64(mtime)));
        // The signature takes 8 bytes and the header chunk 25: 4 for the length, 4 for the type,
        // 13 of data and 4 for the checksum. The header has to stay the first chunk, so this is
        // the earliest place for the text.
        png.insert(8 + 25, chunks);
        // A shared thumbnail is found by its name, the MD5 of the file's URI in hexadecimal.
        // Writing again for the same path therefore replaces the earlier one.
        QFile out(folder + u'/'
                  + QString::fromLatin1(QCryptographicHash::hash(uriBytes, QCryptographicHash::Md5).toHex())
                  + QStringLiteral(".png"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png);
    }

    std::int64_t mtimeOf(const std::string& path)
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // Whole seconds, the unit in which Thumb::MTime is stored.
        return status.st_mtim.tv_sec;
    }

    FileEntry photo()
    {
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        const std::string path = tree.path("photo.png");
        red.save(QString::fromStdString(path));
        return *FileEntry::fromURL(URL::fileURL(path));
    }

    test::TempTree tree;
    std::optional<test::ScopedVariable> cacheHome;
};

TEST_F(StandardGeneratorTest, UsesASharedThumbnailMadeForThisFileAndDate)
{
    const FileEntry entry = photo();
    const std::string path = entry.url().path();
    // Without a shared one: the file itself, scaled down.
    std::optional<QImage> read = generate(entry);
    ASSERT_TRUE(read);
    // 400 by 300 is scaled by 64/400 to 64 by 48, keeping its shape.
    EXPECT_EQ(read->size(), QSize(64, 48));
    EXPECT_EQ(read->pixelColor(10, 10), QColor(Qt::red));

    // The URI matches and the date alone is ten seconds off, so a red result shows that the date
    // is compared.
    writeShared(path, mtimeOf(path) - 10);
    read = generate(entry);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelColor(10, 10), QColor(Qt::red)) << "a stale shared thumbnail is ignored";

    writeShared(path, mtimeOf(path));
    read = generate(entry);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelColor(10, 10), QColor(Qt::green));
}

// Photos with a small picture in their EXIF block, written by exiftool. The photo and its small
// picture have the same four quadrants in different colours, so the thumbnail shows which one
// it came from and which way it was turned.
class EmbeddedThumbnailTest : public StandardGeneratorTest {
protected:
    using Quadrants = test::Quadrants;
    static inline const Quadrants photoColours {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::white)};
    static inline const Quadrants smallColours {QColor(Qt::cyan), QColor(Qt::magenta), QColor(Qt::yellow),
                                                QColor(Qt::black)};


    // The TIFF structure of the EXIF block, for damaging it on purpose.
    struct Tiff {
        // A reference, so put32 changes the caller's bytes in place.
        QByteArray& bytes;
        // Offsets inside the TIFF structure count from its own header and not from the start of
        // the file. The methods take such offsets and add base themselves.
        qsizetype base;
        bool little;
        // Goes through quint8 so that a byte from 0x80 up is not sign-extended before it is
        // shifted into place.
        quint32 byte(qsizetype at) const { return quint8(bytes.at(base + at)); }
        quint32 u32(qsizetype at) const
        {
            return little ? byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24
                          : byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        }
        quint16 u16(qsizetype at) const
        {
            return quint16(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1));
        }
        void put32(qsizetype at, quint32 value)
        {
            for (int i = 0; i < 4; ++i)
                bytes[base + at + i] = char(value >> (little ? 8 * i : 24 - 8 * i));
        }
        // A directory is a two-byte count, twelve bytes per entry and then the offset of the next
        // directory. With 5 entries at offset 8 that pointer sits at 8 + 2 + 60 = 70.
        qsizetype nextPointer(qsizetype directory) const { return directory + 2 + qsizetype(u16(directory)) * 12; }
        // Where the value of a tag of the directory sits.
        qsizetype value(qsizetype directory, quint16 tag) const
        {
            for (int i = 0; i < u16(directory); ++i)
                if (u16(directory + 2 + i * 12) == tag)
                    return directory + 2 + i * 12 + 8;
            return -1;
        }
    };
    static Tiff tiffOf(QByteArray& bytes)
    {
        // The length is given because the marker ends in two zero bytes, which a plain C string
        // would lose. The TIFF header follows directly, and its first letter tells the byte order.
        const qsizetype base = bytes.indexOf(QByteArray("Exif\0\0", 6)) + 6;
        return Tiff {bytes, base, bytes.at(base) == 'I'};
    }

    // The last two shape the small picture itself: progressive, and that with too many scans.
    enum class Damage {
        none,
        secondDirectoryPastTheFile,
        pictureOffsetPastTheBlock,
        loopToTheFirst,
        pictureBytes,
        progressiveSmall,
        scansPastTheLimit
    };

    struct Case {
        const char* name;
        QSize photo;
        // Orientation and damage apply to the file after both pictures are drawn, so the sizes
        // here are those before any turning.
        QSize small;   // empty: none
        int orientation;
        const char* byteOrder;
        Damage damage;
        int pixels;
        bool fromSmall;
    };

    static bool write(const std::string& path, const QByteArray& bytes)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The photo as a file; empty when a tool failed.
    std::string make(const Case& c)
    {
        const std::string path = tree.path(std::string(c.name) + ".jpg");
        const std::string small = tree.path("small.jpg");
        if (!write(path, test::quadrantJpeg(c.photo, photoColours)))
            return {};
        // The # makes exiftool take the orientation as a number instead of a description, and
        // -overwrite_original keeps it from leaving a backup copy beside the photo.
        std::vector<std::string> arguments {"exiftool", "-q", "-overwrite_original", "-ExifByteOrder=" + std::string(c.byteOrder),
                                            "-Orientation#=" + std::to_string(c.orientation)};
        if (!c.small.isEmpty()) {
            const bool progressive = c.damage == Damage::progressiveSmall || c.damage == Damage::scansPastTheLimit;
            QByteArray smallBytes = test::quadrantJpeg(c.small, smallColours, progressive);
            // The progressive picture already has scans of its own, so adding as many as the limit
            // takes the total past it.
            if (c.damage == Damage::scansPastTheLimit)
                smallBytes = test::withLastScanRepeated(smallBytes, JpegScans::scanLimit);
            if (!write(small, smallBytes))
                return {};
            arguments.push_back("-ThumbnailImage<=" + small);
        }
        arguments.push_back(path);
        if (test::runProgram(arguments).status != 0)
            return {};
        QFile written(QString::fromStdString(path));
        if (!written.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = written.readAll();
        Tiff tiff = tiffOf(bytes);
        // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. The directory
        // after it describes the small picture, and its tag 0x0201 holds that picture's offset.
        const qsizetype first = tiff.u32(4);
        const qsizetype second = tiff.u32(tiff.nextPointer(first));
        switch (c.damage) {
        case Damage::none:
        case Damage::progressiveSmall:
        case Damage::scansPastTheLimit: break;
        case Damage::secondDirectoryPastTheFile: tiff.put32(tiff.nextPointer(first), 0x7FFF'FFF0u); break;
        // The file's full size counted from base lies beyond the end of the file, as base is
        // greater than zero.
        case Damage::pictureOffsetPastTheBlock: tiff.put32(tiff.value(second, 0x0201), quint32(bytes.size())); break;
        case Damage::loopToTheFirst: tiff.put32(tiff.nextPointer(first), quint32(first)); break;
        case Damage::pictureBytes: {
            // The directories stay intact, so the small picture is still found; it is its zeroed
            // first 16 bytes, where the JPEG start marker belongs, that make it unreadable.
            const qsizetype at = tiff.base + tiff.u32(tiff.value(second, 0x0201));
            bytes.replace(at, 16, QByteArray(16, '\0'));
            break;
        }
        }
        return write(path, bytes) ? path : std::string();
    }

    // The colours of the quadrants as an orientation turns them.
    static Quadrants turned(const Quadrants& q, int orientation)
    {
        switch (orientation) {
        case 6: return {q[2], q[0], q[3], q[1]};   // a quarter turn clockwise
        case 8: return {q[1], q[3], q[0], q[2]};   // a quarter turn anticlockwise
        default: return q;
        }
    }
};

TEST_F(EmbeddedThumbnailTest, APhotosOwnSmallPictureServesWhenLargeEnoughAndWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    const QSize photo(640, 480), small(160, 120);
    // The small picture is 160 wide, enough for 64 and 128 but not for 256. Where it cannot serve,
    // the photo's colours are expected, and the orientation has to be applied on that path as
    // well.
    const Case cases[] = {
        {"large-enough", photo, small, 1, "MM", Damage::none, 64, true},
        {"little-endian", photo, small, 1, "II", Damage::none, 128, true},
        {"too-small-for-the-cell", photo, small, 1, "MM", Damage::none, 256, false},
        {"none-stored", photo, {}, 1, "MM", Damage::none, 64, false},
        {"orientation-6", photo, small, 6, "MM", Damage::none, 64, true},
        {"orientation-8", photo, small, 8, "II", Damage::none, 64, true},
        {"orientation-6-decoded", photo, small, 6, "MM", Damage::none, 256, false},
        {"orientation-8-decoded", photo, small, 8, "II", Damage::none, 256, false},
        // A 4:3 picture of a 3:2 photo carries black bars.
        {"other-shape", QSize(600, 400), small, 1, "MM", Damage::none, 64, false},
        {"second-directory-past-the-file", photo, small, 1, "MM", Damage::secondDirectoryPastTheFile, 64, false},
        {"picture-offset-past-the-block", photo, small, 1, "II", Damage::pictureOffsetPastTheBlock, 64, false},
        {"directory-loop", photo, small, 1, "MM", Damage::loopToTheFirst, 64, false},
        {"damaged-picture", photo, small, 6, "MM", Damage::pictureBytes, 64, false},
        {"progressive-small-picture", photo, small, 1, "II", Damage::progressiveSmall, 64, true},
        // Each scan another pass over the small picture: the photo is decoded instead.
        {"small-picture-with-scans-past-the-limit", photo, small, 1, "MM", Damage::scansPastTheLimit, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c);
        ASSERT_FALSE(path.empty()) << "exiftool failed";
        const std::optional<QImage> thumbnail = generate(*FileEntry::fromURL(URL::fileURL(path)), c.pixels);
        ASSERT_TRUE(thumbnail);
        const bool portrait = c.orientation == 6 || c.orientation == 8;
        // The longer side fills the cell whichever way the photo is turned: 64 by 48 lying, 48 by
        // 64 standing.
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), c.pixels);
        EXPECT_EQ(thumbnail->height() > thumbnail->width(), portrait);
        const Quadrants expected = turned(c.fromSmall ? smallColours : photoColours, c.orientation);
        const int w = thumbnail->width(), h = thumbnail->height();
        // The middles of the quadrants, far from the borders where scaling blends colours. For 64
        // by 48 they are (16, 12), (48, 12), (16, 36) and (48, 36).
        const QPoint centres[] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
        for (std::size_t i = 0; i < 4; ++i) {
            const QColor seen = thumbnail->pixelColor(centres[i]);
            const QColor want = expected[i];
            // JPEG compression shifts colours a little, so a summed difference of 60 is allowed.
            // Any two of the eight colours used differ by at least 255, so one cannot pass for
            // another.
            EXPECT_LE(std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green())
                          + std::abs(seen.blue() - want.blue()),
                      60)
                << "quadrant " << i << ": " << seen.name().toStdString() << ", wanted " << want.name().toStdString();
        }
    }
}

// Pictures decoded themselves: a strip fitted into the cell keeps a row or a column, and a JPEG
// whose scans would hold the thread is refused undecoded (the file keeps its icon) whatever it is
// named, while a progressive one within the limit still shows.
TEST_F(StandardGeneratorTest, DecodedPicturesKeepAPixelEachWayAndCostlyScansAreRefused)
{
    const test::Quadrants colours {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::white)};
    const QByteArray progressive = test::quadrantJpeg({640, 480}, colours, true);
    QImage tallImage(1, 2000, QImage::Format_RGB32);
    tallImage.fill(Qt::red);
    QByteArray tallPng;
    QBuffer buffer(&tallPng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tallImage.save(&buffer, "PNG"));
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QSize> expected;
        std::optional<QColor> corner = QColor(Qt::red);   // top left; none where one row mixes the halves
    };
    const Case cases[] = {
        {"progressive.jpg", progressive, QSize(128, 96)},
        {"scans-past-the-limit.jpg", test::withLastScanRepeated(progressive, JpegScans::scanLimit), std::nullopt},
        {"scans-past-the-limit-named.png", test::withLastScanRepeated(progressive, JpegScans::scanLimit), std::nullopt},
        {"scans-up-to-the-limit.jpg",
         test::withLastScanRepeated(progressive, JpegScans::scanLimit - JpegScans::count(progressive, JpegScans::scanLimit)),
         QSize(128, 96)},
        {"far-wider-than-high.jpg", test::quadrantJpeg({6000, 20}, colours), QSize(128, 1), std::nullopt},
        // One column wide, all of it is the right half.
        {"far-higher-than-wide.jpg", test::quadrantJpeg({1, 2000}, colours), QSize(1, 128), QColor(Qt::green)},
        {"far-higher-than-wide.png", tallPng, QSize(1, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.path(c.name);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        // Closing writes out what QFile still buffers, so the generator sees the complete file.
        file.close();
        const std::optional<QImage> thumbnail = generate(*FileEntry::fromURL(URL::fileURL(path)), 128);
        EXPECT_EQ(thumbnail.has_value(), c.expected.has_value());
        if (!thumbnail || !c.expected)
            continue;
        EXPECT_EQ(thumbnail->size(), *c.expected);
        if (!c.corner)
            continue;
        const QColor seen = thumbnail->pixelColor(0, 0);
        EXPECT_LE(std::abs(seen.red() - c.corner->red()) + std::abs(seen.green() - c.corner->green())
                      + std::abs(seen.blue() - c.corner->blue()),
                  60)
            << seen.name().toStdString();
    }
}

// Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
// does here. The generator has to answer without waiting on it, or the wait inside generate()
// fails the test.
TEST_F(StandardGeneratorTest, AFifoNamedLikeAPhotoYieldsNothing)
{
    const std::string path = tree.path("a.jpg");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path));
    ASSERT_TRUE(entry);
    EXPECT_EQ(generate(*entry), std::nullopt);
}

// A two-colour picture (a scan, a line drawing) makes a true thumbnail, in the file views and on
// the preview card: its pixels are averaged to greys, never picked as black or white.
TEST_F(StandardGeneratorTest, ATwoColourPictureShrinksToGreysNotNoise)
{
    // A checkerboard of single pixels: at a quarter of its size, an even grey.
    QImage board(400, 300, QImage::Format_Mono);
    board.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, uint((x + y) % 2));
    // Counts pixels more than 24 away from middle grey. A picked black or white pixel is at least
    // 127 away and is counted, while the average of a 4 by 4 block, 8 white and 8 black, is about
    // 128 and is not.
    const auto noisyPixels = [](const QImage& image) {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        int noisy = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                noisy += std::abs(int(grey.constScanLine(y)[x]) - 128) > 24;
        return noisy;
    };
    for (const char* format : {"png", "tiff"}) {
        SCOPED_TRACE(format);
        const std::string path = tree.path(std::string("scan.") + format);
        ASSERT_TRUE(board.save(QString::fromStdString(path), format));
        QImageReader probe(QString::fromStdString(path));
        // Makes sure the format really stored one bit per pixel; if it had been widened on saving,
        // the checks below would no longer cover two-colour files.
        ASSERT_TRUE(probe.imageFormat() == QImage::Format_Mono || probe.imageFormat() == QImage::Format_MonoLSB)
            << "a file of one bit per pixel";

        const std::optional<QImage> thumbnail = generate(*FileEntry::fromURL(URL::fileURL(path)), 100);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), QSize(100, 75));
        EXPECT_EQ(noisyPixels(*thumbnail), 0);

        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The preview card takes another route, from bytes in memory through WQImageReader, so the
        // same size and evenness are checked there separately.
        auto reader = WQImageReader::openData(file.readAll(), 1 << 24, 1 << 24, 1);
        ASSERT_TRUE(reader);
        const auto card = (*reader)->thumbnailWithMaximumSide(100);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->image().size(), QSize(100, 75));
        EXPECT_EQ(noisyPixels(card->image()), 0);
    }
}

} // namespace
} // namespace vf
