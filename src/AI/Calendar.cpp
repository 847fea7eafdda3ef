/*
 * Finds the day, the enclosing interval and the shifted instant for a point in time, first
 * converting it to the calendar's own time zone. Intervals of a day or longer are built from dates
 * and turned into instants by startOfDay(), while shorter ones are computed from seconds and the
 * UTC offset. Where a result is optional, an invalid instant or date gives nullopt.
 */
#include "AI/Calendar.h"

#include <QLocale>

#include <algorithm>

namespace vf {

namespace {

// QDate covers millions of years; counts beyond this are already nonsense in a request.
constexpr std::int64_t maxShift = 100'000'000;

std::optional<QDateTime> valid(const QDateTime& instant)
{
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

} // namespace

Calendar Calendar::current()
{
    Calendar calendar;
    calendar.firstWeekday = weekdayNumber(QLocale().firstDayOfWeek());
    return calendar;
}

int Calendar::weekdayNumber(Qt::DayOfWeek day) noexcept
{
    // Sunday is 7 in Qt: 7 % 7 + 1 = 1. Saturday is 6 and becomes 7.
    return int(day) % 7 + 1;
}

QDate Calendar::date(const QDateTime& instant) const
{
    // The zone decides the day: 23:30 UTC is already the next day in a zone two hours ahead.
    return instant.toTimeZone(timeZone).date();
}

int Calendar::weekday(const QDateTime& instant) const
{
    return weekdayNumber(Qt::DayOfWeek(date(instant).dayOfWeek()));
}

std::optional<QDateTime> Calendar::startOfDay(QDate day) const
{
    if (!day.isValid())
        return std::nullopt;
    return valid(day.startOfDay(timeZone));
}

std::optional<std::pair<QDateTime, QDateTime>> Calendar::interval(Component component, const QDateTime& instant) const
{
    if (!instant.isValid())
        return std::nullopt;
    const QDate day = date(instant);
    const auto days = [this](QDate first, QDate next) -> std::optional<std::pair<QDateTime, QDateTime>> {
        const auto start = startOfDay(first);
        // The end is the start of the next date, not 24 hours later, so a day with a clock change
        // lasts 23 or 25 hours.
        const auto end = startOfDay(next);
        if (!start || !end)
            return std::nullopt;
        return std::pair{*start, *end};
    };
    const auto within = [&instant, this](qint64 unitSeconds) -> std::optional<std::pair<QDateTime, QDateTime>> {
        const QDateTime local = instant.toTimeZone(timeZone);
        const qint64 offset = local.offsetFromUtc();
        const qint64 seconds = local.toSecsSinceEpoch() + offset;
        // Rounds down in local time, then returns to UTC. At offset +5:30, 10:45 gives 10:00;
        // rounding in UTC would give 10:30. The double remainder also rounds down before 1970: for
        // -1 and a unit of 3600 it is 3599, giving -3600.
        const qint64 start = seconds - (((seconds % unitSeconds) + unitSeconds) % unitSeconds) - offset;
        const QDateTime begin = QDateTime::fromSecsSinceEpoch(start, timeZone);
        return std::pair{begin, begin.addSecs(unitSeconds)};
    };
    switch (component) {
    case Component::year:
        return days(QDate(day.year(), 1, 1), QDate(day.year() + 1, 1, 1));
    case Component::month: {
        const QDate first(day.year(), day.month(), 1);
        return days(first, first.addMonths(1));
    }
    case Component::weekOfYear: {
        // Days back to the start of the week. With Monday first (2), a Sunday (1) gives (1 - 2 +
        // 7) % 7 = 6.
        const int back = (weekdayNumber(Qt::DayOfWeek(day.dayOfWeek())) - firstWeekday + 7) % 7;
        const QDate first = day.addDays(-back);
        return days(first, first.addDays(7));
    }
    case Component::day:
        return days(day, day.addDays(1));
    case Component::hour:
        return within(3600);
    case Component::minute:
        return within(60);
    case Component::second:
        return within(1);
    }
    return std::nullopt;
}

std::optional<QDateTime> Calendar::adding(Component component, std::int64_t n, const QDateTime& instant) const
{
    if (!instant.isValid())
        return std::nullopt;
    // Keeps the products below within 64 bits; larger shifts are cut to the limit, not refused.
    n = std::clamp<std::int64_t>(n, -maxShift, maxShift);
    const QDateTime local = instant.toTimeZone(timeZone);
    switch (component) {
    case Component::year:
        return valid(local.addYears(int(std::clamp<std::int64_t>(n, -1'000'000, 1'000'000))));
    case Component::month:
        return valid(local.addMonths(int(std::clamp<std::int64_t>(n, -12'000'000, 12'000'000))));
    case Component::weekOfYear:
        return valid(local.addDays(7 * n));
    case Component::day:
        return valid(local.addDays(n));
    case Component::hour:
        // Hours and smaller units are elapsed time, so the wall clock may move by a different
        // amount across a clock change.
        return valid(local.addSecs(3600 * n));
    case Component::minute:
        return valid(local.addSecs(60 * n));
    case Component::second:
        return valid(local.addSecs(n));
    }
    return std::nullopt;
}

} // namespace vf
