/*
 * Loads real files from a temporary tree into PlanItems and checks the facts that come back, such
 * as name, size, dates and camera model. Each test creates its files first, then passes their URLs
 * to load(), which runs PlanItem::load to its end, or calls PlanItem::read or PlanItem::exif
 * directly. Pictures come from photo(), and their capture times count as +02:00, so 10:00 in a tag
 * must load as kTaken.
 */
#include "Plans/PlanModel.h"

#include "Platform/LosslessText.h"

#include "ExifPicture.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {
namespace {

using test::TempTree;

QByteArray photo(std::optional<QByteArray> model, std::optional<QByteArray> taken)
{
    return test::ExifPicture::jpeg(model, taken);
}

void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<PlanItem> load(std::vector<URL> urls)
{
    return test::runTask(PlanItem::load(std::move(urls)));
}

const QDateTime kTaken(QDate(2024, 2, 29), QTime(8, 0), QTimeZone::utc());   // 10:00 at +02:00

TEST(PlanItemLoading, SkipsWhatIsGoneAndKeepsTheOrder)
{
    TempTree tree;
    const URL first = URL::fileURL(tree.file("b.txt", "hello"));
    const URL gone = URL::fileURL(tree.path("gone.txt"));
    const URL third = URL::fileURL(tree.folder("A folder.old"));
    // Four URLs give three items: the missing file leaves no gap, so the folder moves up to index
    // 1, and the repeated URL is kept at index 2.
    const auto items = load({first, gone, third, first});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].url, first);
    EXPECT_EQ(items[0].name, QStringLiteral("b.txt"));
    EXPECT_EQ(items[0].size, 5);
    EXPECT_FALSE(items[0].isFolder);
    EXPECT_TRUE(items[0].modified);
    EXPECT_EQ(items[1].name, QStringLiteral("A folder.old"));
    EXPECT_TRUE(items[1].isFolder);
    // The dot in a folder's name starts no extension, so .old does not count.
    EXPECT_EQ(items[1].ext(), QString());
    EXPECT_EQ(items[2], items[0]);   // the same location twice gives two equal items
}

// A long selection is read by several threads: each item still comes back at its place, with its
// own facts, and what is gone leaves no gap.
TEST(PlanItemLoading, ALongSelectionKeepsItsOrderAndEachItemsFacts)
{
    TempTree tree;
    std::vector<URL> urls;
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        const std::string name = "p" + std::to_string(i) + (i % 5 == 0 ? ".txt" : ".jpg");
        const std::string path = tree.path(name);
        urls.push_back(URL::fileURL(path));
        // Leaves out 100 of the 700: 3, 10, 17 and so on. With p3.jpg gone, p4.jpg must come back
        // at index 3.
        if (i % 7 == 3)
            continue;   // never made: gone
        const QByteArray model = "Cam " + QByteArray::number(i);
        // The .txt files get picture bytes too, so a camera model missing from their items can be
        // due to the name alone.
        writeFile(path, photo(model, QByteArray("2024:02:29 10:00:00")));
        expected.push_back(name);
    }
    const auto items = load(urls);
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
        const PlanItem& item = items[at];
        ASSERT_EQ(bytesOfLossless(item.name), expected[at]) << at;
        // Drops the p, and stoi stops at the dot: p12.jpg gives 12, the number that was written
        // into its camera model.
        const int i = std::stoi(expected[at].substr(1));
        if (i % 5 == 0) {
            EXPECT_FALSE(item.cameraModel) << expected[at];   // not a picture by its name
        } else {
            EXPECT_EQ(item.cameraModel, QStringLiteral("Cam %1").arg(i)) << expected[at];
            EXPECT_EQ(item.captureDate, kTaken) << expected[at];
        }
    }
}

// The dates are the file's own instants, to the millisecond, and read as the same local date
// and time whether the item was loaded in a batch or read alone.
TEST(PlanItemLoading, DatesAreTheFilesInstantsInLocalTime)
{
    TempTree tree;
    const std::string path = tree.file("dated.txt", "x");
    const QDateTime when(QDate(2021, 7, 1), QTime(12, 34, 56, 789), QTimeZone::utc());
    const std::int64_t ms = when.toMSecsSinceEpoch();
    // utimensat takes seconds and nanoseconds, so the last 789 ms become 789,000,000 ns. The first
    // entry is the access time and the second the modification time, which is the one that
    // modified must match.
    const struct timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1'000'000},
                                      {time_t(ms / 1000), long(ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    std::vector<URL> urls(200, URL::fileURL(path));
    const auto items = load(urls);
    ASSERT_EQ(items.size(), urls.size());
    const auto alone = PlanItem::read(URL::fileURL(path));
    ASSERT_TRUE(alone && alone->modified);
    const QString local = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    for (const PlanItem& item : {items.front(), items.back(), *alone}) {
        ASSERT_TRUE(item.modified);
        EXPECT_EQ(item.modified->toMSecsSinceEpoch(), ms);
        EXPECT_EQ(item.modified->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), local);
        // Formatted without a conversion, so the value itself must already be in local time. The
        // same instant held in UTC would fail wherever the local zone differs.
        EXPECT_EQ(item.modified->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), local);
    }
}

