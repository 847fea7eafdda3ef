/*
 * Checks how typed search text is cut into terms and how the values in it become numeric bounds.
 * Most tests are tables: a row pairs an input with its whole expected result, and one loop runs
 * the rows and prints the text of a failing one. Sizes come back as a low and a high bound, dates
 * as an after and a before bound in seconds since 1970, and an empty side means no bound. The date
 * tests pass their own "now", so their results don't depend on the day they run.
 */
#include "Index/IndexQuery.h"
#include "Index/SearchTerms.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vf::test {
namespace {

using None = std::nullopt_t;
constexpr None none = std::nullopt;

struct SplitCase {
    const char* text;
    QList<SearchTerms::Term> terms;
};

TEST(SearchTermsTest, SplitsQuotesAndEscapes)
{
    using T = SearchTerms::Term;
    // A term holds the text as typed, the value without its quoting, and whether its quotes were
    // closed. An open quote runs to the end of the input and leaves the term incomplete. Inside
    // quotes a backslash escapes only a quote or another backslash, so \q keeps both characters;
    // outside quotes it is an ordinary character.
    const std::vector<SplitCase> cases = {
        {"", {}},
        {" \t\n ", {}},
        {"report summary", {T{"report", "report", true}, T{"summary", "summary", true}}},
        {"\"annual report", {T{"\"annual report", "annual report", false}}},
        {"\"a\\", {T{"\"a\\", "a\\", false}}},
        {"\"\"", {T{"\"\"", "", true}}},
        {"\"kind:image\"", {T{"\"kind:image\"", "kind:image", true}}},
        {"ab\"c d\"e", {T{"ab\"c d\"e", "abc de", true}}},
        {"\"x\\\"y\\\\z\\q\"", {T{"\"x\\\"y\\\\z\\q\"", "x\"y\\z\\q", true}}},
        {"a\\b", {T{"a\\b", "a\\b", true}}},
        // Whitespace beyond ASCII ends a term too.
        {"one\u3000two", {T{"one", "one", true}, T{"two", "two", true}}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(SearchTerms::split(QString::fromUtf8(c.text)), c.terms) << c.text;
}

TEST(SearchTermsTest, KeysAndQuotingRoundTrip)
{
    EXPECT_EQ(SearchTerms::split("Kind:Image").front().key(), std::optional<QString>("kind"));
    EXPECT_EQ(SearchTerms::split("plain").front().key(), std::nullopt);
    // An empty key is not the same as no key: the colon alone makes the difference.
    EXPECT_EQ(SearchTerms::split(":x").front().key(), std::optional<QString>(""));
    const QString value = QStringLiteral("a\"b\\c d");
    const QString quoted = SearchTerms::quote(value);
    EXPECT_EQ(quoted, QStringLiteral("\"a\\\"b\\\\c d\""));
    const auto back = SearchTerms::split(quoted);
    // front() on an empty list is undefined, so the test has to stop here if the count is wrong.
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.front().value, value);
    EXPECT_TRUE(back.front().isComplete);
}

TEST(SearchTermsTest, NumbersSaturateInsteadOfTrapping)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(saturatingInt64(1e19), largest);
    // 9.2e18 would still fit, as the largest value is about 9.223e18, but the clamp already
    // applies there. The negative side does the same.
    EXPECT_EQ(saturatingInt64(9.2e18), largest);
    EXPECT_EQ(saturatingInt64(-9.2e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturatingInt64(-2.7), -2);
    EXPECT_EQ(saturatingInt64(std::nan("")), std::nullopt);
    EXPECT_EQ(boundedCount(2.5e6), 1'000'000);
    EXPECT_EQ(boundedCount(-7.9), -7);
    // Infinity counts as no number and gives 0, unlike a finite 2.5e6, which is cut to the limit
    // of one million.
    EXPECT_EQ(boundedCount(INFINITY), 0);
    EXPECT_EQ(boundedCount(std::nan("")), 0);
    const QTimeZone utc(0);
    EXPECT_EQ(indexStamp(QDateTime(QDate(1969, 12, 31), QTime(23, 0), utc)), 0u);
    // 32 bits of seconds run out on 2106-02-07, so the next day stays at the largest stamp instead
    // of wrapping to a small one.
    EXPECT_EQ(indexStamp(QDateTime(QDate(2106, 2, 8), QTime(0, 0), utc)), 4'294'967'295u);
    EXPECT_EQ(indexStamp(QDateTime(QDate(2024, 6, 12), QTime(13, 0), utc)), 1'718'197'200u);
}

struct SizeCase {
    const char* text;
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
};

TEST(QueryValuesTest, SizesReadAsTheUnitTableSays)
{
    // Both bounds are inclusive, so a strict comparison moves by one byte: ">1mb" starts at
    // 1,000,001 and "<1kb" ends at 999. Units with an "i" count in steps of 1024, the others in
    // steps of 1000. Text that can't be read, a negative number and "inf" give no bound at all,
    // and a product too large for 64 bits saturates.
    const std::vector<SizeCase> cases = {
        {"1.5gb", 1'500'000'000, 1'500'000'000},
        {"2kib", 2'048, 2'048},
        {"500", 500, 500},
        {"10b", 10, 10},
        {">1mb", 1'000'001, none},
        {"<1kb", none, 999},
        {">=1kib", 1'024, none},
        {"<=5", none, 5},
        {"10mb..1gb", 10'000'000, 1'000'000'000},
        {"..1gb", none, 1'000'000'000},
        {"1gb..", 1'000'000'000, none},
        {"abc", none, none},
        {"-5", none, none},
        {">abc", none, none},
        {"inf", none, none},
        {"huge", 1'000'000'001, none},
        {"tiny", 0, 10'000},
        {"99999999tib", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const SizeCase& c : cases) {
        const auto [low, high] = IndexQuery::sizeRange(QString::fromUtf8(c.text));
        EXPECT_EQ(low, c.low) << c.text;
        EXPECT_EQ(high, c.high) << c.text;
    }
}

struct DateCase {
    const char* text;
    std::optional<std::uint32_t> after;
    std::optional<std::uint32_t> before;
};

TEST(QueryValuesTest, DatesReadInTheCallersZone)
{
    // 2024-06-12 15:00 in Berlin (summer time, UTC+2).
    const QTimeZone berlin("Europe/Berlin");
    // The constants below hold only for Berlin's offsets, so without that zone's data the test
    // stops here.
    ASSERT_TRUE(berlin.isValid());
    const QDateTime now(QDate(2024, 6, 12), QTime(15, 0), berlin);
    constexpr std::uint32_t at = 1'718'197'200;
    constexpr std::uint32_t today = 1'718'143'200;
    constexpr std::uint32_t yesterday = 1'718'056'800;
    constexpr std::uint32_t may1 = 1'714'514'400;
    // With an age the comparison turns round: "<3d" means younger than three days and so sets the
    // after bound. Months are 30 days, so "<5m" goes back 150 days, or 12,960,000 seconds. "week"
    // and "thismonth" count back from now, while "today" and plain dates start at the zone's
    // midnight. A date with a time needs both a comparison and an offset, otherwise it gives no
    // bound.
    const std::vector<DateCase> cases = {
        {"today", today, none},
        {"yesterday", yesterday, today},
        {"week", at - 604'800, none},
        {"thismonth", at - 2'592'000, none},
        {"2024", 1'704'063'600, 1'735'686'000},
        {"2024-05-01", may1, 1'714'600'800},
        {"<3d", at - 259'200, none},
        {">2w", none, at - 1'209'600},
        {"<5m", at - 12'960'000, none},
        {"<2024-05-01", none, may1},
        {">2024-05-01", may1, none},
        {">=2024-05-01", may1, none},
        {"2024-05-01..2024-05-02", may1, 1'714'600'800},
        {"3d", none, none},
        {"<2024-05-01T10:00:00", none, none},
        {"2024-05-01T10:00:00Z", none, none},
        {"<2024-05-01T10:00:00Z", none, 1'714'557'600},
        {">2024-05-01t10:00:00+02:00", 1'714'550'400, none},
        {"<1960-01-01T00:00:00Z", none, 0},
        {"<2200-01-01T00:00:00Z", none, 4'294'967'295u},
        {"<xyz", none, none},
        {"soon", none, none},
    };
    for (const DateCase& c : cases) {
        const auto [after, before] = IndexQuery::dateRange(QString::fromUtf8(c.text), now);
        EXPECT_EQ(after, c.after) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
    }
}

TEST(QueryValuesTest, DaysStartAtTheZonesMidnightAcrossTheClockChange)
{
    // The clocks went forward on 2024-03-31 in Berlin: that day has 23 hours.
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2024, 4, 2), QTime(12, 0), berlin);
    const auto [after, before] = IndexQuery::dateRange(QStringLiteral("2024-03-31"), now);
    ASSERT_TRUE(after && before);
    // Adding 24 hours to the first midnight would end the day an hour late; the end has to be the
    // next local midnight.
    EXPECT_EQ(*before - *after, 23u * 3600u);
}

} // namespace
} // namespace vf::test
