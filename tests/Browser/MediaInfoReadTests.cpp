/*
 * Checks that the width and height found for a picture are those it is shown with, not those it is
 * stored with. One test makes real JPEGs with external programs and reads them through a
 * MediaInfoLoader, so it is skipped where those programs are missing. The other feeds metadata
 * straight to MediaInfo::fromImageMetadata, needs no files and covers the orientations the first
 * leaves out.
 */
#include "Browser/MediaInfoLoader.h"
#include "MediaFixtures.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

// True only for a program that ended by itself with exit code 0 within 60 seconds; one that can't
// be started gives false too.
bool tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A copy of the 4000 × 3000 JPEG that ImageMagick made, tagged with the orientation by exiftool.
std::string photo(const TempTree& tree, int orientation)
{
    const QString plain = QString::fromStdString(tree.path("plain.jpg"));
    if (!QFile::exists(plain)) {
        EXPECT_TRUE(tool(QStringLiteral("convert"),
                         {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("xc:gray"), plain}));
    }
    const std::string path = tree.path("turned-" + std::to_string(orientation) + ".jpg");
    const QString file = QString::fromStdString(path);
    // QFile::copy never overwrites, so each orientation can be asked for once per tree.
    EXPECT_TRUE(QFile::copy(plain, file));
    EXPECT_TRUE(tool(QStringLiteral("exiftool"), {QStringLiteral("-overwrite_original"),
                                                 QStringLiteral("-Orientation#=%1").arg(orientation), file}));
    return path;
}

// What the pane's default reader finds for the entry, through the pane's loader.
std::optional<MediaInfo> readByPane(const FileEntry& entry)
{
    MediaInfoLoader loader(CopyProviders({}, nullptr), MediaInfoLoader::read());
    bool arrived = false;
    // Set before the request, so that an early answer is not missed.
    loader.onUpdate = [&](const FileEntry&) { arrived = true; };
    loader.request(entry);
    // An entry the loader won't read gives no value here instead of a 20 second wait for an
    // update.
    if (!loader.canRead(entry))
        return std::nullopt;
    EXPECT_TRUE(waitUntil([&] { return arrived; }, 20s));
    return loader.cached(entry);
}

TEST(MediaInfoRead, PicturesReadTheirSizeAsShown)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "ImageMagick or exiftool is not installed (scripts/setup installs them)";
    TempTree tree;
    struct Case {
        int orientation;
        int width, height;
    };
    // Orientation 6 is a quarter turn, so the stored 4000 × 3000 is shown as 3000 × 4000; 3 is a
    // half turn and keeps the sides.
    for (const Case c : {Case {6, 3000, 4000}, Case {3, 4000, 3000}}) {
        SCOPED_TRACE(c.orientation);
        const std::string path = photo(tree, c.orientation);
        const std::optional<MediaInfo> info = readByPane(typedFile(path, "image/jpeg"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_FALSE(info->duration);
        EXPECT_EQ(info->dimensions(), QStringLiteral("%1 × %2").arg(c.width).arg(c.height));
    }
    // A picture reached through a symbolic link is not read; a damaged one gives nothing.
    tree.symlink("link.jpg", "turned-6.jpg");
    tree.file("damaged.jpg", "\xFF\xD8\xFF\xE1 not a picture");
    for (const char* name : {"link.jpg", "damaged.jpg"}) {
        SCOPED_TRACE(name);
        const std::optional<MediaInfo> info = readByPane(typedFile(tree.path(name), "image/jpeg"));
        // Both names still get an answer from the loader; it just holds no dimensions.
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->dimensions());
    }
}

TEST(MediaInfoRead, OrientationRule)
{
    WQImageMetadata metadata;
    metadata.width = 4000;
    metadata.height = 3000;
    struct Case {
        std::int64_t orientation;
        std::int64_t width, height;
    };
    // Orientations 5 to 8 swap the sides. 0, which is outside EXIF's range of 1 to 8, counts as
    // not turned.
    for (const Case c : {Case {0, 4000, 3000}, Case {1, 4000, 3000}, Case {3, 4000, 3000}, Case {4, 4000, 3000},
                         Case {5, 3000, 4000}, Case {6, 3000, 4000}, Case {7, 3000, 4000}, Case {8, 3000, 4000}}) {
        metadata.orientation = c.orientation;
        const MediaInfo info = MediaInfo::fromImageMetadata(metadata);
        EXPECT_EQ(info.width, c.width) << c.orientation;
        EXPECT_EQ(info.height, c.height) << c.orientation;
        EXPECT_FALSE(info.duration);
    }
    // No lower bound here: a side of 0 stays 0.
    metadata.width = 0;
    metadata.orientation = 0;
    EXPECT_EQ(MediaInfo::fromImageMetadata(metadata).width, 0);
}

} // namespace
