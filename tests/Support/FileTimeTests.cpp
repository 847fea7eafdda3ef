/*
 * Checks the conversion from a stat-style pair of seconds and nanoseconds to a microsecond
 * FileTime, and from there to a QDateTime. One table drives both steps, and rows without a date
 * check the count alone. Two comparisons at the end check order across 1970 and across centuries.
 */
#include "Support/FileTime.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vf;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

} // namespace

// Seconds and nanoseconds as stat gives them become microseconds in time order, dates centuries
// from 1970 keep their year, and seconds no microsecond count holds stick at its ends.
TEST(FileTime, StampsKeepTheirDateAndOrder)
{
    const QDateTime y2299(QDate(2299, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime y1600(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC);
    const struct {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        // Nanoseconds count forward from the second even before 1970: -1 s with 999'999'999 ns is
        // -1'000'000 + 999'999 = -1.
        std::int64_t micro;
        // The 2299 row carries 500 extra microseconds yet shows the plain date, since QDateTime
        // keeps only milliseconds.
        std::optional<QDateTime> shown;
    } cases[] = {
        {0, 0, 0, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)},
        {1, 999'999'999, 1'999'999, std::nullopt},
        {-1, 999'999'999, -1, std::nullopt},   // the last microsecond of 1969
        {-1, 0, -1'000'000, std::nullopt},
        {y2299.toSecsSinceEpoch(), 500'000, y2299.toSecsSinceEpoch() * 1'000'000 + 500, y2299},
        {y1600.toSecsSinceEpoch(), 0, y1600.toSecsSinceEpoch() * 1'000'000, y1600},
        {kMax, 999'999'999, kMax, std::nullopt},
        {kMax / 1'000'000 + 1, 0, kMax, std::nullopt},
        {kMin, 0, kMin, std::nullopt},
        {kMin / 1'000'000 - 1, 999'999'999, kMin, std::nullopt},
    };
    for (const auto& c : cases) {
        const FileTime time = fileTime(c.seconds, c.nanoseconds);
        EXPECT_EQ(time.time_since_epoch().count(), c.micro) << c.seconds << "." << c.nanoseconds;
        if (c.shown) {
            EXPECT_EQ(dateTime(time).toUTC(), *c.shown) << c.seconds;
        }
    }
    EXPECT_LT(fileTime(-1, 999'999'999), fileTime(0, 0));
    EXPECT_LT(fileTime(y1600.toSecsSinceEpoch(), 0), fileTime(y2299.toSecsSinceEpoch(), 0));
}
