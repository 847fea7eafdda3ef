/*
 * Checks date ranges and query readings against a fixed moment instead of the machine's clock. The
 * helpers build that moment and a calendar in Berlin time, so the results depend neither on the
 * day nor on the zone of the machine. Ranges are half-open: each ends at the local midnight where
 * the next day, week, month or year begins.
 */
#include "AI/Dates.h"
#include "AI/QueryInterpreter.h"

#include "TestSupport/RunTask.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime at(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), berlin);
}

Dates datesAt(const QDateTime& now, int firstWeekday = 1)
{
    Calendar calendar;
    calendar.timeZone = berlin;
    calendar.firstWeekday = firstWeekday;
    return Dates{now, calendar};
}

TEST(Dates, BareMonthMeansItsLastOccurrence)
{
    const Dates march = datesAt(at(2025, 3, 15, 9));
    // In March 2025 the coming December has not begun, so the one meant is December 2024. In
    // mid-December the running month itself counts, though it is not over.
    EXPECT_EQ(march.month(12, std::nullopt), (Dates::Range{at(2024, 12, 1), at(2025, 1, 1)}));
    const Dates december = datesAt(at(2025, 12, 15, 9));
    EXPECT_EQ(december.month(12, std::nullopt), (Dates::Range{at(2025, 12, 1), at(2026, 1, 1)}));
    EXPECT_EQ(march.month(2, 2020), (Dates::Range{at(2020, 2, 1), at(2020, 3, 1)}));
}

TEST(Dates, WeekdaysAreNumberedFromSunday)
{
    const Dates monday = datesAt(at(2025, 6, 9, 9));
    // The flag leaves today out: on Monday 9 June it gives 2 June, and without it today itself.
    // Number 9 names no day and gives the empty range.
    EXPECT_EQ(monday.weekday(2, true), (Dates::Range{at(2025, 6, 2), at(2025, 6, 3)}));
    EXPECT_EQ(monday.weekday(2, false), (Dates::Range{at(2025, 6, 9), at(2025, 6, 10)}));
    EXPECT_EQ(monday.weekday(1, false), (Dates::Range{at(2025, 6, 8), at(2025, 6, 9)}));
    EXPECT_EQ(monday.weekday(9, false), Dates::Range{});
}

TEST(Dates, WeeksStartOnTheCalendarsFirstDay)
{
    // Wednesday 2025-06-11.
    EXPECT_EQ(datesAt(at(2025, 6, 11, 14), 1).current(Calendar::Component::weekOfYear).start, at(2025, 6, 8));
    EXPECT_EQ(datesAt(at(2025, 6, 11, 14), 2).current(Calendar::Component::weekOfYear).start, at(2025, 6, 9));
    EXPECT_EQ(datesAt(at(2025, 6, 11, 14), 2).previous(Calendar::Component::weekOfYear),
              (Dates::Range{at(2025, 6, 2), at(2025, 6, 9)}));
}

TEST(Dates, IsoDaysAndYears)
{
    const Dates dates = datesAt(at(2025, 6, 11, 14));
    EXPECT_EQ(dates.isoDay("2024-03-05"), at(2024, 3, 5));
    EXPECT_EQ(dates.isoDay("2024-03"), std::nullopt);
    // Out-of-range parts carry over as a lenient calendar does.
    EXPECT_EQ(dates.isoDay("2024-13-01"), at(2025, 1, 1));
    EXPECT_EQ(dates.year(0), (Dates::Range{at(1, 1, 1), at(2, 1, 1)}));
    // 20 June 2025 is still ahead on 11 June, so without a year the day falls in 2024.
    EXPECT_EQ(dates.day(std::nullopt, 6, 20), (Dates::Range{at(2024, 6, 20), at(2024, 6, 21)}));
    EXPECT_EQ(dates.ago(3, Calendar::Component::weekOfYear), at(2025, 5, 21, 14));
    EXPECT_EQ(dates.unit(5, Calendar::Component::hour), (Dates::Range{at(2025, 6, 11), at(2025, 6, 12)}));
}

TEST(Dates, DaysAcrossADaylightSavingChangeStartAtLocalMidnight)
{
    // Berlin moved its clocks forward on 2025-03-30: that day has 23 hours.
    const Dates dates = datesAt(at(2025, 3, 31, 12));
    EXPECT_EQ(dates.yesterday(), (Dates::Range{at(2025, 3, 30), at(2025, 3, 31)}));
    // Taking a fixed 24 hours from midnight on 31 March would land on 29 March at 23:00.
    EXPECT_EQ(dates.yesterday().start->secsTo(*dates.yesterday().end), 23 * 3600);
}

TEST(QueryInterpreter, WithoutAModelTheInterpretationIsTheRulesReading)
{
    Calendar calendar;
    calendar.timeZone = berlin;
    const QDateTime now = at(2025, 6, 11, 14);
    // Both calls get the same moment, so relative dates cannot differ between the two readings.
    const QueryInterpretation reading =
        test::runTask(QueryInterpreter::interpret(QStringLiteral("large pdfs from my accountant"), now, calendar));
    EXPECT_EQ(reading, QueryInterpreter::parse(QStringLiteral("large pdfs from my accountant"), now, calendar));
    EXPECT_EQ(reading.source, QueryInterpretation::Source::rules);
    EXPECT_EQ(reading.unrecognized, QStringList{"accountant"});
}

} // namespace
} // namespace vf
