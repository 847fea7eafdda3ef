/*
 * Checks how a search request in everyday words becomes a SearchFilter, with a fixed clock and
 * calendar so that relative dates have one right answer. Most tests are tables of requests and
 * expected filters: expectRows parses each request and compares the whole filter, so a field that
 * a row leaves out must come back unset. Other tests call the parser's number, size, text and name
 * helpers directly, or read which words the interpreter reports as unrecognised.
 */
#include "AI/Parser.h"
#include "AI/QueryInterpreter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Expected filters name only the fields a row sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vf {
namespace {

using Kind = SearchFilter::Kind;

// Wednesday 2025-06-11 14:00 in Berlin, weeks from Sunday.
const QTimeZone berlin("Europe/Berlin");

// Wall-clock time in Berlin; without an hour it is the start of the day, where most expected
// bounds lie.
QDateTime at(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), berlin);
}

Calendar berlinCalendar()
{
    Calendar calendar;
    calendar.timeZone = berlin;
    // 1 is Sunday, which decides where calendar weeks begin: "last week" runs from Sunday 1 June
    // to Sunday 8 June. A Monday start would shift both bounds by a day.
    calendar.firstWeekday = 1;
    return calendar;
}

// Must stay below berlin, which at() reads: objects at namespace scope are initialised from top to
// bottom within a file.
const QDateTime now = at(2025, 6, 11, 14);

// Keeps only the filter. The calendar can be replaced, which the daylight saving test needs for
// another time zone.
SearchFilter parsed(const QString& request, const Calendar& calendar = berlinCalendar())
{
    return QueryInterpreter::parse(request, now, calendar).filter;
}

struct Row {
    const char* request;
    SearchFilter expected;
};

void expectRows(std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        // Rows hold UTF-8, and some contain curly quotes or a dotted capital I.
        const SearchFilter got = parsed(QString::fromUtf8(row.request));
        // An expectation, not an assertion, so one failing row does not hide the rows after it.
        EXPECT_EQ(got, row.expected) << row.request << "\n  got:      " << got.description().toStdString()
                                     << "\n  expected: " << row.expected.description().toStdString();
    }
}

