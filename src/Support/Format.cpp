#include "Support/Format.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "Platform/Account.h"
#include "Platform/Plural.h"

#include <QCoreApplication>
#include <QLocale>

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <vector>

namespace vf::Format {

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0x3001);
}

// Removes the weekday ("ddd"/"dddd") from a Qt date format together with the separator that
// joined it to the rest, and optionally shortens full month names ("MMMM") to abbreviations.
// Qt only has short and long formats; medium and long (without weekday) are derived from long.
QString derivedDateFormat(const QString& longFormat, bool abbreviateMonth)
{
    QString out;
    bool quoted = false;
    bool dropSeparatorsAfter = false;
    for (qsizetype i = 0; i < longFormat.size();) {
        const QChar c = longFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out.append(c);
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (!quoted && i + run < longFormat.size() && longFormat.at(i + run) == c)
            ++run;
        if (!quoted && c == QLatin1Char('d') && run >= 3) {
            // Weekday: take the separator before it, or the one after it when it comes first.
            qsizetype end = out.size();
            while (end > 0 && isSeparator(out.at(end - 1)))
                --end;
            dropSeparatorsAfter = end == 0;
            out.truncate(end);
        } else if (dropSeparatorsAfter && isSeparator(c)) {
            // still joined to the dropped weekday
            run = 1;
        } else if (!quoted && c == QLatin1Char('M') && run == 4 && abbreviateMonth) {
            out.append(QStringLiteral("MMM"));
            dropSeparatorsAfter = false;
        } else {
            out.append(longFormat.mid(i, quoted ? 1 : run));
            dropSeparatorsAfter = false;
        }
        i += quoted ? 1 : run;
    }
    return out;
}

struct DateFormats {
    QLocale locale;
    QString medium;
    QString longer;
    QString time;
};

// Made once on first use, like the rest of the program's shared formatters.
const DateFormats& dateFormats()
{
    static const DateFormats formats = [] {
        const QLocale locale;
        const QString longFormat = locale.dateFormat(QLocale::LongFormat);
        return DateFormats{locale, derivedDateFormat(longFormat, true), derivedDateFormat(longFormat, false),
                           locale.timeFormat(QLocale::ShortFormat)};
    }();
    return formats;
}

QString formatDate(const std::optional<QDateTime>& date, bool isLong)
{
    if (!date || !date->isValid())
        return QStringLiteral("—");
    const DateFormats& formats = dateFormats();
    const QDateTime local = date->toLocalTime();
    const QString time = formats.locale.toString(local.time(), formats.time);
    const QDate today = QDate::currentDate();
    QString day;
    if (local.date() == today)
        day = QCoreApplication::translate("Format", "Today");
    else if (local.date() == today.addDays(-1))
        day = QCoreApplication::translate("Format", "Yesterday");
    else
        day = formats.locale.toString(local.date(), isLong ? formats.longer : formats.medium);
    return QCoreApplication::translate("Format", "%1, %2", "date, time").arg(day, time);
}

} // namespace

QString bytes(std::int64_t byteCount)
{
    // Qt takes the magnitude with qAbs, which overflows for the smallest value ("-inf bytes");
    // one byte less reads the same at every precision shown.
    if (byteCount == std::numeric_limits<std::int64_t>::min())
        byteCount += 1;
    const std::uint64_t magnitude = byteCount < 0 ? std::uint64_t(-byteCount) : std::uint64_t(byteCount);
    if (magnitude < 1000) {
        // Qt writes "1 bytes"; the unit is a counted noun like any other.
        return count(byteCount, QCoreApplication::translate("Format", "byte"),
                             QCoreApplication::translate("Format", "bytes"));
    }
    // Decimal units written "KB", "MB"…, as file sizes are written elsewhere on the desktop: whole
    // kilobytes, one decimal for megabytes, two above, trailing zeros dropped ("1.2 GB", "2 GB").
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    double value = double(magnitude) / 1000.0;
    const auto precisionOf = [](int unit) { return unit == 0 ? 0 : unit == 1 ? 1 : 2; };
    const auto rounded = [](double value, int precision) {
        const double scale = std::pow(10.0, precision);
        return std::round(value * scale) / scale;
    };
    while (unit + 1 < int(std::size(units)) && (value >= 1000.0 || rounded(value, precisionOf(unit)) >= 1000.0)) {
        value /= 1000.0;
        ++unit;
    }
    const QLocale locale;
    QString number = locale.toString(rounded(value, precisionOf(unit)), 'f', precisionOf(unit));
    if (precisionOf(unit) > 0) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(locale.decimalPoint()))
            number.chop(locale.decimalPoint().size());
    }
    if (byteCount < 0)
        number.prepend(locale.negativeSign());
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString date(const std::optional<QDateTime>& date)
{
    return formatDate(date, false);
}

QString longDate(const std::optional<QDateTime>& date)
{
    return formatDate(date, true);
}

QString count(std::int64_t n, const QString& singular, const QString& pluralNoun)
{
    return QLocale().toString(qint64(n)) + QLatin1Char(' ') + plural(n, singular, pluralNoun);
}

QString tildePath(const URL& url)
{
    return tildePath(url, Account::homeFolder());
}

QString tildePath(const URL& url, std::string_view home)
{
    const std::string path = url.path();
    // A remote /home/ann is not this user's home.
    if (!url.isFileURL())
        return displayString(path);
    while (home.size() > 1 && home.back() == '/')
        home.remove_suffix(1);
    if (home.empty())
        return displayString(path);
    if (path == home)
        return QStringLiteral("~");
    if (home != "/" && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return QLatin1Char('~') + displayString(std::string_view(path).substr(home.size()));
    return displayString(path);
}

QString referenceSeconds(const std::optional<FileTime>& date)
{
    // The 31 years between the epoch and 1 January 2001.
    constexpr double secondsTo2001 = 978'307'200;
    const double seconds = date ? double(date->time_since_epoch().count()) / 1e6 - secondsTo2001 : 0.0;
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
    QString written = QString::fromLatin1(text, error == std::errc() ? int(end - text) : 0);
    if (!written.contains(u'.') && !written.contains(u'e') && !written.contains(u'n') && !written.contains(u'i'))
        written += QStringLiteral(".0");
    return written;
}

} // namespace vf::Format
