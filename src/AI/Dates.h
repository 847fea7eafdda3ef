#pragma once

#include "AI/Calendar.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// The moment and calendar every relative date of a request is resolved against. Ranges are
// half-open: start inclusive, end exclusive; both absent means no date condition.
struct Dates {
    struct Range {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        friend bool operator==(const Range&, const Range&) = default;
    };

    QDateTime now;
    Calendar calendar;

    Range today() const;
    Range yesterday() const;
    Range current(Calendar::Component component) const;
    Range previous(Calendar::Component component) const;
    std::optional<QDateTime> ago(std::int64_t n, Calendar::Component component) const;
    Range unit(std::int64_t containing, Calendar::Component component) const;
    Range year(std::int64_t y) const;
    Range month(std::int64_t m, std::optional<std::int64_t> year) const;
    Range day(std::optional<std::int64_t> year, std::int64_t month, std::int64_t day) const;
    // w: Sunday = 1 ... Saturday = 7.
    Range weekday(int w, bool strictlyBefore) const;
    std::optional<QDateTime> isoDay(const QString& text) const;
    QDateTime startOfDay(const QDateTime& date) const;
};

} // namespace vf