// Exact sizes win over size words: "huge" alone sets 1 GB, but "huge files over 5 mb" sets 5 MB.
// "no more than" has to be read before the "more than" inside it, or an upper bound would turn
// into a lower one. Strict and inclusive wordings, such as "more than" and "at least", set the
// same kind of bound.
TEST(Grammar, Sizes)
{
    // kb, mb and gb count in thousands, kib in 1024s, so 10 kib is 10,240 bytes. In a range the
    // first number borrows the unit of the second if it has none: "between 500 and 900 kb" starts
    // at 500,000.
    expectRows({
        {"between 1 and 5 mb", {.minSize = 1'000'000, .maxSize = 5'000'000}},
        {"between 500 kb and 2 gb", {.minSize = 500'000, .maxSize = 2'000'000'000}},
        {"between 500 and 900 kb", {.minSize = 500'000, .maxSize = 900'000}},
        // No unit: not a size, and the words are fillers or leftovers.
        {"between 1 and 5", {.keywords = {"1", "5"}}},
        {"bigger than 2 gb", {.minSize = 2'000'000'000}},
        {"over a few mb", {.minSize = 3'000'000}},
        {"at least 1.5 gb", {.minSize = 1'500'000'000}},
        {"under 10 kib", {.maxSize = 10'240}},
        {"up to 2 gb", {.maxSize = 2'000'000'000}},
        {">= 5 mb", {.minSize = 5'000'000}},
        {"<100kb", {.maxSize = 100'000}},
        {"10mb+", {.minSize = 10'000'000}},
        {"10 mb or more", {.minSize = 10'000'000}},
        {"1 gb or less", {.maxSize = 1'000'000'000}},
        {"no more than 3 megs", {.maxSize = 3'000'000}},
        {"more than 3 megs", {.minSize = 3'000'000}},
        {"over 1,500 kb", {.minSize = 1'500'000}},
        {"over 1,5 gb", {.minSize = 1'500'000'000}},
        {"huge", {.minSize = 1'000'000'000}},
        {"huge files over 5 mb", {.minSize = 5'000'000}},
        {"tiny and huge", {.minSize = 1'000'000'000}},
        {"empty files", {.maxSize = 0}},
        // A count without a size unit is left to the date passes.
        {"over 2 weeks", {.modifiedBefore = at(2025, 5, 28, 14)}},
    });
}

TEST(Grammar, SizeTextsAndNumbers)
{
    EXPECT_EQ(Parser::size("100 MB"), 100'000'000);
    // A bare number is taken as megabytes.
    EXPECT_EQ(Parser::size("512"), 512'000'000);
    // Sizes need digits here; a spelled-out number gives nothing rather than a guess.
    EXPECT_EQ(Parser::size("ten mb"), std::nullopt);
    // A size too large for 64 bits stops at the largest value instead of overflowing.
    EXPECT_EQ(Parser::size("99999999999999999999999 tb"), std::numeric_limits<std::int64_t>::max());
    // A comma followed by exactly three digits separates thousands; with any other count of
    // digits, as in the next two checks, it is a decimal comma.
    EXPECT_EQ(Parser::number(QStringLiteral("1,500")), 1500);
    EXPECT_EQ(Parser::number(QStringLiteral("1,5")), 1.5);
    EXPECT_EQ(Parser::number(QStringLiteral("12,3456")), 12.3456);
    EXPECT_EQ(Parser::number(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(Parser::number(QStringLiteral("a couple of")), 2);
    EXPECT_EQ(Parser::number(QStringLiteral("several")), 3);
    // No text in, no number out, so an optional capture can be passed on without a check.
    EXPECT_EQ(Parser::number(std::nullopt), std::nullopt);
    EXPECT_EQ(Parser::multiplier("MB"), 1e6);
    EXPECT_EQ(Parser::multiplier("KiB"), 1024);
    // An unknown unit counts as mega, in line with the bare number above.
    EXPECT_EQ(Parser::multiplier("furlongs"), 1e6);
    // A lone "m" means months, and minutes need a longer form. The field operators depend on this:
    // "changed:>=3m" goes back to March.
    EXPECT_EQ(Parser::timeComponent("m"), Calendar::Component::month);
    EXPECT_EQ(Parser::timeComponent("mins"), Calendar::Component::minute);
    EXPECT_EQ(Parser::timeComponent("W"), Calendar::Component::weekOfYear);
    // Unlike an unknown size unit, an unknown time unit has no fallback.
    EXPECT_EQ(Parser::timeComponent("fortnight"), std::nullopt);
}

// Durations such as "older than" or "in the last" count back from the present moment and keep the
// hour, even across the clock change in spring: three months before 11 June 14:00 is 11 March
// 14:00. Phrases with "ago" name a whole calendar unit instead, so "3 days ago" is all of 8 June,
// and "5 hours ago" is all of today.
TEST(Grammar, RelativeDates)
{
    // An end bound is the first moment after the period, so yesterday ends at today's midnight.
    // "past week" reaches back seven days, while "last week" is the calendar week before this one.
    // A weekday means its latest occurrence, today included; "last wednesday", said on a
    // Wednesday, goes back seven days more.
    expectRows({
        {"older than 3 months", {.modifiedBefore = at(2025, 3, 11, 14)}},
        {"not modified in the last 2 weeks", {.modifiedBefore = at(2025, 5, 28, 14)}},
        {"newer than 2 days", {.modifiedAfter = at(2025, 6, 9, 14)}},
        {"in the last 2 days", {.modifiedAfter = at(2025, 6, 9, 14)}},
        {"3 days old", {.modifiedBefore = at(2025, 6, 8, 14)}},
        {"3 days ago", {.modifiedAfter = at(2025, 6, 8), .modifiedBefore = at(2025, 6, 9)}},
        {"5 hours ago", {.modifiedAfter = at(2025, 6, 11), .modifiedBefore = at(2025, 6, 12)}},
        {"a week ago", {.modifiedAfter = at(2025, 6, 1), .modifiedBefore = at(2025, 6, 8)}},
        {"past week", {.modifiedAfter = at(2025, 6, 4, 14)}},
        {"in the last week", {.modifiedAfter = at(2025, 6, 4, 14)}},
        {"last month", {.modifiedAfter = at(2025, 5, 1), .modifiedBefore = at(2025, 6, 1)}},
        {"last week", {.modifiedAfter = at(2025, 6, 1), .modifiedBefore = at(2025, 6, 8)}},
        {"this month", {.modifiedAfter = at(2025, 6, 1)}},
        {"today", {.modifiedAfter = at(2025, 6, 11)}},
        {"yesterday", {.modifiedAfter = at(2025, 6, 10), .modifiedBefore = at(2025, 6, 11)}},
        {"friday", {.modifiedAfter = at(2025, 6, 6), .modifiedBefore = at(2025, 6, 7)}},
        {"on friday", {.modifiedAfter = at(2025, 6, 6), .modifiedBefore = at(2025, 6, 7)}},
        {"wednesday", {.modifiedAfter = at(2025, 6, 11), .modifiedBefore = at(2025, 6, 12)}},
        {"last wednesday", {.modifiedAfter = at(2025, 6, 4), .modifiedBefore = at(2025, 6, 5)}},
        {"since monday", {.modifiedAfter = at(2025, 6, 9)}},
    });
}

// A month or day without a year is the latest one that has already begun: on 11 June 2025, "in
// december" and "june 20" both fall in 2024. "after" a day starts at the next midnight, so the
// named day itself is left out.
TEST(Grammar, CalendarDates)
{
    // In a range the start is placed before the end: with an end of 2 February 2024, "november 3"
    // falls in 2023. Ranges of bare months take no year, so there the 2024 is left over as a
    // keyword. A year needs a word such as "in" or "before" to count as a date, and an exact date
    // replaces the seven days that "recent" stands for.
    expectRows({
        {"between 2024-01-01 and 2024-01-31", {.modifiedAfter = at(2024, 1, 1), .modifiedBefore = at(2024, 2, 1)}},
        {"after 2024-06-01", {.modifiedAfter = at(2024, 6, 2)}},
        {"before 2024-06-01", {.modifiedBefore = at(2024, 6, 1)}},
        {"2024-06-01", {.modifiedAfter = at(2024, 6, 1), .modifiedBefore = at(2024, 6, 2)}},
        {"in march", {.modifiedAfter = at(2025, 3, 1), .modifiedBefore = at(2025, 4, 1)}},
        {"in december", {.modifiedAfter = at(2024, 12, 1), .modifiedBefore = at(2025, 1, 1)}},
        {"march 5", {.modifiedAfter = at(2025, 3, 5), .modifiedBefore = at(2025, 3, 6)}},
        {"june 20", {.modifiedAfter = at(2024, 6, 20), .modifiedBefore = at(2024, 6, 21)}},
        {"since march 2023", {.modifiedAfter = at(2023, 3, 1)}},
        // "may" alone is a stop word, not a month.
        {"may", {}},
        {"in may", {.modifiedAfter = at(2025, 5, 1), .modifiedBefore = at(2025, 6, 1)}},
        {"may 3", {.modifiedAfter = at(2025, 5, 3), .modifiedBefore = at(2025, 5, 4)}},
        {"may 2024", {.modifiedAfter = at(2024, 5, 1), .modifiedBefore = at(2024, 6, 1)}},
        {"between november and february", {.modifiedAfter = at(2024, 11, 1), .modifiedBefore = at(2025, 3, 1)}},
        {"between november 3 and february 2, 2024",
         {.modifiedAfter = at(2023, 11, 3), .modifiedBefore = at(2024, 2, 3)}},
        {"between november and february 2024",
         {.modifiedAfter = at(2024, 11, 1), .modifiedBefore = at(2025, 3, 1), .keywords = {"2024"}}},
        {"in 2023", {.modifiedAfter = at(2023, 1, 1), .modifiedBefore = at(2024, 1, 1)}},
        {"before 2020", {.modifiedBefore = at(2020, 1, 1)}},
        {"2023", {.keywords = {"2023"}}},
        {"recent", {.modifiedAfter = at(2025, 6, 4, 14)}},
        {"recent pdfs since may", {.kinds = {Kind::pdf}, .modifiedAfter = at(2025, 5, 1)}},
    });
}

TEST(Grammar, MidnightInsideADaylightSavingGapStartsTheDayAtItsFirstHour)
{
    Calendar saoPaulo;
    saoPaulo.timeZone = QTimeZone("America/Sao_Paulo");
    // In São Paulo the clocks went from 00:00 straight to 01:00 on this day, so its midnight does
    // not exist and the day lasts 23 hours.
    const SearchFilter filter = parsed(QStringLiteral("2018-11-04"), saoPaulo);
    // The bounds are optional and are dereferenced below, so the test has to stop here if one is
    // missing.
    ASSERT_TRUE(filter.modifiedAfter);
    ASSERT_TRUE(filter.modifiedBefore);
    // Converted to the local zone first, because the check is about the hour on the clock there.
    EXPECT_EQ(filter.modifiedAfter->toTimeZone(saoPaulo.timeZone).time(), QTime(1, 0));
    EXPECT_EQ(*filter.modifiedBefore, QDateTime(QDate(2018, 11, 5), QTime(0, 0), saoPaulo.timeZone));
}

// A named format gives extensions, a general word gives a kind. Longer phrases have to be read
// before the words inside them: "disk images" must not become images, nor "word documents"
// documents.
TEST(Grammar, Kinds)
{
    // A narrower term pushes out the general document kind: "pdfs and docs" asks for PDFs only,
    // and "docx documents" only for the extension. Kinds of equal rank are both kept, as with
    // photos and documents, and "keynote presentations" keeps its kind beside the extension.
    // Screenshots and screen recordings also require part of the file name, since their kind alone
    // would match any image or movie.
    expectRows({
        {"screenshots from yesterday",
         {.kinds = {Kind::image},
          .modifiedAfter = at(2025, 6, 10),
          .modifiedBefore = at(2025, 6, 11),
          .nameContains = {"Screenshot"}}},
        {"screen recordings", {.kinds = {Kind::movie}, .nameContains = {"Screen Recording"}}},
        {"word documents", {.extensions = {"doc", "docx"}}},
        {"excel files", {.extensions = {"xls", "xlsx"}}},
        {"jpegs", {.extensions = {"jpg", "jpeg"}}},
        {"yml", {.extensions = {"yaml", "yml"}}},
        {"python scripts", {.extensions = {"py"}}},
        {".png files", {.extensions = {"png"}}},
        {"pngs", {.extensions = {"png"}}},
        {"zip files", {.extensions = {"zip"}}},
        {"tarballs", {.kinds = {Kind::archive}}},
        {"comic books", {.kinds = {Kind::comic}}},
        {"notes", {.kinds = {Kind::document}}},
        {"pdfs and docs", {.kinds = {Kind::pdf}}},
        {"documents and pdfs", {.kinds = {Kind::pdf}}},
        {"docx documents", {.extensions = {"docx"}}},
        {"photos and documents", {.kinds = {Kind::image, Kind::document}}},
        {"keynote presentations", {.kinds = {Kind::presentation}, .extensions = {"key"}}},
        {"voice memos", {.kinds = {Kind::audio}}},
        {"disk images", {.kinds = {Kind::diskImage}}},
        {"files named photos", {.kinds = {Kind::image}}},
    });
}

// A quoted name keeps its spaces and capitals, while an unquoted one ends at the first space, so
// "foo bar" gives the name foo and the keyword bar. Keywords are lower-cased and kept once, which
// merges Paris with paris.
TEST(Grammar, NamesTopicsAndLeftovers)
{
    // A topic runs to the end of the request, without a leading "the". Dates inside it still
    // count: "taxes from last year" stays whole as the topic and also sets the bounds for 2024. A
    // topic made up of filler words, such as "it", sets nothing. The ending of a file name turns
    // into a kind, and the rest of the name becomes a keyword.
    expectRows({
        {"files named \"Q3 Report\"", {.nameContains = {"Q3 Report"}}},
        {"files called Budget", {.nameContains = {"Budget"}}},
        {"files named 'memo'", {.nameContains = {"memo"}}},
        {"files starting with IMG_", {.nameContains = {"IMG_"}}},
        {"images whose name contains beach", {.kinds = {Kind::image}, .nameContains = {"beach"}}},
        {"name contains foo bar", {.nameContains = {"foo"}, .keywords = {"bar"}}},
        {"\"Annual Report\" pdfs", {.kinds = {Kind::pdf}, .nameContains = {"Annual Report"}}},
        {"files named “Q3 Report”", {.nameContains = {"Q3 Report"}}},
        {"named \"Q3\" and \"Q3\"", {.nameContains = {"Q3"}}},
        {"notes about the Lisbon trip", {.kinds = {Kind::document}, .contentQuery = QStringLiteral("Lisbon trip")}},
        {"documents mentioning Project Falcon",
         {.kinds = {Kind::document}, .contentQuery = QStringLiteral("Project Falcon")}},
        {"reports about budget for the year",
         {.contentQuery = QStringLiteral("budget for the year"), .keywords = {"reports"}}},
        {"pdfs about taxes from last year",
         {.kinds = {Kind::pdf},
          .modifiedAfter = at(2024, 1, 1),
          .modifiedBefore = at(2025, 1, 1),
          .contentQuery = QStringLiteral("taxes from last year")}},
        {"show me everything about", {}},
        {"about it", {}},
        {"find my tax invoices 2023", {.keywords = {"tax", "invoices", "2023"}}},
        {"photos of Paris and Rome and paris", {.kinds = {Kind::image}, .keywords = {"paris", "rome"}}},
        {"invoice-2024_final.pdf", {.kinds = {Kind::pdf}, .keywords = {"invoice-2024_final"}}},
        // Lower-casing changes the length, so names come from the working text, in lower case.
        {"İstanbul named \"Q3 Report\"", {.nameContains = {"q3 report"}, .keywords = {"i\xcc\x87stanbul"}}},
    });
}

// Comparisons on modified are about age, so they look reversed: "<7d" means younger than seven
// days and sets modifiedAfter, while ">2w" sets modifiedBefore.
TEST(Grammar, FieldOperators)
{
    // "size:=" allows a tenth either way, so 1gb covers 900 MB to 1.1 GB, and a size without a
    // comparison is a lower bound. Extension lists split at commas and lose a leading dot but keep
    // inner ones, as in tar.gz. A type that names no kind, such as mp3, is taken as an extension.
    // An operator without a value sets nothing and leaves no keyword behind.
    expectRows({
        {"size:>10mb", {.minSize = 10'000'000}},
        {"size:<500kb", {.maxSize = 500'000}},
        {"size: >= 2.5 GB", {.minSize = 2'500'000'000}},
        {"size:=1gb", {.minSize = 900'000'000, .maxSize = 1'100'000'000}},
        {"size:100", {.minSize = 100'000'000}},
        {"modified:<7d", {.modifiedAfter = at(2025, 6, 4, 14)}},
        {"modified:<12h", {.modifiedAfter = at(2025, 6, 11, 2)}},
        {"modified:>2w", {.modifiedBefore = at(2025, 5, 28, 14)}},
        {"changed:>=3m", {.modifiedBefore = at(2025, 3, 11, 14)}},
        {"modified:2024", {.modifiedAfter = at(2024, 1, 1), .modifiedBefore = at(2025, 1, 1)}},
        {"modified:2024-03", {.modifiedAfter = at(2024, 3, 1), .modifiedBefore = at(2024, 4, 1)}},
        {"modified:2024-03-15", {.modifiedAfter = at(2024, 3, 15), .modifiedBefore = at(2024, 3, 16)}},
        {"date:", {}},
        {"name:report", {.nameContains = {"report"}}},
        {"name:\"Q3 Report\"", {.nameContains = {"Q3 Report"}}},
        {"content:the quarterly budget", {.contentQuery = QStringLiteral("quarterly budget")}},
        {"about: it", {}},
        {"ext:png,.jpg", {.extensions = {"png", "jpg"}}},
        {"ext:tar.gz", {.extensions = {"tar.gz"}}},
        {"type:pdf", {.kinds = {Kind::pdf}}},
        {"kind:image,video", {.kinds = {Kind::image, Kind::movie}}},
        {"is:folder", {.kinds = {Kind::folder}}},
        {"type:mp3", {.extensions = {"mp3"}}},
        {"size:>10mb big photos", {.kinds = {Kind::image}, .minSize = 10'000'000}},
    });
}

TEST(Grammar, ConsumedTextKeepsItsLengthAsSpaces)
{
    Parser parser(QStringLiteral("size:>10mb report"), Dates{now, berlinCalendar()});
    const qsizetype length = parser.text.size();
    // Runs the operator pass alone, so "report" is still there afterwards. The ten characters of
    // "size:>10mb" become spaces, which with the space already there makes eleven.
    parser.operators();
    EXPECT_EQ(parser.text, QStringLiteral("           report"));
    // An unchanged length keeps positions in the working text valid for later passes, and the gap
    // keeps the words on either side from joining.
    EXPECT_EQ(parser.text.size(), length);

    Parser twice(QStringLiteral("pdf and PDF"), Dates{now, berlinCalendar()});
    int calls = 0;
    // Returning true lets the match be blanked. Both spellings arrive as "pdf" because the working
    // text is lower-cased.
    twice.consume(QStringLiteral("\\bpdf\\b"), [&calls](const Parser::Match& match) {
        ++calls;
        EXPECT_EQ(match[0], QStringLiteral("pdf"));
        return true;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(twice.text, QStringLiteral("    and    "));
}

TEST(Grammar, AddNameTrimsQuotesAndKeepsOneOfEach)
{
    Parser parser(QString(), Dates{now, berlinCalendar()});
    parser.addName(QStringLiteral("\"Q3 Report\""));
    parser.addName(QStringLiteral("Q3 Report"));
    // Nothing is left of this one after trimming, and an empty name must not be added. The missing
    // name after it is ignored as well.
    parser.addName(QStringLiteral(" \"' "));
    parser.addName(std::nullopt);
    EXPECT_EQ(parser.filter.nameContains, QStringList{"Q3 Report"});
}

TEST(QueryInterpreter, RulesReadingKeepsUnrecognisedWords)
{
    // Even an empty request gives a complete result: an empty filter, marked as coming from the
    // rules.
    const QueryInterpretation empty = QueryInterpreter::parse(QString(), now, berlinCalendar());
    EXPECT_TRUE(empty.filter.isEmpty());
    EXPECT_EQ(empty.source, QueryInterpretation::Source::rules);
    EXPECT_TRUE(empty.unrecognized.isEmpty());

    // "from" and "my" are dropped as fillers and "pdfs" becomes a kind, which leaves one word that
    // no rule understands.
    const QueryInterpretation accountant = QueryInterpreter::parse("pdfs from my accountant", now, berlinCalendar());
    EXPECT_EQ(accountant.filter.kinds, std::set<Kind>{Kind::pdf});
    EXPECT_EQ(accountant.filter.keywords, QStringList{"accountant"});
    // The leftover word is both searched for and reported, so being unrecognised does not remove
    // it from the filter.
    EXPECT_EQ(accountant.unrecognized, QStringList{"accountant"});
    EXPECT_EQ(accountant.source, QueryInterpretation::Source::rules);
    EXPECT_EQ(QueryInterpretation::rawValue(accountant.source), QStringLiteral("rules"));
}

} // namespace
} // namespace vf
