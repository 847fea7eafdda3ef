#include "BrowserView/ShownDates.h"

#include "Support/Format.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <chrono>

namespace vf {
namespace {

FileTime atMs(std::int64_t ms)
{
    return FileTime(std::chrono::milliseconds(ms));
}

// The list shows the same texts as the date formatter, whatever it kept.
TEST(ShownDates, GivesTheFormattersTextsTwice)
{
    ShownDates dates;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::optional<FileTime> cases[] = {atMs(now), atMs(now - 86'400'000), atMs(now - 400LL * 86'400'000),
                                             atMs(-5'000'000'000'000LL), std::nullopt};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& date : cases) {
            const QString expected = Format::date(date ? std::optional(dateTime(*date)) : std::nullopt);
            EXPECT_EQ(dates.text(date), expected) << pass;
        }
    }
}

// A text made before midnight or a minute ago is made again: "Today" turns into "Yesterday", and
// the zone may have changed. One made since is not.
TEST(ShownDates, MakesATextAgainAfterMidnightAMinuteOrAClockSetBack)
{
    const QDateTime evening(QDate(2026, 3, 10), QTime(23, 59, 30));
    const std::int64_t start = evening.toMSecsSinceEpoch();
    const std::int64_t midnight = QDate(2026, 3, 11).startOfDay().toMSecsSinceEpoch();
    struct Case {
        const char* name;
        std::int64_t later;   // the clock at the second text
        bool madeAgain;
    };
    const Case cases[] = {
        {"a moment later", start + 1'000, false},
        {"just before midnight", midnight - 1, false},
        {"at midnight", midnight, true},
        {"a clock set back", start - 1, true},
    };
    for (const Case& c : cases) {
        std::int64_t now = start;
        int made = 0;
        ShownDates dates([&made](const std::optional<FileTime>&) { return QString::number(++made); }, [&now] { return now; });
        const FileTime date = atMs(start - 3'600'000);
        EXPECT_EQ(dates.text(date), "1") << c.name;
        now = c.later;
        EXPECT_EQ(dates.text(date), c.madeAgain ? "2" : "1") << c.name;
    }
    // Far from midnight, a minute is the longest a text is kept.
    const std::int64_t noon = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
    std::int64_t now = noon;
    int made = 0;
    ShownDates dates([&made](const std::optional<FileTime>&) { return QString::number(++made); }, [&now] { return now; });
    EXPECT_EQ(dates.text(atMs(0)), "1");
    now = noon + 59'000;
    EXPECT_EQ(dates.text(atMs(0)), "1");
    now = noon + 60'000;
    EXPECT_EQ(dates.text(atMs(0)), "2");
}

} // namespace
} // namespace vf
