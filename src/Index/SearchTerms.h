#pragma once

#include "Support/Saturating.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// The lexical layer of every typed search: a line cut into terms, honouring double quotes and
// backslash escapes.
namespace SearchTerms {

struct Term {
    QString raw;          // as typed, quotes and backslashes included
    QString value;        // quotes removed, escapes resolved
    bool isComplete = true;   // false when the text ended inside quotes or after an escape

    // The part of the value before its first ":", lower-cased; none without a ":".
    std::optional<QString> key() const;
    friend bool operator==(const Term&, const Term&) = default;
};

QList<Term> split(const QString& text);
// A double-quoted text that split() reads back as one term with this value.
QString quote(const QString& value);

} // namespace SearchTerms

// Whole seconds since 1970 UTC, held at 0 before it and at 4,294,967,295 from 2106 on.
std::uint32_t indexStamp(const QDateTime& date) noexcept;
std::uint32_t indexStampOfSeconds(double seconds) noexcept;

} // namespace vf
