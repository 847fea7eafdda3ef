/*
 * Resolves relative and partial dates, such as the previous month, a weekday or a day without a
 * year, into instants and ranges around now. The methods either pick a date and turn it into a
 * range through the helpers, or ask the calendar for the interval around an instant. They only
 * read now and the calendar, so the same values give the same answers. today() and current() leave
 * the end open.
 */
#include "AI/Dates.h"

#include <QStringList>

#include <algorithm>

namespace vf {

namespace {

using Component = Calendar::Component;

// A day from numbers the way a lenient calendar forms one: months and days past their end
// carry into the next month or year.
std::optional<QDate> lenientDay(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // The limits keep the casts to int below in range.
    year = std::clamp<std::int64_t>(year, 1, 99'999);
    month = std::clamp<std::int64_t>(month, -1'200'000, 1'200'000);
    day = std::clamp<std::int64_t>(day, -36'500'000, 36'500'000);
    // Starting from 1 January, months are added before days. Month 14 of 2023 becomes February
    // 2024, and 31 February 2023 becomes 1 February plus 30 days, 3 March.
    const QDate formed = QDate(int(year), 1, 1).addMonths(int(month - 1)).addDays(day - 1);
    if (!formed.isValid())
        return std::nullopt;
    return formed;
}

// From the start of the first day to the start of the next one; none unless both exist.
Dates::Range daysRange(const Calendar& calendar, QDate first, QDate next)
{
    const auto start = calendar.startOfDay(first);
    const auto end = calendar.startOfDay(next);
    // A range with one end missing would read as open on that side, so both are dropped.
    if (!start || !end)
        return {};
    return {start, end};
}

Dates::Range dayRange(const Calendar& calendar, std::optional<QDate> day)
{
    if (!day)
        return {};
    return daysRange(calendar, *day, day->addDays(1));
}

} // namespace

QDateTime Dates::startOfDay(const QDateTime& date) const
{
    // Falls back to the given instant when its day has no start.
    return calendar.startOfDay(calendar.date(date)).value_or(date);
}

Dates::Range Dates::today() const
{
    return {calendar.startOfDay(calendar.date(now)), std::nullopt};
}

Dates::Range Dates::yesterday() const
{
    return dayRange(calendar, calendar.date(now).addDays(-1));
}

Dates::Range Dates::current(Component component) const
{
    const auto interval = calendar.interval(component, now);
    if (!interval)
        return {};
    return {interval->first, std::nullopt};
}

Dates::Range Dates::previous(Component component) const
{
    const auto interval = calendar.interval(component, now);
    if (!interval)
        return {};
    // One second before the current interval lies in the previous one, however long that is: from
    // 1 March 00:00 it lands in February. Ending at the current start leaves no gap or overlap.
    const auto earlier = calendar.interval(component, interval->first.addSecs(-1));
    if (!earlier)
        return {};
    return {earlier->first, interval->first};
}

std::optional<QDateTime> Dates::ago(std::int64_t n, Component component) const
{
    // Positive n goes back in time and negative n goes forward.
    n = std::clamp<std::int64_t>(n, -1'000'000, 1'000'000);
    if (component == Component::weekOfYear)
        return calendar.adding(Component::day, -7 * n, now);
    return calendar.adding(component, -n, now);
}

Dates::Range Dates::unit(std::int64_t containing, Component component) const
{
    const auto probe = ago(containing, component);
    if (!probe)
        return {};
    // Hours and minutes widen to the whole day: 3 hours before 01:00 gives all of yesterday.
    const Component of = component == Component::hour || component == Component::minute ? Component::day : component;
    const auto interval = calendar.interval(of, *probe);
    if (!interval)
        return {};
    return {interval->first, interval->second};
}

Dates::Range Dates::year(std::int64_t y) const
{
    y = std::clamp<std::int64_t>(y, 1, 99'999);
    const auto start = calendar.startOfDay(QDate(int(y), 1, 1));
    const auto end = calendar.startOfDay(QDate(int(y + 1), 1, 1));
    return {start, end};
}

Dates::Range Dates::month(std::int64_t m, std::optional<std::int64_t> year) const
{
    const QDate today = calendar.date(now);
    // Without a year, a month later than the current one means last year's: in May, 6 is last
    // June, while 5 is this May.
    const std::int64_t y = year ? *year : (today.month() < m ? today.year() - 1 : today.year());
    const auto first = lenientDay(y, m, 1);
    if (!first)
        return {};
    return daysRange(calendar, *first, first->addMonths(1));
}

Dates::Range Dates::day(std::optional<std::int64_t> year, std::int64_t month, std::int64_t day) const
{
    if (year)
        return dayRange(calendar, lenientDay(*year, month, day));
    const int thisYear = calendar.date(now).year();
    Range found = dayRange(calendar, lenientDay(thisYear, month, day));
    // A day still to come this year moves back a year: on 10 March, 25 December means last
    // December. Today has already started, so it stays.
    if (found.start && *found.start > now) {
        if (Range earlier = dayRange(calendar, lenientDay(thisYear - 1, month, day)); earlier.start)
            found = earlier;
    }
    return found;
}

Dates::Range Dates::weekday(int w, bool strictlyBefore) const
{
    const QDate today = calendar.date(now);
    // Looks back from 0 to 7 days. The eighth step is needed when today is skipped, since the same
    // weekday is then a full week back. A w outside 1 to 7 matches nothing.
    for (int back = 0; back < 8; ++back) {
        if (back == 0 && strictlyBefore)
            continue;
        const QDate candidate = today.addDays(-back);
        if (Calendar::weekdayNumber(Qt::DayOfWeek(candidate.dayOfWeek())) == w)
            return dayRange(calendar, candidate);
    }
    return {};
}

std::optional<QDateTime> Dates::isoDay(const QString& text) const
{
    std::vector<std::int64_t> numbers;
    for (const QString& piece : text.split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong value = piece.toLongLong(&ok);
        if (ok)
            numbers.push_back(value);
    }
    // Empty and non-numeric pieces were dropped above, and exactly three numbers must remain. They
    // are then read leniently: 2024-02-30 gives 1 March.
    if (numbers.size() != 3)
        return std::nullopt;
    const auto day = lenientDay(numbers[0], numbers[1], numbers[2]);
    if (!day)
        return std::nullopt;
    return calendar.startOfDay(*day);
}

} // namespace vf