TEST(PlanItemLoading, KeepsTheLocationGivenStandardizedAndTheNameBytes)
{
    TempTree tree;
    // Neither \xC9 before a space nor \xFF is valid UTF-8, so an ordinary decoding of the name
    // would lose these bytes.
    const std::string path = tree.file("CAF\xC9 \xFF.jpg", "not a picture");
    // Has to exist, or the file system could not follow sub/../ back to the picture.
    tree.folder("sub");
    const auto items = load({URL::fileURL(tree.root() + "/./sub/../CAF\xC9 \xFF.jpg")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path(), path);
    EXPECT_EQ(bytesOfLossless(items[0].name), "CAF\xC9 \xFF.jpg");
    EXPECT_EQ(bytesOfLossless(items[0].baseName()), "CAF\xC9 \xFF");
}

TEST(PlanItemLoading, PhotoFactsFromTheMetadata)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> model;
        std::optional<QByteArray> taken;
        std::optional<QDateTime> captureDate;
        std::optional<QString> cameraModel;
    };
    // A present but empty optional does not equal an absent one, which tells the two blank models
    // apart: beside a date the model is absent, without a date it is an empty string. The fourth
    // date has hyphens where Exif uses colons, so it is dropped, yet the model stays.
    const Case cases[] = {
        {"trimmed model and a date", QByteArray("  ACME Z9 \n"), QByteArray("2024:02:29 10:00:00"), kTaken,
         QStringLiteral("ACME Z9")},
        {"blank model beside a date", QByteArray("   "), QByteArray("2024:02:29 10:00:00"), kTaken, std::nullopt},
        {"blank model and no date", QByteArray("   "), std::nullopt, std::nullopt, QString()},
        {"a date that does not parse", QByteArray("Cam"), QByteArray("2024-02-29 10:00:00"), std::nullopt,
         QStringLiteral("Cam")},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    TempTree tree;
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = tree.path("p" + std::to_string(n++) + ".jpg");
        writeFile(path, photo(c.model, c.taken));
        const auto items = load({URL::fileURL(path)});
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].captureDate, c.captureDate) << c.what;
        EXPECT_EQ(items[0].cameraModel, c.cameraModel) << c.what;
        // With a capture date, bestDate() must equal it; without one, bestDate() must not equal
        // the absent value.
        EXPECT_EQ(items[0].bestDate() == c.captureDate, c.captureDate.has_value()) << c.what;
    }
}

TEST(PlanItemLoading, OnlyPicturesAreOpenedForTheirMetadata)
{
    TempTree tree;
    // The same bytes go under both names, so only the extension can explain a difference.
    const QByteArray bytes = photo(QByteArray("ACME Z9"), QByteArray("2024:02:29 10:00:00"));
    const std::string picture = tree.path("a.jpg");
    const std::string text = tree.path("a.txt");
    writeFile(picture, bytes);
    writeFile(text, bytes);
    const auto items = load({URL::fileURL(picture), URL::fileURL(text)});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].cameraModel, QStringLiteral("ACME Z9"));   // the same bytes are read as a picture
    EXPECT_FALSE(items[1].captureDate);
    EXPECT_FALSE(items[1].cameraModel);
}

TEST(PlanItemLoading, ExifOfWhatIsNoPictureGivesNothing)
{
    TempTree tree;
    // Called directly, without load(): neither bytes that are no picture nor a missing file may
    // throw, and both must give a pair of absent values.
    const auto [date, model] = PlanItem::exif(URL::fileURL(tree.file("x.jpg", "plain words")));
    EXPECT_FALSE(date);
    EXPECT_FALSE(model);
    const auto [goneDate, goneModel] = PlanItem::exif(URL::fileURL(tree.path("missing.jpg")));
    EXPECT_FALSE(goneDate);
    EXPECT_FALSE(goneModel);
}

} // namespace
} // namespace vf
