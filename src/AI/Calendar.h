#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace vf {

// The calendar relative dates are resolved in: Gregorian, in a time zone, with a first day of
// the week. Weekdays are numbered from Sunday = 1 to Saturday = 7.
struct Calendar {
    enum class Component { year, month, weekOfYear, day, hour, minute, second };

    QTimeZone timeZone = QTimeZone::systemTimeZone();
    int firstWeekday = 1;

    // The system's time zone and the locale's first day of the week.
    static Calendar current();
    // Sunday = 1 from Qt's Monday = 1.
    static int weekdayNumber(Qt::DayOfWeek day) noexcept;

    QDate date(const QDateTime& instant) const;
    int weekday(const QDateTime& instant) const;
    // The first instant of the day; never invalid when a zone skips its midnight.
    std::optional<QDateTime> startOfDay(QDate date) const;
    // The interval [start, end) of the component containing the instant.
    std::optional<std::pair<QDateTime, QDateTime>> interval(Component component, const QDateTime& instant) const;
    // The instant moved by n units of the component (days and larger keep the wall-clock time).
    std::optional<QDateTime> adding(Component component, std::int64_t n, const QDateTime& instant) const;

    friend bool operator==(const Calendar&, const Calendar&) = default;
};

} // namespace vf
