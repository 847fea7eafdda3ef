#pragma once

#include "Support/FileTime.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

// The texts of the dates a list shows, each made once while it stays right: every batch of a
// streaming folder repaints the rows shown, and making a date's text asks the system for the
// local time zone (a file status call) twice. Texts hold until the next local midnight (when
// "Today" and "Yesterday" move) and for a minute at most (the zone may change). Main thread only.
class ShownDates {
public:
    // Milliseconds since 1970 now.
    using Clock = std::function<std::int64_t()>;
    using MakeText = std::function<QString(const std::optional<FileTime>&)>;

    // The list's date text (Format::date) and the clock by default.
    ShownDates();
    ShownDates(MakeText make, Clock clock);

    QString text(const std::optional<FileTime>& date);

    // Texts kept at most; more start the cache afresh (the rows shown are far fewer).
    static constexpr qsizetype kMostKept = 4096;

private:
    MakeText m_make;
    Clock m_clock;
    QHash<std::int64_t, QString> m_texts;   // by microseconds since 1970
    std::int64_t m_madeAt = 0;              // ms: when the texts kept began
    std::int64_t m_validUntil = 0;          // ms: the first moment they may be wrong
};

} // namespace vf
