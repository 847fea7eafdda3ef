/*
 * Checks the rules that turn raw numbers and texts into media records, without opening any media
 * file. Most tests are tables of inputs and expected results, which a loop feeds to one static
 * function or constructor; refused input is expected as an unset optional, not as an error or a
 * corrected value. Two small helpers pack four-character codes in opposite byte orders, one for
 * the codes the records use and one for the tags FFmpeg reports. The last test switches the
 * process-wide C and Qt locales and restores them before it checks its results.
 */
#include "Media/MediaContainer.h"
#include "Media/MediaDetails.h"
#include "Media/MediaInfo.h"
#include "Media/MediaNavigation.h"

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QLocale>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace vf;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Packs the first character into the highest byte: "avc1" gives 0x61766331. The array type takes
// exactly four characters and the terminator, so a literal of another length does not compile.
// Going through uint8_t keeps a negative char from spreading its sign into the other bytes.
constexpr std::uint32_t code(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16
         | std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

// The same four characters with the first in the lowest byte, as FFmpeg stores a codec_tag: "avc1"
// gives 0x31637661. Mixing the two helpers up would make the expected codes come out reversed.
constexpr std::uint32_t littleEndianTag(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8
         | std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

TEST(MediaInfoTest, DurationTextRoundsHalvesUpAndSwitchesToHoursAtAnHour)
{
    // Rounding comes before the choice of format: 3599.5 becomes 3600 and shows hours, 3599.4
    // becomes 3599 and does not. The sign is judged before rounding, so -0.4 is refused although
    // it would round to zero, while -0.0 passes. The upper bound is 2^62 seconds, itself excluded;
    // the row below it checks that hours that large are still exact.
    const std::vector<std::pair<std::optional<double>, std::optional<QString>>> cases {
        {0.0, QStringLiteral("0:00")},
        {-0.0, QStringLiteral("0:00")},
        {59.4, QStringLiteral("0:59")},
        {59.5, QStringLiteral("1:00")},
        {754, QStringLiteral("12:34")},
        {3599.4, QStringLiteral("59:59")},
        {3599.5, QStringLiteral("1:00:00")},
        {3600, QStringLiteral("1:00:00")},
        {45296, QStringLiteral("12:34:56")},
        {86399.6, QStringLiteral("24:00:00")},
        {4611686018427387904.0 - 1024, QStringLiteral("1281023894007607:28:00")},
        {4611686018427387904.0, std::nullopt},
        {-0.4, std::nullopt},
        {-1, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The -999 merely marks an absent duration in the failure message.
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(MediaInfo({std::nullopt, std::nullopt, duration}).durationText(), text)
            << (duration ? *duration : -999);
}

TEST(MediaInfoTest, DimensionsNeedBothSidesAboveZeroAndPixelsCountAbsentAsZero)
{
    struct Case {
        std::optional<std::int64_t> width, height;
        std::optional<QString> dimensions;
        double pixels;
    };
    // The two results follow different rules. Dimensions need both sides above zero, while pixels
    // is a bare product: -1 × 5 gives -5, and an absent side counts as 0. The 100000 × 100000 row
    // gives 1e10, which does not fit in 32 bits.
    const Case cases[] {
        {1920, 1080, QStringLiteral("1920 × 1080"), 2073600},
        {100000, 100000, QStringLiteral("100000 × 100000"), 1e10},
        {1920, std::nullopt, std::nullopt, 0},
        {1920, 0, std::nullopt, 0},
        {std::nullopt, 1080, std::nullopt, 0},
        {-1, 5, std::nullopt, -5},
    };
    for (const Case& c : cases) {
        const MediaInfo info {c.width, c.height, std::nullopt};
        EXPECT_EQ(info.dimensions(), c.dimensions);
        EXPECT_EQ(info.pixels(), c.pixels);
    }
}

TEST(MediaInfoTest, DisplayedSizeFollowsTheTransformAndDropsUnbelievableSides)
{
    using Size = std::array<std::optional<std::int64_t>, 2>;
    struct Case {
        double width, height;
        std::array<double, 4> transform;
        Size expected;
    };
    const std::array<double, 4> none {1, 0, 0, 1};
    // Zeros on the diagonal swap the sides, and the minus signs of a turn must not reach the size.
    // A side has to lie between 1 and 999,999 after the transform and rounding: 999,999.4 is kept
    // as 999,999, and 1,000,000 is refused even when the turn moves it to the width. One bad side
    // drops both, so 1920 × 0 gives no width either.
    const Case cases[] {
        {1920, 1080, none, {1920, 1080}},
        {1920, 1080, {0, 1, -1, 0}, {1080, 1920}},   // a quarter turn
        {1920, 1080, {-1, 0, 0, -1}, {1920, 1080}},   // a half turn
        {1280, 720, {0.5, 0, 0, 0.5}, {640, 360}},
        {0.5, 2.5, none, {1, 3}},   // halves away from zero
        {0, 0, none, {std::nullopt, std::nullopt}},
        {1920, 0, none, {std::nullopt, std::nullopt}},
        {1'000'000, 10, none, {std::nullopt, std::nullopt}},
        {999'999.4, 10, none, {999'999, 10}},
        {10, 1'000'000, {0, 1, 1, 0}, {std::nullopt, std::nullopt}},
        {inf, 10, none, {std::nullopt, std::nullopt}},
        {nan, 10, none, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        const MediaInfo::Size size = MediaInfo::displayedSize(c.width, c.height, c.transform);
        // Copied into the local array type so that both sides can be compared in one expectation.
        EXPECT_EQ((Size {size.width, size.height}), c.expected) << c.width << " × " << c.height;
    }
}

TEST(MediaDetailsTest, CaptureDatesParseStrictlyInTheZoneOfTheirOffset)
{
    // 10:00 at nine hours ahead of UTC is 01:00 UTC. In the rows with -03:30 the same clock time
    // is 13:30 UTC.
    const QDateTime utc(QDate(2024, 2, 29), QTime(1, 0), Qt::UTC);
    // Expected when the offset is absent or misspelt: the date is still good and is read in the
    // machine's own zone.
    const QDateTime local(QDate(2024, 2, 29), QTime(10, 0), Qt::LocalTime);
    const QString date = QStringLiteral("2024:02:29 10:00:00");
    struct Case {
        std::optional<QString> text, offset;
        std::optional<QDateTime> expected;
    };
    // A bad offset costs just the zone, but a bad date costs the whole result. 29 February exists
    // in 2024 and the 30th does not. Hour 24, a one-digit month, dashes in the date and a trailing
    // space are refused as well, even with a good offset beside them.
    const Case cases[] {
        {date, QStringLiteral("+09:00"), utc},
        {date, QStringLiteral("+0900"), utc},
        {date, QStringLiteral("-03:30"), QDateTime(QDate(2024, 2, 29), QTime(13, 30), Qt::UTC)},
        {date, QStringLiteral("-0330"), QDateTime(QDate(2024, 2, 29), QTime(13, 30), Qt::UTC)},
        {date, QStringLiteral("+9:00"), local},
        {date, QStringLiteral("Z"), local},
        {date, std::nullopt, local},
        {QStringLiteral("2024-02-29 10:00:00"), QStringLiteral("+09:00"), std::nullopt},
        {QStringLiteral("2024:02:30 10:00:00"), QStringLiteral("+09:00"), std::nullopt},
        {QStringLiteral("2024:02:29 24:00:00"), QStringLiteral("+09:00"), std::nullopt},
        {QStringLiteral("2024:02:29 10:00:00 "), QStringLiteral("+09:00"), std::nullopt},
        {QStringLiteral("2024:2:29 10:00:00"), QStringLiteral("+09:00"), std::nullopt},
        {QStringLiteral(""), QStringLiteral("+09:00"), std::nullopt},
        {std::nullopt, QStringLiteral("+09:00"), std::nullopt},
        // Begins with a valid date but is 65 bytes long.
        {date + QString(46, QLatin1Char(' ')), QStringLiteral("+09:00"), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> taken = MediaDetails::dateTaken(c.text, c.offset);
        // An ASSERT, because the lines below dereference both optionals once one is known to be
        // set.
        ASSERT_EQ(taken.has_value(), c.expected.has_value()) << c.text.value_or("-").toStdString();
        if (taken) {
            // Compares instants, since the date read may carry a fixed zone while the expected one
            // is in UTC or local time.
            EXPECT_EQ(taken->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.text->toStdString();
        }
    }
}

TEST(MediaDetailsTest, OffsetTextsGiveFixedZonesOnlyInTheirTwoSpellings)
{
    // Expected values are seconds east of UTC: 9 × 3600 = 32400, and -(3 × 3600 + 30 × 60) =
    // -12600. One of the refused texts has a full-width digit, which counts as a digit in Unicode,
    // so the check has to be for ASCII digits.
    const std::vector<std::pair<QString, std::optional<int>>> cases {
        {QStringLiteral("+09:00"), 32400},   {QStringLiteral("+0900"), 32400},   {QStringLiteral("-03:30"), -12600},
        {QStringLiteral("-0330"), -12600},   {QStringLiteral("+00:00"), 0},      {QStringLiteral("+14:00"), 50400},
        {QStringLiteral("Z"), std::nullopt}, {QStringLiteral("+9:00"), std::nullopt},
        {QStringLiteral("+24:00"), std::nullopt}, {QStringLiteral("+12:60"), std::nullopt},
        {QStringLiteral("0900"), std::nullopt},   {QStringLiteral("09:00"), std::nullopt},
        {QStringLiteral("+09-00"), std::nullopt}, {QStringLiteral("+0９00"), std::nullopt},
        {QStringLiteral("+09:000"), std::nullopt},
        // Qt takes fixed offsets up to 14 hours; later ones are refused, so the date is local.
        {QStringLiteral("+23:00"), std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        const std::optional<QTimeZone> zone = MediaDetails::zone(text);
        ASSERT_EQ(zone.has_value(), seconds.has_value()) << text.toStdString();
        if (zone) {
            // The zone has a fixed offset, so the moment asked about makes no difference.
            EXPECT_EQ(zone->offsetFromUtc(QDateTime::currentDateTimeUtc()), *seconds) << text.toStdString();
        }
    }
    EXPECT_FALSE(MediaDetails::zone(std::nullopt));
}

TEST(MediaDetailsTest, CameraNamesCombineCleanedMakeAndModel)
{
    using Text = std::optional<QString>;
    struct Case {
        Text make, model, camera;
    };
    // The make is left out when the model already begins with it, compared without regard to case,
    // and the model's own spelling is then kept: "Acme" and "acme z9" give "acme z9". A make of
    // nothing but white space counts as absent. The row with É fails if the comparison folds ASCII
    // letters alone.
    const Case cases[] {
        {QStringLiteral("ACME"), QStringLiteral("ACME Z9"), QStringLiteral("ACME Z9")},
        {QStringLiteral("Acme"), QStringLiteral("acme z9"), QStringLiteral("acme z9")},
        {QStringLiteral("Acme"), QStringLiteral("Z9"), QStringLiteral("Acme Z9")},
        {QStringLiteral(" \n\t"), QStringLiteral("Z9"), QStringLiteral("Z9")},
        {QStringLiteral("  Acme \n"), std::nullopt, QStringLiteral("Acme")},
        {std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("ÉCLAIR"), QStringLiteral("éclair 16"), QStringLiteral("éclair 16")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaDetails::camera(c.make, c.model), c.camera);
}

TEST(MediaDetailsTest, CleaningKeepsFiveHundredTwelveScalarsThenTrims)
{
    // 511 letters, a space, then emoji outside the basic plane (two UTF-16 units each).
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xA5");
    // The limit falls right after the space: 511 letters and the space are 512 scalars, both emoji
    // are cut, and trimming then removes the space. Trimming before the cut would leave it at the
    // end.
    const QString text = QString(511, QLatin1Char('a')) + QLatin1Char(' ') + emoji + emoji;
    EXPECT_EQ(MediaDetails::cleaned(text), QString(511, QLatin1Char('a')));
    // 511 letters and one emoji are 512 scalars but 513 UTF-16 units. Counting units would cut the
    // surrogate pair in half.
    const QString emojiFirst = QString(511, QLatin1Char('a')) + emoji + emoji;
    EXPECT_EQ(MediaDetails::cleaned(emojiFirst), QString(511, QLatin1Char('a')) + emoji);
    EXPECT_EQ(MediaDetails::cleaned(QStringLiteral("   ")), std::nullopt);
}

TEST(MediaTrackTest, CodecNamesComeFromTheTableTheCodeTextOrHex)
{
    // Lookup is exact: "AVC1" is not "avc1" and falls back to its own text, as "mp4v" does, and
    // "raw " keeps its space. The text is used when all four bytes are printable. 0x7F is a
    // control character, so 0x7F414243 becomes hex, padded to eight upper-case digits.
    const std::vector<std::pair<std::uint32_t, QString>> cases {
        {code("avc1"), QStringLiteral("H.264")},
        {code("hvc1"), QStringLiteral("HEVC")},
        {code("hev1"), QStringLiteral("HEVC")},
        {code("av01"), QStringLiteral("AV1")},
        {code("vp09"), QStringLiteral("VP9")},
        {code("jpeg"), QStringLiteral("JPEG")},
        {code("lpcm"), QStringLiteral("PCM")},
        {code("mp4a"), QStringLiteral("AAC")},
        {code("alac"), QStringLiteral("ALAC")},
        {code(".mp3"), QStringLiteral("MP3")},
        {code("apch"), QStringLiteral("Apple ProRes 422 HQ")},
        {code("apcn"), QStringLiteral("Apple ProRes 422")},
        {code("apcs"), QStringLiteral("Apple ProRes 422 LT")},
        {code("apco"), QStringLiteral("Apple ProRes 422 Proxy")},
        {code("ap4h"), QStringLiteral("Apple ProRes 4444")},
        {code("ap4x"), QStringLiteral("Apple ProRes 4444 XQ")},
        {code("mp4v"), QStringLiteral("mp4v")},
        {code("AVC1"), QStringLiteral("AVC1")},
        {code("raw "), QStringLiteral("raw ")},
        {0x00000001, QStringLiteral("0x00000001")},
        {0x7F414243, QStringLiteral("0x7F414243")},
        {0xFFFFFFFF, QStringLiteral("0xFFFFFFFF")},
    };
    for (const auto& [value, name] : cases)
        EXPECT_EQ(MediaDetails::codecName(value), name) << std::hex << value;
}

TEST(MediaTrackTest, FFmpegCodecsMapToTheirCodesWhateverTheContainerCallsThem)
{
    struct Case {
        AVCodecID id;
        std::uint32_t tag;
        int profile;
        std::optional<std::uint32_t> expected;
    };
    // The codec id decides first and the tag refines some results. H.264 gives avc1 even under the
    // tag avc3, HEVC keeps hev1 but falls back to hvc1, and MPEG-4 keeps XVID. ProRes without a
    // tag goes by its profile, where 3 is HQ. Linear PCM gives lpcm for both sample formats here,
    // while mu-law has a code of its own. With no known code and no readable tag, nothing is
    // returned.
    const Case cases[] {
        {AV_CODEC_ID_H264, 0, 0, code("avc1")},   // Matroska has no tags
        {AV_CODEC_ID_H264, littleEndianTag("avc3"), 0, code("avc1")},
        {AV_CODEC_ID_HEVC, littleEndianTag("hev1"), 0, code("hev1")},
        {AV_CODEC_ID_HEVC, 0, 0, code("hvc1")},
        {AV_CODEC_ID_PRORES, littleEndianTag("ap4x"), 0, code("ap4x")},
        {AV_CODEC_ID_PRORES, 0, 3, code("apch")},
        {AV_CODEC_ID_PCM_S16LE, 1, 0, code("lpcm")},   // WAVE's numeric tag 1
        {AV_CODEC_ID_PCM_F32BE, 0, 0, code("lpcm")},
        {AV_CODEC_ID_PCM_MULAW, 0, 0, code("ulaw")},
        {AV_CODEC_ID_MP3, 0x55, 0, code(".mp3")},
        {AV_CODEC_ID_MPEG4, littleEndianTag("mp4v"), 0, code("mp4v")},
        {AV_CODEC_ID_MPEG4, littleEndianTag("XVID"), 0, code("XVID")},
        {AV_CODEC_ID_VORBIS, 0, 0, std::nullopt},
        {AV_CODEC_ID_NONE, 0x2, 0, std::nullopt},
        {AV_CODEC_ID_NONE, 0, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaContainer::codecCode(c.id, c.tag, c.profile), c.expected) << avcodec_get_name(c.id);
}

TEST(MediaTrackTest, VideoRatesAreWidenedFromFloatAndHDRNeedsACodec)
{
    const MediaDetails::Video video = MediaDetails::makeVideo(QStringLiteral("H.264"), 29.97f, 5e6f, true);
    // 29.97 has no exact float, and widening keeps the float's value. Comparing with 29.97 as a
    // double would fail.
    EXPECT_EQ(video.frameRate, 29.969999313354492);
    EXPECT_EQ(video.bitRate, 5e6);
    EXPECT_EQ(video.isHDR, true);

    // True is passed for HDR, yet the answer is unset: without a codec the flag is not reported.
    // The rates do not depend on the codec and stay.
    const MediaDetails::Video unknown = MediaDetails::makeVideo(std::nullopt, 25.0f, 1000.0f, true);
    EXPECT_EQ(unknown.codec, std::nullopt);
    EXPECT_EQ(unknown.isHDR, std::nullopt);
    EXPECT_EQ(unknown.frameRate, 25.0);
    EXPECT_EQ(unknown.bitRate, 1000.0);

    // Both rates must be finite and above zero. They are dropped one by one, so a known "not HDR"
    // survives as false and does not turn into unset.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const MediaDetails::Video rates = MediaDetails::makeVideo(QStringLiteral("VP9"), bad, bad, false);
        EXPECT_EQ(rates.frameRate, std::nullopt);
        EXPECT_EQ(rates.bitRate, std::nullopt);
        EXPECT_EQ(rates.isHDR, false);
    }
}

TEST(MediaTrackTest, AudioBitRateFallsBackToThePCMRate)
{
    using Format = MediaDetails::AudioFormat;
    // The last number is the size of one PCM frame in bytes: 2 channels of 2 bytes make 4. The
    // computed rate is 48000 × 4 × 8 = 1,536,000 bits a second.
    const Format pcm {QStringLiteral("PCM"), 2, 48000, true, 4};
    struct Case {
        std::optional<Format> format;
        std::optional<float> dataRate;
        MediaDetails::Audio expected;
    };
    // A positive data rate wins over the computed one, and 0 counts as not given. Channel counts
    // from 1 to 256 are accepted; outside that range the PCM rate goes too, as it can't be relied
    // on. AAC without a data rate has none to fall back to. A data rate without any format is
    // still reported.
    const Case cases[] {
        {pcm, std::nullopt, {QStringLiteral("PCM"), 2, 1'536'000}},
        {pcm, 0.0f, {QStringLiteral("PCM"), 2, 1'536'000}},
        {pcm, 1'411'200.0f, {QStringLiteral("PCM"), 2, 1'411'200}},
        {Format {QStringLiteral("PCM"), 0, 48000, true, 4}, std::nullopt, {QStringLiteral("PCM"), std::nullopt, std::nullopt}},
        {Format {QStringLiteral("PCM"), 257, 48000, true, 4}, std::nullopt, {QStringLiteral("PCM"), std::nullopt, std::nullopt}},
        {Format {QStringLiteral("PCM"), 256, 48000, true, 512}, std::nullopt, {QStringLiteral("PCM"), 256, 196'608'000}},
        {Format {QStringLiteral("AAC"), 2, 48000, false, 0}, std::nullopt, {QStringLiteral("AAC"), 2, std::nullopt}},
        {Format {QStringLiteral("AAC"), 6, 48000, false, 0}, 128'000.0f, {QStringLiteral("AAC"), 6, 128'000}},
        {std::nullopt, 96'000.0f, {std::nullopt, std::nullopt, 96'000}},
        {std::nullopt, std::nullopt, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        const MediaDetails::Audio audio = MediaDetails::makeAudio(c.format, c.dataRate);
        EXPECT_EQ(audio, c.expected) << (c.format ? c.format->channels : -1) << " " << c.dataRate.value_or(-1);
    }
}

// Dereferences the result of make without a check, so the starts passed in must be finite and not
// negative.
std::vector<MediaChapter> chaptersAt(std::initializer_list<double> starts)
{
    std::vector<MediaChapter> chapters;
    for (double start : starts)
        chapters.push_back(*MediaChapter::make(start, QStringLiteral("c")));
    return chapters;
}

TEST(MediaNavigationTest, ChapterListsOverTheLimitOrOutOfOrderAreDroppedWhole)
{
    // One chapter more than the 512 allowed; the list cut to 512 below sits exactly on the limit.
    std::vector<MediaChapter> many;
    for (int i = 0; i < 513; ++i)
        many.push_back(*MediaChapter::make(i, QString()));
    std::vector<MediaChapter> limit(many.begin(), many.begin() + 512);
    struct Case {
        std::optional<std::vector<MediaChapter>> chapters;
        bool kept;
    };
    // Equal starts are in order, a smaller one is not. A bad list is dropped as a whole, neither
    // sorted nor shortened. An empty list is kept as empty, which keeps "no chapters" apart from
    // "not known".
    const Case cases[] {
        {limit, true},
        {many, false},
        {chaptersAt({0, 60, 60}), true},
        {chaptersAt({0, 60, 30}), false},
        {std::vector<MediaChapter> {}, true},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        const MediaNavigation navigation(c.chapters, std::nullopt);
        EXPECT_EQ(navigation.chapters.has_value(), c.kept) << (c.chapters ? c.chapters->size() : 0);
        if (c.kept) {
            EXPECT_EQ(navigation.chapters, c.chapters);
        }
        // The subtitles were not given and stay unset whatever happens to the chapters.
        EXPECT_EQ(navigation.subtitles, std::nullopt);
    }
}

TEST(MediaNavigationTest, SubtitleNamesAreBoundedAndMadeOneLine)
{
    // The limit is in UTF-8 bytes, and é takes two of them. The second text has 1024 characters
    // and would pass if characters were counted.
    const QString fits = QString(1022, QLatin1Char('x')) + QString::fromUtf8("é");   // 1024 bytes
    const QString over = QString(1023, QLatin1Char('x')) + QString::fromUtf8("é");   // 1025 bytes
    struct Case {
        std::optional<std::vector<QString>> names;
        std::optional<std::vector<QString>> expected;
    };
    // At most 128 names are taken. One name that is too long drops the whole list, the good
    // "English" with it, so positions in a kept list still match the tracks. A line break inside a
    // name becomes a space.
    const Case cases[] {
        {std::vector<QString> {QStringLiteral("English"), QStringLiteral("Two\nLines")},
         std::vector<QString> {QStringLiteral("English"), QStringLiteral("Two Lines")}},
        {std::vector<QString> {fits}, std::vector<QString> {fits}},
        {std::vector<QString> {QStringLiteral("English"), over}, std::nullopt},
        {std::vector<QString>(128, QStringLiteral("a")), std::vector<QString>(128, QStringLiteral("a"))},
        {std::vector<QString>(129, QStringLiteral("a")), std::nullopt},
        {std::vector<QString> {}, std::vector<QString> {}},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaNavigation(std::nullopt, c.names).subtitles, c.expected);
}

TEST(MediaNavigationTest, ChaptersNeedAFiniteStartAndATitleOfAtMostTheByteLimit)
{
    // ASCII letters, so 1024 characters are also 1024 bytes and the title just fits; the table
    // adds one more to go over.
    const QString fits = QString(1024, QLatin1Char('t'));
    struct Case {
        double start;
        QString title;
        std::optional<MediaChapter> expected;
    };
    // Negative zero passes as 0, but -0.001 is refused, not raised to zero. An empty title is
    // fine. One that is too long costs the whole chapter, because cutting it is not among the
    // accepted results.
    const Case cases[] {
        {0, QStringLiteral("Intro"), MediaChapter {0, QStringLiteral("Intro")}},
        {-0.0, QString(), MediaChapter {0, QString()}},
        {1.5, QStringLiteral("Line\nTwo"), MediaChapter {1.5, QStringLiteral("Line Two")}},
        {2, fits, MediaChapter {2, fits}},
        {2, fits + QLatin1Char('t'), std::nullopt},
        {-0.001, QString(), std::nullopt},
        {nan, QString(), std::nullopt},
        {inf, QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaChapter::make(c.start, c.title), c.expected) << c.start;
}

TEST(MediaLocationTest, PositionsIncludeTheirBoundsAndLinkToAMap)
{
    struct Case {
        double latitude, longitude;
        bool exists;
    };
    // The poles and both ends of the longitude range belong to it; the next step outside,
    // 90.000001, does not. NaN must be refused explicitly or by a test written so that it fails,
    // since comparisons with NaN are false.
    const Case cases[] {
        {90, -180, true}, {-90, 180, true},    {-0.0, -0.0, true},   {90.000001, 0, false},
        {0, 180.5, false}, {nan, 0, false},    {0, nan, false},      {inf, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaLocation::make(c.latitude, c.longitude).has_value(), c.exists) << c.latitude << "," << c.longitude;

    const MediaLocation montreal = *MediaLocation::make(45.5, -73.5);
    EXPECT_EQ(montreal.coordinates(), QStringLiteral("45.500000, -73.500000"));
    const std::optional<QUrl> map = montreal.mapsURL();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->scheme(), QStringLiteral("https"));
    EXPECT_EQ(map->path(), QStringLiteral("/"));
    // The query carries the same text as coordinates(), with its space encoded as %20 and the
    // comma left as it is.
    EXPECT_EQ(map->query(QUrl::FullyEncoded), QStringLiteral("ll=45.500000,%20-73.500000"));
    EXPECT_EQ(MediaLocation::make(0, 0)->coordinates(), QStringLiteral("0.000000, 0.000000"));
}

// Builds the German locale into a private folder with localedef; none when that cannot be done.
std::optional<std::string> germanLocaleFolder(const test::TempTree& tree)
{
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty())
        return std::nullopt;
    // The strings are built before the fork so that the child can go straight to exec without
    // allocating memory.
    const std::string folder = tree.path("locales");
    const std::string program = localedef.toStdString();
    const std::string target = folder + "/de_DE.UTF-8";
    const pid_t child = fork();
    if (child == 0) {
        // Silences the child alone; the test's own output streams are not affected.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // With -c localedef writes the locale even when its source gives warnings, and then exits
        // with 1.
        execl(program.c_str(), program.c_str(), "-c", "-i", "de_DE", "-f", "UTF-8", target.c_str(),
              static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the exit handlers and the stdio buffers copied from
        // the parent, which would otherwise run or be written twice. 127 is above 1, so the parent
        // sees a failure.
        _exit(127);
    }
    int status = 0;
    // Exit codes 0 and 1 both count as built, 1 being the one for warnings. A child ended by a
    // signal has no exit code and counts as failed.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return folder;
}

TEST(MediaLocationTest, CoordinatesUseAPointUnderAGermanLocale)
{
    test::TempTree tree;
    // Must come first, because localedef writes its output into this folder.
    tree.folder("locales");
    const std::optional<std::string> folder = germanLocaleFolder(tree);
    if (!folder)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (no localedef or no de_DE source)";
    // Has to be set before setlocale, which then looks for the locale in this folder and not just
    // among the installed ones.
    test::ScopedVariable locpath("LOCPATH", *folder);
    // Copied into a string, because later setlocale calls may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the C library does not take the private de_DE.UTF-8";
    const QLocale qtBefore;
    // Qt keeps its default locale apart from the C library's, so both are switched to catch a
    // number formatted through either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    char printed[32];
    // A control printed in the same state as the coordinates: a decimal comma proves that the C
    // locale is really in force.
    std::snprintf(printed, sizeof printed, "%.6f", 45.5);
    const QString coordinates = MediaLocation::make(45.5, -73.5)->coordinates();
    const QString origin = MediaLocation::make(0, 0)->coordinates();

    // Both locales go back before the expectations, which compare finished strings and no longer
    // depend on them.
    QLocale::setDefault(qtBefore);
    std::setlocale(LC_ALL, before.c_str());
    // printf does follow the German locale here, so the check below means something.
    EXPECT_STREQ(printed, "45,500000");
    EXPECT_EQ(coordinates, QStringLiteral("45.500000, -73.500000"));
    EXPECT_EQ(origin, QStringLiteral("0.000000, 0.000000"));
}

} // namespace
