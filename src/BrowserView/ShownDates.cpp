/*
 * Caches date texts by their time stamp and drops them all together once the clock leaves the span
 * they were made for or the cache is full.
 */
#include "BrowserView/ShownDates.h"

#include "Support/Format.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace vf {

ShownDates::ShownDates()
    : ShownDates([](const std::optional<FileTime>& date) {
                     return Format::date(date ? std::optional(dateTime(*date)) : std::nullopt);
                 },
                 [] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

ShownDates::ShownDates(MakeText make, Clock clock) : m_make(std::move(make)), m_clock(std::move(clock)) {}

QString ShownDates::text(const std::optional<FileTime>& date)
{
    // A missing date has no key, so its text is made each time and not stored.
    if (!date)
        return m_make(date);
    const std::int64_t now = m_clock();
    // A clock set back may have moved the day back too.
    if (now >= m_validUntil || now < m_madeAt || m_texts.size() >= kMostKept) {
        m_texts.clear();
        m_madeAt = now;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(now);
        const std::int64_t midnight = local.date().addDays(1).startOfDay().toMSecsSinceEpoch();
        // At 23:59:30 local time midnight comes first and the texts hold for 30 seconds; at noon
        // they hold for the full 60.
        m_validUntil = std::min(midnight, now + std::int64_t(60'000));
    }
    const std::int64_t key = date->time_since_epoch().count();
    if (const auto found = m_texts.constFind(key); found != m_texts.constEnd())
        return *found;
    return *m_texts.insert(key, m_make(date));
}

} // namespace vf
