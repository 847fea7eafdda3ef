/*
 * Reads sizes and typed operators such as "size:", "type:" or "modified:" into the filter. Amounts
 * in words or digits become byte counts through number and multiplier, and saturatingInt64 brings
 * them into the 64-bit range. Within sizes(), explicit amounts come first and vague words like
 * "large" only fill in when no bound exists. Within operators(), the forms with a value precede
 * the bare label, and the one that takes the rest of the line comes last.
 */
#include "AI/Parser.h"

#include "Support/Saturating.h"

#include <cmath>

namespace vf {

namespace {

// One capturing group, like counts below. Patterns that join them rely on the count being group 1
// and the unit group 2.
const QString units = QStringLiteral(
    "(bytes?|b|kilobytes?|kib|kb|k|megabytes?|megs?|mib|mb|m|gigabytes?|gigs?|gib|gb|g|terabytes?|tib|tb|t)");
const QString counts = QStringLiteral(
    "(\\d+(?:[.,]\\d+)?|a couple of|couple of|a few|few|several|an?|one|two|three|four|five|six|seven|eight|nine|"
    "ten|eleven|twelve|fifteen|twenty|thirty|sixty|ninety)");

} // namespace

// Expects the amount in group 1 and the unit in group 2. "over 1.5 gb" gives 1.5 times 1e9, so
// 1,500,000,000 bytes go to the field that was passed in. An amount that cannot be read leaves the
// phrase in the text.
void Parser::consumeSize(const QString& pattern, SizeField field)
{
    consume(pattern, [this, field](const Match& match) {
        const auto count = number(match[1]);
        if (!count)
            return false;
        filter.*field = saturatingInt64(*count * multiplier(match[2].value_or(QStringLiteral("mb"))));
        return true;
    });
}

void Parser::sizes()
{
    consume("\\bbetween\\s+(\\d+(?:[.,]\\d+)?)\\s*" + units + "?\\s*(?:and|to|-)\\s*(\\d+(?:[.,]\\d+)?)\\s*" + units
                + "\\b",
            [this](const Match& match) {
                const auto first = number(match[1]);
                const auto second = number(match[3]);
                if (!first || !second)
                    return false;
                const QString secondUnit = match[4].value_or(QStringLiteral("mb"));
                // A unit typed only once, at the end, holds for both numbers: "between 5 and 10
                // mb" runs from 5,000,000 to 10,000,000 bytes.
                const QString firstUnit = match[2].value_or(secondUnit);
                filter.minSize = saturatingInt64(*first * multiplier(firstUnit));
                filter.maxSize = saturatingInt64(*second * multiplier(secondUnit));
                return true;
            });
    // "more" never starts a lower bound right after "no": "no more than" is an upper bound.
    consumeSize("\\b(?:bigger|larger|greater|heavier|(?<!\\bno\\s)more|over|above|exceeding|at least)\\s*"
                "(?:than\\s+|then\\s+)?"
                    + counts + "\\s*" + units + "\\b",
                &SearchFilter::minSize);
    consumeSize("\\b(?:smaller|less|lighter|under|below|at most|up to|no more)\\s*(?:than\\s+|then\\s+)?" + counts
                    + "\\s*" + units + "\\b",
                &SearchFilter::maxSize);
    consume("(?:^|\\s)(>=?|<=?)\\s*(\\d+(?:[.,]\\d+)?)\\s*" + units + "\\b", [this](const Match& match) {
        const auto count = number(match[2]);
        if (!count)
            return false;
        const auto value = saturatingInt64(*count * multiplier(match[3].value_or(QStringLiteral("mb")))).value_or(0);
        // Only the first character decides, so ">" and ">=" give the same lower bound, and "<" and
        // "<=" the same upper one.
        if (match[1]->startsWith(u'>'))
            filter.minSize = value;
        else
            filter.maxSize = value;
        return true;
    });
    // There is no word boundary at the end, because "+" is not a word character: in "5 mb+"
    // followed by a space or nothing, a boundary would not match.
    consumeSize("\\b(\\d+(?:[.,]\\d+)?)\\s*" + units + "\\s*(\\+|or (?:more|bigger|larger|above)|and (?:up|above))",
                &SearchFilter::minSize);
    consumeSize("\\b(\\d+(?:[.,]\\d+)?)\\s*" + units + "\\s*or (?:less|smaller|below)\\b", &SearchFilter::maxSize);
    // Sizes for words without a number, in bytes. The first row that applies sets its bound, and
    // that bound then keeps the later rows from adding theirs.
    const struct {
        const char* pattern;
        SizeField field;
        std::int64_t value;
    } vague[] = {
        {"\\b(huge|enormous|gigantic|massive)\\b", &SearchFilter::minSize, 1'000'000'000},
        {"\\b(large|big|biggest|largest|heavy)\\b", &SearchFilter::minSize, 100'000'000},
        {"\\b(tiny)\\b", &SearchFilter::maxSize, 100'000},
        {"\\b(small|smallest)\\b", &SearchFilter::maxSize, 1'000'000},
        {"\\b(empty)\\b", &SearchFilter::maxSize, 0},
    };
    for (const auto& step : vague) {
        consume(QString::fromLatin1(step.pattern), [this, &step](const Match&) {
            // An amount already given outranks the adjective: "large files under 2 gb" keeps just
            // the 2 GB limit. The word is still blanked, so it does not become a search term.
            if (!filter.minSize && !filter.maxSize)
                filter.*step.field = step.value;
            return true;
        });
    }
}

void Parser::operators()
{
    consume(QStringLiteral("\\b(?:ext|extension|type|kind|is)\\s*:\\s*\\.?([\\w,.]+)"), [this](const Match& match) {
        for (const QString& piece : match[1]->split(u',', Qt::SkipEmptyParts)) {
            // Pieces may carry dots from the way they were typed. "ext:.jpg,.png." is captured as
            // "jpg,.png." and yields jpg and png; a piece made of dots alone is skipped.
            QString value = piece;
            while (!value.isEmpty() && (value.front() == u'.' || value.front() == u' '))
                value.remove(0, 1);
            while (!value.isEmpty() && (value.back() == u'.' || value.back() == u' '))
                value.chop(1);
            if (value.isEmpty())
                continue;
            // Kind words are tried first, so "type:pdf" selects a kind, whereas "type:docx" finds
            // no alias and adds an extension.
            if (const auto kind = kindAliases().constFind(value); kind != kindAliases().constEnd())
                filter.kinds.insert(*kind);
            else
                filter.extensions.insert(value);
        }
        return true;
    });
    consume("\\bsize\\s*:\\s*(>=|<=|>|<|=)?\\s*(\\d+(?:\\.\\d+)?)\\s*" + units + "?\\b", [this](const Match& match) {
        bool ok = false;
        const double count = match[2]->toDouble(&ok);
        // A number too large for a double fails to convert but comes back as infinity. It is kept,
        // so that the conversion to bytes can saturate it.
        if (!ok && !std::isinf(count))
            return false;
        const std::int64_t value =
            saturatingInt64(count * multiplier(match[3].value_or(QStringLiteral("mb")))).value_or(0);
        const QString comparison = match[1].value_or(QString());
        if (comparison.startsWith(u'<')) {
            filter.maxSize = value;
        } else if (comparison == u"=") {
            // An exact size would hardly match a file, so "=" means ten percent either way:
            // "size:=10mb" covers about 9 to 11 million bytes.
            filter.minSize = saturatingInt64(double(value) * 0.9);
            filter.maxSize = saturatingInt64(double(value) * 1.1);
        } else {
            // Reached by ">", ">=" and no sign at all, so "size:5" asks for at least 5 MB. Each
            // one-sided form leaves the other bound alone, which lets "size:>1mb size:<5mb" form a
            // range.
            filter.minSize = value;
        }
        return true;
    });
    consume(QStringLiteral("\\b(?:modified|changed|edited|updated|date|mtime)\\s*:\\s*(>=|<=|>|<)\\s*(\\d+)\\s*"
                           "(mo|h|d|w|m|y)\\b"),
            [this](const Match& match) {
                const auto count = number(match[2]);
                const auto component = timeComponent(*match[3]);
                if (!count || !component)
                    return false;
                const auto date = back(*count, *component);
                // The comparison is about age, not about the date, so it flips: "modified:<7d"
                // means less than seven days old and sets modifiedAfter.
                if (match[1]->startsWith(u'<'))
                    filter.modifiedAfter = date;
                else
                    filter.modifiedBefore = date;
                return true;
            });
    consume(QStringLiteral("\\b(?:modified|changed|edited|updated|date|mtime)\\s*:\\s*(\\d{4})(?:-(\\d{1,2}))?"
                           "(?:-(\\d{1,2}))?\\b"),
            [this](const Match& match) {
                bool ok = false;
                const int year = match[1]->toInt(&ok);
                if (!ok)
                    return false;
                bool monthOk = false;
                bool dayOk = false;
                const int month = match[2].value_or(QString()).toInt(&monthOk);
                const int day = match[3].value_or(QString()).toInt(&dayOk);
                // The precision typed decides the width of the range: "modified:2024" is the year,
                // "2024-03" the month and "2024-03-05" the day. A part left out is an empty
                // string, which fails to convert and so selects the wider range.
                const Dates::Range range = monthOk && dayOk ? dates.day(year, month, day)
                                         : monthOk          ? dates.month(month, year)
                                                            : dates.year(year);
                filter.modifiedAfter = range.start;
                filter.modifiedBefore = range.end;
                return true;
            });
    // Drops a label whose value is not in one of the forms above, leaving the value itself: in
    // "modified: yesterday" only "yesterday" stays. Placed earlier, it would strip the label those
    // forms need.
    consume(QStringLiteral("\\b(?:modified|changed|edited|updated|date)\\s*:"), [](const Match&) { return true; });
    consume(QStringLiteral("\\bname\\s*:\\s*(\"[^\"]+\"|'[^']+'|\\S+)"), [this](const Match& match) {
        addName(match.typed(1));
        return true;
    });
    // Takes everything up to the end, so it must be the last step. Run sooner, it would blank
    // operators typed after it before they were read.
    consume(QStringLiteral("\\b(?:content|text|about)\\s*:\\s*(.+)$"), [this](const Match& match) {
        const auto topic = cleanTopic(match.typed(1));
        if (!topic)
            return false;
        filter.contentQuery = topic;
        return true;
    });
}

} // namespace vf
