/*
 * Works out once which cell styles show a date, a time or both, then writes stored day numbers as
 * such text. The constructor maps custom format ids to their codes and walks the cellXfs entries
 * in order, so the position of a kind in m_kinds is the style number a cell carries. kind() judges
 * a custom code by its letters, builtInKind() an id without one. formatted() looks up the kind and
 * splits the serial number into whole days from m_epoch and seconds of the day.
 */
#include "Tables/XLSXStyles.h"

#include "PreviewWeb/BookXML.h"
#include "Previews/PreviewError.h"
#include "Tables/WorkbookXML.h"

#include <QHash>
#include <QDate>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vf {

namespace {

using ElementPtr = BookXML::ElementPtr;

constexpr std::int64_t secondsPerDay = 86'400;

PreviewError limits()
{
    return WorkbookXML::limitsError();
}

// What QLocale::c() writes for "yyyy-MM-dd" and "HH:mm:ss" (years of five digits included),
// without reading a format for every cell.
QString isoDate(QDate date)
{
    // The largest serial, 2958465, is 10004-01-01 in the 1904 system, which is how a fifth year
    // digit can arise.
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return QString::fromLatin1(text, length);
}

QString clockTime(int seconds)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::fromLatin1(text, length);
}

} // namespace

std::optional<std::int64_t> XLSXStyles::wholeNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (text.size() != bytes.size())
        return std::nullopt;
    // std::from_chars takes a minus but no plus, so a plus is stepped over here. Looking at the
    // next character keeps +-5 from being read as -5.
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Empty text and overflow come back as an error; 12a stops early and leaves end short of last.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

namespace {

std::optional<std::int64_t> identifier(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const std::optional<std::int64_t> value = XLSXStyles::wholeNumber(*text);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

// A whole decimal or floating number as a spreadsheet stores it; none for anything else.
std::optional<double> storedNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (text.size() != bytes.size())
        return std::nullopt;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // std::from_chars also reads inf and nan, which std::isfinite turns away.
    if (first == last || error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Elapsed-time parts ([h], [mm], [ss]) make a duration, shown as its number.
bool hasElapsedPart(const QString& code)
{
    // Position of a bracket that has held only h, m or s so far, or -1. [h]:mm closes at 2 with
    // open at 0 and answers true; in [Red]0 the R drops the bracket, and an empty [] does not
    // count.
    qsizetype open = -1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'[') {
            open = i;
        } else if (c == u']') {
            if (open >= 0 && i > open + 1)
                return true;
            open = -1;
        } else if (open >= 0 && !QStringView(u"hHmMsS").contains(c)) {
            open = -1;
        }
    }
    return false;
}

// The format code's letters that are not quoted, escaped, filled, padded or bracketed.
QString significant(const QString& code)
{
    // For example, yyyy"h"\-mm keeps yyyymm, because the quoted h and the escaped dash fall away.
    // Lower case lets kind() test a single form of each letter.
    QString kept;
    bool skipNext = false;
    bool inQuotes = false;
    bool inBrackets = false;
    for (const QChar c : code.toLower()) {
        if (skipNext)
            skipNext = false;
        else if (c == u'\\' || c == u'_' || c == u'*')
            skipNext = true;
        else if (c == u'"')
            inQuotes = !inQuotes;
        else if (inQuotes)
            continue;
        else if (c == u'[')
            inBrackets = true;
        else if (c == u']')
            inBrackets = false;
        else if (!inBrackets)
            kept.append(c);
    }
    return kept;
}

QHash<std::int64_t, QString> customFormats(const BookXML::Element& root)
{
    QHash<std::int64_t, QString> formats;
    const ElementPtr list = root.firstChild(u"numFmts");
    if (!list)
        return formats;
    for (const ElementPtr& entry : list->children()) {
        if (entry->name() != u"numFmt")
            continue;
        if (formats.size() >= XLSXStyles::formatLimit)
            throw limits();
        const std::optional<std::int64_t> id = identifier(entry->attribute(QStringLiteral("numFmtId")));
        const std::optional<QString> code = entry->attribute(QStringLiteral("formatCode"));
        // A repeated id would leave a style's format ambiguous, so it is refused along with
        // missing attributes and overlong codes.
        if (!id || !code || code->toUtf8().size() > XLSXStyles::formatCodeLimit || formats.contains(*id))
            throw limits();
        formats.insert(*id, *code);
    }
    return formats;
}

} // namespace

