/*
 * Checks the rows that media facts become: which facts earn a row, in what order, and how numbers
 * are rounded and given units. The first tests fill in the details by hand and pass them to
 * MediaDetailRows. The last one reads a JPEG tagged by exiftool through
 * InspectorMediaDetails::reader with the process switched to German, because reading numbers must
 * ignore the locale while the row texts follow it. It changes process-wide state, so it collects
 * its results first, restores the locales and then checks.
 */
#include "Inspecting/InspectorMediaDetails.h"
#include "Inspecting/MediaDetailRows.h"

#include "InspectedEntries.h"
#include "TaggedPhoto.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace vf {
namespace {

using Rows = std::vector<MediaDetailRows::Row>;

class MediaDetailRowsTest : public test::EnglishLocaleTest {};

// The one row a photo with a single fact gives.
MediaDetailRows::Row photoRow(void (*set)(MediaDetails::Photo&))
{
    MediaDetails details;
    // The photo part is optional and must exist before `set` can write to it; everything else
    // stays empty and gives no row.
    details.photo.emplace();
    set(*details.photo);
    const Rows rows = MediaDetailRows::rows(details);
    // With no row or several, the count comes back dressed as a row, so the failed comparison
    // prints how many there were and front() is never called on an empty list.
    return rows.size() == 1 ? rows.front() : MediaDetailRows::Row {QStringLiteral("rows"), QString::number(rows.size())};
}

TEST_F(MediaDetailRowsTest, PhotoFactsAreWrittenAsCamerasShowThem)
{
    // An exposure close to one over a whole number is written as a fraction: 0.004 is 1/250,
    // whereas 0.3 would be 1/3.33 and stays decimal. Trailing zeros go, so 2.0 gives "ƒ/2". Very
    // small and very large numbers switch to an exponent, with the unit still behind it. Markup in
    // a camera name passes through unchanged as plain text.
    const struct {
        void (*set)(MediaDetails::Photo&);
        const char* title;
        const char* text;
    } cases[] = {
        {[](MediaDetails::Photo& p) { p.exposure = 0.004; }, "Exposure", "1/250 s"},
        {[](MediaDetails::Photo& p) { p.exposure = 0.3; }, "Exposure", "0.3 s"},
        {[](MediaDetails::Photo& p) { p.exposure = 2; }, "Exposure", "2 s"},
        {[](MediaDetails::Photo& p) { p.exposure = 1.0 / 3; }, "Exposure", "1/3 s"},
        {[](MediaDetails::Photo& p) { p.aperture = 1.8; }, "Aperture", "ƒ/1.8"},
        {[](MediaDetails::Photo& p) { p.aperture = 2.0; }, "Aperture", "ƒ/2"},
        {[](MediaDetails::Photo& p) { p.iso = 12'800; }, "ISO", "12800"},
        {[](MediaDetails::Photo& p) { p.focalLength = 4.25; }, "Focal length", "4.25 mm"},
        {[](MediaDetails::Photo& p) { p.focalLength35mm = 26; }, "35 mm equivalent", "26 mm"},
        {[](MediaDetails::Photo& p) { p.camera = QStringLiteral("<b>Cam</b>"); }, "Camera", "<b>Cam</b>"},
        {[](MediaDetails::Photo& p) { p.iso = 0.00002; }, "ISO", "2E-05"},
        {[](MediaDetails::Photo& p) { p.focalLength = 2.5e9; }, "Focal length", "2.5E+09 mm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photoRow(c.set), (MediaDetailRows::Row {QString::fromUtf8(c.title), QString::fromUtf8(c.text)}))
            << c.title << " " << c.text;
    // Missing, zero, negative and unbounded values give no row.
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        MediaDetails::Photo photo;
        // Infinity is greater than zero, and NaN makes `value <= 0` false, so a plain sign check
        // would let one or the other through.
        photo.exposure = photo.aperture = photo.iso = photo.focalLength = bad;
        EXPECT_TRUE(MediaDetailRows::photoRows(photo).empty()) << bad;
    }
}

TEST_F(MediaDetailRowsTest, FilmAndSoundRowsFollowTheirOrder)
{
    MediaDetails film;
    // Must be rounded to 3600 seconds before it is split into hours, minutes and seconds; rounding
    // the seconds alone would give 60 of them.
    film.basic.duration = 3'599.5;
    // Both tracks have a bit rate and the video's is shown: 1,411,200 becomes "1.41 Mbit/s", in
    // steps of 1000.
    film.video = MediaDetails::Video {QStringLiteral("HEVC"), 23.976, 1'411'200, true};
    film.audio = MediaDetails::Audio {QStringLiteral("AAC"), 6, 128'000};
    film.navigation.chapters = std::vector {*MediaChapter::make(0, QStringLiteral("One"))};
    // The row gives the full count but names the first three languages, then an ellipsis for the
    // other two.
    film.navigation.subtitles = std::vector<QString> {"English", "French", "German", "Italian", "Spanish"};
    // Compares the whole list, so an extra, missing or misplaced row fails too.
    EXPECT_EQ(MediaDetailRows::rows(film), (Rows {{"Duration", "1:00:00"},
                                                  {"Video codec", "HEVC"},
                                                  {"Dynamic range", "HDR"},
                                                  {"Frame rate", "23.976 fps"},
                                                  {"Bit rate", "1.41 Mbit/s"},
                                                  {"Audio format", "AAC"},
                                                  {"Channels", "6"},
                                                  {"Chapters", "1"},
                                                  {"Subtitles", "5 · English, French, German, …"}}));
    film.video->isHDR = false;
    EXPECT_EQ(MediaDetailRows::rows(film)[2], (MediaDetailRows::Row {"Dynamic range", "SDR"}));
}

TEST_F(MediaDetailRowsTest, RatesChannelsAndDurationsAtTheirEdges)
{
    // An empty result means that the row is absent, which is how the cases below say that a value
    // must not be shown.
    const auto textOf = [](const MediaDetails& details, const QString& title) -> std::optional<QString> {
        for (const MediaDetailRows::Row& row : MediaDetailRows::rows(details))
            if (row.title == title)
                return row.text;
        return std::nullopt;
    };
    // Channel counts of 1, 2 and 256 give a row, 0 and 257 do not. A video rate of 0.0 gives no
    // bit rate row even though the sound has 128,000: a rate that is present but zero does not
    // fall back to the sound's. Durations round to whole seconds, so 64.5 becomes "1:05" and 0.4
    // becomes "0:00".
    const struct {
        std::optional<double> videoRate;
        std::optional<double> audioRate;
        std::optional<std::int64_t> channels;
        std::optional<double> frameRate;
        std::optional<double> duration;
        std::optional<QString> bitRate, channelsText, frameText, durationText;
    } cases[] = {
        {std::nullopt, 320'000, 2, std::nullopt, 65, "320 kbit/s", "2", std::nullopt, "1:05"},
        {std::nullopt, 800, 0, std::nullopt, 64.5, "800 bit/s", std::nullopt, std::nullopt, "1:05"},
        {0.0, 128'000, 257, 30, 0.4, std::nullopt, std::nullopt, "30 fps", "0:00"},
        {1'500, std::nullopt, 256, 0.0, std::nullopt, "1.5 kbit/s", "256", std::nullopt, std::nullopt},
        // A film without a rate of its own shows its sound's.
        {std::nullopt, 96'000, 1, 25, 7'200, "96 kbit/s", "1", "25 fps", "2:00:00"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        MediaDetails details;
        details.basic.duration = c.duration;
        // Tests whether a rate is present, not its value, so 0.0 still makes a video track. The
        // first two cases have none and are sound alone.
        if (c.videoRate || c.frameRate)
            details.video = MediaDetails::Video {std::nullopt, c.frameRate, c.videoRate, std::nullopt};
        details.audio = MediaDetails::Audio {std::nullopt, c.channels, c.audioRate};
        EXPECT_EQ(textOf(details, QStringLiteral("Bit rate")), c.bitRate) << i;
        EXPECT_EQ(textOf(details, QStringLiteral("Channels")), c.channelsText) << i;
        EXPECT_EQ(textOf(details, QStringLiteral("Frame rate")), c.frameText) << i;
        EXPECT_EQ(textOf(details, QStringLiteral("Duration")), c.durationText) << i;
    }
}

TEST(MediaDetailRowsLocaleTest, APhotosPositionKeepsItsPointUnderAGermanLocale)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    test::TempTree tree;
    // localedef writes into this folder, so it has to exist before germanLocales() runs.
    tree.folder("locales");
    const std::string photo = test::taggedPhoto(tree);
    ASSERT_FALSE(photo.empty());
    const std::optional<std::string> locales = test::germanLocales(tree);
    if (!locales)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    // Has to be set before setlocale(), since this is where the C library looks for the locale
    // built above.
    test::ScopedVariable locpath("LOCPATH", *locales);
    // With a null name setlocale() just reports the current locale. The answer is copied because a
    // later call may overwrite its storage.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the C library does not take the private de_DE.UTF-8";
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char printed[32];
    // Records the decimal sign while German is in force; the check waits until the locales are
    // back.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);

    // The wrapped read returns empty details, so what the result holds was added by reader()
    // itself.
    const InspectorMediaDetails::Read read = InspectorMediaDetails::reader(
        [](URL, std::optional<QMimeType>, CancelToken) -> QCoro::Task<MediaDetails> { co_return MediaDetails {}; });
    const MediaDetails details = test::runTask(
        read(URL::fileURL(photo), QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")), CancelToken()));
    // Made before the locales are restored, because the texts take the decimal sign in force when
    // they are built.
    const Rows rows = details.photo ? MediaDetailRows::photoRows(*details.photo) : Rows {};

    // Comes before the first check: a failed ASSERT leaves the function at once, and the tests
    // after it would run in German.
    QLocale::setDefault(qtBefore);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_STREQ(printed, "1,5");   // the C library follows the German locale, so the checks mean something
    ASSERT_TRUE(details.photo && details.photo->location);
    // Parsed by the German rules, "52.520008" would stop at the point and give 52.
    EXPECT_EQ(details.photo->location->coordinates(), QStringLiteral("52.520008, 13.404954"));
    EXPECT_EQ(details.basic.dimensions(), QStringLiteral("32 × 24"));
    // The rows themselves follow the user's locale.
    EXPECT_EQ(rows, (Rows {{"Exposure", "1/250 s"}, {"Aperture", "ƒ/1,8"}}));
}

} // namespace
} // namespace vf
