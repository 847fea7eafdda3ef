/*
 * Reads date phrases out of the request and turns them into the filter's modifiedAfter and
 * modifiedBefore bounds. Each pattern goes through consume, which blanks what a handler accepts,
 * so a phrase taken by one step is gone for the steps after it. That makes the order inside both
 * passes matter: longer or more specific wordings come before the shorter ones they contain. The
 * actual points in time come from the dates member, as ranges with a start and an end or as an
 * instant a given span back. When several phrases set the same bound, the last one handled wins.
 */
#include "AI/Parser.h"

#include "Support/Saturating.h"

#include <QStringList>

namespace vf {

namespace {

using Component = Calendar::Component;

// Holds exactly one capturing group, as do timeUnits and months. The handlers address groups by
// number, so another capturing group in here would shift every index after it.
const QString counts = QStringLiteral(
    "(\\d+(?:[.,]\\d+)?|a couple of|couple of|a few|few|several|an?|one|two|three|four|five|six|seven|eight|nine|"
    "ten|eleven|twelve|fifteen|twenty|thirty|sixty|ninety)");
const QString timeUnits = QStringLiteral("(minutes?|mins?|hours?|hrs?|h|days?|d|weeks?|wks?|w|months?|mos?|years?|yrs?|y)");
const QString months = QStringLiteral("(january|february|march|april|may|june|july|august|september|october|november|"
                                      "december|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec)");

// 1 ... 12 for a month word: the first full name that starts with it.
std::optional<int> monthNumber(const std::optional<QString>& word)
{
    static const QStringList names = {"january", "february", "march",     "april",   "may",      "june",
                                      "july",    "august",   "september", "october", "november", "december"};
    // An empty word has to be refused here, because every name starts with the empty string and
    // the loop would answer January.
    if (!word || word->isEmpty())
        return std::nullopt;
    for (int k = 0; k < names.size(); ++k) {
        if (names.at(k).startsWith(*word))
            return k + 1;
    }
    return std::nullopt;
}

// None both when the group took no part in the match and when its text does not convert, so
// handlers can turn down a match with one test.
std::optional<std::int64_t> integer(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The last return stands for "year": both callers' patterns admit week, month and year and nothing
// else. A new unit in those patterns needs its own branch here.
Component unitComponent(const QString& word)
{
    if (word == u"week")
        return Component::weekOfYear;
    if (word == u"month")
        return Component::month;
    return Component::year;
}

} // namespace

// Chooses which edge of the range becomes a bound. With March 2024 as the range, "before" ends at
// its start, "after" begins at its end, "since" begins at its start, and "in", "on", "from" or no
// preposition keeps both edges. The one-sided cases leave the other bound as it was, so "since"
// one date and "before" another can build a window together.
void Parser::apply(const std::optional<QString>& preposition, const Dates::Range& range)
{
    const QString word = preposition.value_or(QString());
    if (word == u"before" || word == u"until" || word == u"till" || word == u"prior to") {
        filter.modifiedBefore = range.start;
    } else if (word == u"after") {
        filter.modifiedAfter = range.end;
    } else if (word == u"since") {
        filter.modifiedAfter = range.start;
    } else {
        filter.modifiedAfter = range.start;
        filter.modifiedBefore = range.end;
    }
}

// The pattern must capture the count as group 1 and the unit as group 2. "older than two weeks"
// gives 2 and weeks, and the field receives the moment two weeks back. Returning false leaves the
// phrase in the text for later patterns.
void Parser::consumeSpan(const QString& pattern, DateField field)
{
    consume(pattern, [this, field](const Match& match) {
        const auto count = number(match[1]);
        const auto component = timeComponent(match[2].value_or(QString()));
        if (!count || !component)
            return false;
        filter.*field = back(*count, *component);
        return true;
    });
}

// Spans with a comparison are read first, then bare spans, then named periods such as "last week"
// and finally weekdays.
void Parser::relativeDates()
{
    consumeSpan("\\b(?:older than|more than|over|at least|not (?:modified|touched|changed|opened|edited|used) "
                "(?:in|for)(?: the)?(?: last| past)?)\\s+"
                    + counts + "\\s+" + timeUnits + "(?:\\s+(?:old|ago))?\\b",
                &SearchFilter::modifiedBefore);
    // Takes an optional "old" or "ago" along with the span. Left to the plain "3 days old" step
    // below, "less than 3 days old" would set modifiedBefore, the opposite bound.
    consumeSpan("\\b(?:newer|younger|less|fewer) than\\s+" + counts + "\\s+" + timeUnits + "(?:\\s+(?:old|ago))?\\b",
                &SearchFilter::modifiedAfter);
    consumeSpan("\\b(?:(?:in|within|during|from|over|for)\\s+)?(?:the\\s+)?(?:last|past|previous)\\s+" + counts + "\\s+"
                    + timeUnits + "\\b",
                &SearchFilter::modifiedAfter);
    consumeSpan("\\b" + counts + "\\s+" + timeUnits + "\\s+old\\b", &SearchFilter::modifiedBefore);
    // A bare "3 weeks ago" names a period and not a limit, so both bounds are set from one range.
    // "older than 3 weeks ago" has already been taken whole by the first step.
    consume("\\b" + counts + "\\s+" + timeUnits + "\\s+ago\\b", [this](const Match& match) {
        const auto count = number(match[1]);
        const auto component = timeComponent(match[2].value_or(QString()));
        if (!count || !component)
            return false;
        const Dates::Range range = dates.unit(boundedCount(*count), *component);
        filter.modifiedAfter = range.start;
        filter.modifiedBefore = range.end;
        return true;
    });
    // "in the last week" counts back one unit from now and leaves the upper bound alone. It has to
    // precede the next step, which would find "last week" inside the phrase and pick the previous
    // calendar week instead.
    consume(QStringLiteral("\\b(?:(?:in|within|during|over)\\s+the\\s+(?:last|past)|past)\\s+(day|week|month|year)\\b"),
            [this](const Match& match) {
                const auto component = timeComponent(*match[1]);
                if (!component)
                    return false;
                filter.modifiedAfter = back(1, *component);
                return true;
            });
    consume(QStringLiteral("\\b(?:last|previous)\\s+(week|month|year)\\b"), [this](const Match& match) {
        const Dates::Range range = dates.previous(unitComponent(*match[1]));
        filter.modifiedAfter = range.start;
        filter.modifiedBefore = range.end;
        return true;
    });
    // A period still running needs only its start; the upper bound is cleared so that one set by
    // an earlier phrase does not cut it short.
    consume(QStringLiteral("\\b(?:this|current)\\s+(week|month|year)\\b"), [this](const Match& match) {
        filter.modifiedAfter = dates.current(unitComponent(*match[1])).start;
        filter.modifiedBefore = std::nullopt;
        return true;
    });
    consume(QStringLiteral("\\btoday\\b"), [this](const Match&) {
        filter.modifiedAfter = dates.today().start;
        filter.modifiedBefore = std::nullopt;
        return true;
    });
    consume(QStringLiteral("\\byesterday\\b"), [this](const Match&) {
        const Dates::Range range = dates.yesterday();
        filter.modifiedAfter = range.start;
        filter.modifiedBefore = range.end;
        return true;
    });
    consume(QStringLiteral("\\b(?:(on|last|this|since)\\s+)?(sunday|monday|tuesday|wednesday|thursday|friday|"
                           "saturday)s?\\b"),
            [this](const Match& match) {
                static const QStringList weekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                     "thursday", "friday", "saturday"};
                const QString preposition = match[1].value_or(QString());
                // Weekdays are numbered from 1 for Sunday to 7 for Saturday, so "friday" at index
                // 5 is passed as 6. The lookup finds its word because the searched text is lower
                // case and the optional plural "s" stays outside the group.
                const Dates::Range range =
                    dates.weekday(int(weekdays.indexOf(*match[2])) + 1, preposition == u"last");
                filter.modifiedAfter = range.start;
                // "since monday" stays open at the end, while the other forms cover just that day.
                if (preposition != u"since")
                    filter.modifiedBefore = range.end;
                return true;
            });
}

void Parser::calendarDates()
{
    // Must run before the single-date step. That one would match the two dates separately, and the
    // second would overwrite both bounds set by the first.
    consume(QStringLiteral("\\b(?:between|from)\\s+(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s+(?:and|to|-)\\s+(\\d{4})-"
                           "(\\d{1,2})-(\\d{1,2})\\b"),
            [this](const Match& match) {
                std::int64_t n[6];
                for (int k = 0; k < 6; ++k) {
                    const auto value = integer(match[k + 1]);
                    if (!value)
                        return false;
                    n[k] = *value;
                }
                filter.modifiedAfter = dates.day(n[0], n[1], n[2]).start;
                filter.modifiedBefore = dates.day(n[3], n[4], n[5]).end;
                return true;
            });
    consume(QStringLiteral("\\b(before|until|till|prior to|after|since|from|on)?\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\b"),
            [this](const Match& match) {
                const auto year = integer(match[2]);
                const auto month = integer(match[3]);
                const auto day = integer(match[4]);
                if (!year || !month || !day)
                    return false;
                apply(match[1], dates.day(*year, *month, *day));
                return true;
            });
    // Adds two groups, day and year, after a month. In the pattern below the groups are therefore
    // 1 to 3 for the first date's month, day and year, and 4 to 6 for the second's.
    const QString day = QStringLiteral("\\.?\\s*(\\d{1,2})?(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?");
    consume("\\bbetween\\s+" + months + day + "\\s+(?:and|to|-)\\s+" + months + day + "\\b", [this](const Match& match) {
        const auto firstMonth = monthNumber(match[1]);
        const auto secondMonth = monthNumber(match[4]);
        if (!firstMonth || !secondMonth)
            return false;
        const auto secondYear = integer(match[6]);
        auto firstYear = integer(match[3]);
        // A year given only at the end is carried to the front. "between november and february
        // 2024" starts in 2023, since 2 is less than 11, while "between march and june 2024" keeps
        // 2024 for both.
        if (!firstYear && secondYear)
            firstYear = *secondMonth < *firstMonth ? *secondYear - 1 : *secondYear;
        // Without a day the whole month counts, so "between march and june" runs from the start of
        // March to the end of June.
        const auto range = [this](std::optional<std::int64_t> year, int month, std::optional<std::int64_t> day) {
            return day ? dates.day(year, month, *day) : dates.month(month, year);
        };
        filter.modifiedAfter = range(firstYear, *firstMonth, integer(match[2])).start;
        filter.modifiedBefore = range(secondYear, *secondMonth, integer(match[5])).end;
        return true;
    });
    consume("\\b(?:(before|until|till|prior to|after|since|in|from|during|on|of)\\s+)?" + months
                + "\\.?(?:\\s+(\\d{1,2})(?:st|nd|rd|th)?)?(?:,?\\s+(\\d{4}))?\\b",
            [this](const Match& match) {
                const auto month = monthNumber(match[2]);
                if (!month)
                    return false;
                static const QStringList ambiguous = {"may", "march", "mar", "jan", "jun", "jul", "aug",
                                                      "sep", "oct",   "nov", "dec", "feb", "apr"};
                const auto day = integer(match[3]);
                const auto year = integer(match[4]);
                // These words alone may be ordinary language or part of a name, so they need a
                // preposition, a day or a year beside them. "in may" and "may 5" are dates; a lone
                // "may" stays in the text. Full names outside the list, such as "january", count
                // by themselves.
                if (ambiguous.contains(*match[2]) && !match[1] && !day && !year)
                    return false;
                apply(match[1], day ? dates.day(year, *month, *day) : dates.month(*month, year));
                return true;
            });
    // The preposition is required, so in "report 2024" the number stays available as a search
    // word, while "in 2024" covers the year.
    consume(QStringLiteral("\\b(before|until|till|prior to|after|since|in|from|during|of)\\s+(19\\d{2}|20\\d{2})\\b"),
            [this](const Match& match) {
                const auto year = integer(match[2]);
                if (!year)
                    return false;
                apply(match[1], dates.year(*year));
                return true;
            });
    consume(QStringLiteral("\\b(recent|recently|lately|latest|newest)\\b"), [this](const Match&) {
        // Only a fallback of seven days: a bound already set by a clearer phrase is kept. The word
        // is blanked either way, so it does not end up among the leftovers.
        if (!filter.modifiedAfter && !filter.modifiedBefore)
            filter.modifiedAfter = back(7, Component::day);
        return true;
    });
}

} // namespace vf