XLSXStyles::Kind XLSXStyles::builtInKind(std::int64_t identifier)
{
    if (identifier >= 14 && identifier <= 17)
        return Kind::date;
    if ((identifier >= 18 && identifier <= 21) || (identifier >= 45 && identifier <= 47))
        return Kind::time;
    return identifier == 22 ? Kind::dateTime : Kind::number;
}

// The letter m may mean month or minute, so it decides only when y, h, d and s are all absent:
// mm:ss is a time through its s, mmm alone is a date, and dd/mm hh:mm has both h and d and becomes
// a dateTime.
XLSXStyles::Kind XLSXStyles::kind(const QString& code)
{
    if (hasElapsedPart(code))
        return Kind::number;
    const QString kept = significant(code);
    const bool y = kept.contains(u'y'), h = kept.contains(u'h'), s = kept.contains(u's');
    const bool d = kept.contains(u'd'), m = kept.contains(u'm');
    if (y)
        return h || s ? Kind::dateTime : Kind::date;
    if (h)
        return d ? Kind::dateTime : Kind::time;
    if (d)
        return s ? Kind::dateTime : Kind::date;
    if (s)
        return Kind::time;
    return m ? Kind::date : Kind::number;
}

XLSXStyles::XLSXStyles(const std::optional<QByteArray>& data, bool date1904)
    : m_date1904(date1904)
    , m_epoch(date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30))
{
    if (!data) {
        // One number kind keeps style 0 valid, the style a cell has when it names none.
        m_kinds = {Kind::number};
        return;
    }
    WorkbookXML::validate(*data, partLimit);
    const ElementPtr root = BookXML::parse(*data);
    if (root->name() != u"styleSheet")
        throw PreviewError::unsupported();
    const QHash<std::int64_t, QString> formats = customFormats(*root);
    QList<ElementPtr> styles;
    if (const ElementPtr list = root->firstChild(u"cellXfs"))
        for (const ElementPtr& child : list->children())
            if (child->name() == u"xf")
                styles.append(child);
    if (styles.size() > styleLimit)
        throw limits();
    for (const ElementPtr& style : styles) {
        const std::optional<std::int64_t> id
            = identifier(style->attribute(QStringLiteral("numFmtId")).value_or(QStringLiteral("0")));
        if (!id)
            throw PreviewError::unsupported();
        const auto custom = formats.constFind(*id);
        // A custom code wins over the built-in meaning of the same id.
        m_kinds.append(custom != formats.cend() ? kind(*custom) : builtInKind(*id));
    }
    if (m_kinds.isEmpty())
        m_kinds = {Kind::number};
}

QString XLSXStyles::formatted(const QString& value, int style) const
{
    if (style < 0 || style >= m_kinds.size())
        throw PreviewError::unsupported();
    const Kind kind = m_kinds.at(style);
    if (kind == Kind::number)
        return value;
    const std::optional<double> serial = storedNumber(value);
    if (!serial || *serial < 0 || *serial > largestSerial)
        return value;
    // Rounded to the second before day and time part: spreadsheets store 08:00:00 as
    // 0.333333333333333, a hair before eight.
    std::int64_t seconds = std::llround(*serial * double(secondsPerDay));
    // The 1900 system counts a 29 February 1900 that never was; serials before it are a day late.
    const bool missingDay = !m_date1904 && seconds >= 60 * secondsPerDay && seconds < 61 * secondsPerDay;
    // With the epoch at 1899-12-30, serial 61 is 1900-03-01 unaided, but serial 1 would be
    // 1899-12-31; the extra day makes it 1900-01-01. Adding a whole day leaves the time part
    // alone.
    if (!m_date1904 && seconds < 60 * secondsPerDay)
        seconds += secondsPerDay;
    // By the epoch serial 60 would fall on 1900-02-28, the same as serial 59 after its extra day,
    // so its text is fixed.
    const auto date = [&] {
        return missingDay ? QStringLiteral("1900-02-29") : isoDate(m_epoch.addDays(seconds / secondsPerDay));
    };
    // Rounding has already carried into the day: 1.999999 becomes 172800 seconds, so the time is
    // 00:00:00 and the date has moved on.
    const auto time = [&] { return clockTime(int(seconds % secondsPerDay)); };
    switch (kind) {
    case Kind::date:
        return date();
    case Kind::time:
        return time();
    default:
        return date() + u' ' + time();
    }
}

} // namespace vf
