#pragma once

#include "Platform/URL.h"

#include <QDateTime>
#include "Support/FileTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// The one way byte counts, dates, counted nouns and home-relative paths are written.
namespace vf::Format {

// Decimal units (1 KB = 1,000 bytes), always with a digit, including "0 bytes".
QString bytes(std::int64_t byteCount);

// Medium date with short time; today and yesterday as words. An absent or invalid date is "—".
QString date(const std::optional<QDateTime>& date);
// Long date with short time; today and yesterday as words. An absent or invalid date is "—".
QString longDate(const std::optional<QDateTime>& date);

// "1 file", "1,234 files": the count in the locale's grouping and the matching noun.
QString count(std::int64_t n, const QString& singular, const QString& plural);

// Seconds since 1 January 2001 in the shortest decimal form that reads back to the same value,
// always with a decimal point; 0.0 without a date. Keys of cached pictures and lines use it.
QString referenceSeconds(const std::optional<FileTime>& date);

// The path with the current user's home folder written as "~".
QString tildePath(const URL& url);
// The same against the given home folder path (bytes).
QString tildePath(const URL& url, std::string_view home);

} // namespace vf::Format
