/*
 * Gives the rule-based request parser input that is too large, malformed or full of control
 * characters, and checks that it still returns a bounded, sensible interpretation. All requests go
 * through one helper with a fixed clock and time zone, so relative dates come out the same on each
 * run. The last test repeats ordinary requests on several threads and compares them with results
 * computed beforehand on one.
 */
#include "AI/QueryInterpreter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace vf {
namespace {

// Sizes too big for a signed 64-bit number are expected to stop here instead of wrapping to a
// negative value.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

QueryInterpretation parsed(const QString& request)
{
    Calendar calendar;
    // A named zone and a fixed moment make words such as "yesterday" independent of the machine
    // running the test.
    calendar.timeZone = QTimeZone("Europe/Berlin");
    return QueryInterpreter::parse(request, QDateTime(QDate(2025, 6, 11), QTime(14, 0), calendar.timeZone), calendar);
}

TEST(HostileRequests, HugeNumbersSaturate)
{
    // The unit after the second number applies to both: 99999999999 tb is about 1e23 bytes and
    // saturates, while 1 tb is 1e12. The bounds stay as typed even though the lower one is now the
    // larger.
    EXPECT_EQ(parsed("between 99999999999 and 1 tb").filter.minSize, largest);
    EXPECT_EQ(parsed("between 99999999999 and 1 tb").filter.maxSize, 1'000'000'000'000);
    // 400 nines exceed even the range of a double, which ends near 1.8e308, so the number must
    // saturate without passing through infinity into the filter.
    EXPECT_EQ(parsed("over " + QString(400, u'9') + " gb").filter.minSize, largest);
    EXPECT_EQ(parsed("size:>" + QString(400, u'9') + "tb").filter.minSize, largest);
    // No comparison word: "1e309" is a word like any other.
    const QueryInterpretation exponent = parsed("1e309 gb");
    EXPECT_FALSE(exponent.filter.minSize);
    EXPECT_EQ(exponent.unrecognized, QStringList{"1e309"});
}

TEST(HostileRequests, HugeCountsAndYearsGiveBoundedDates)
{
    const QueryInterpretation ancient = parsed("older than 99999999999999 years");
    ASSERT_TRUE(ancient.filter.modifiedBefore);
    // The count of years is capped, but the date still lies more than 999,999 years back.
    EXPECT_LT(ancient.filter.modifiedBefore->date().year(), 2025 - 999'999);
    const QueryInterpretation farDay = parsed("modified:9999-99-99");
    ASSERT_TRUE(farDay.filter.modifiedAfter);
    // Month 99 and day 99 do not exist, yet the result must be a range with its start before its
    // end.
    EXPECT_LT(*farDay.filter.modifiedAfter, *farDay.filter.modifiedBefore);
    EXPECT_TRUE(parsed("between 0000-00-00 and 0000-00-00").filter.modifiedAfter);
}

TEST(HostileRequests, LongBrokenAndControlTextParses)
{
    QString unpaired = QStringLiteral("pdfs named ");
    unpaired += QChar(0xD800);
    unpaired += QStringLiteral(" report ");
    unpaired += QChar(0xDC00);
    const QueryInterpretation broken = parsed(unpaired);
    EXPECT_EQ(broken.filter.kinds, std::set<SearchFilter::Kind>{SearchFilter::Kind::pdf});
    // A lone surrogate is not valid text; the name part carries the replacement character in its
    // place.
    EXPECT_EQ(broken.filter.nameContains, QStringList{QString(QChar::ReplacementCharacter)});
    EXPECT_EQ(broken.unrecognized, QStringList{"report"});

    // The length is given because the text holds a zero character, where a plain C string would
    // end. The words on both sides of the control characters must still be found.
    const QueryInterpretation controls = parsed(QString::fromUtf8("big\x01\x1b[31mpdfs\0 yesterday", 24));
    EXPECT_EQ(controls.filter.minSize, 100'000'000);
    EXPECT_TRUE(controls.filter.modifiedBefore);

    // Each request is about 20,000 characters long and repeats one construct, often left
    // incomplete, so that work growing with the square of the length would show.
    const QStringList longRequests = {
        QString(20'000, u'a'),
        QString(20'000, u'9'),
        QString(20'000, u'"'),
        QString(20'000, u' '),
        QStringLiteral("between 1 ").repeated(2'000),
        QStringLiteral("over 1,5 ").repeated(2'500),
        QStringLiteral("named \"").repeated(2'800),
        QStringLiteral("about ").repeated(3'300),
        QStringLiteral("may 1, ").repeated(2'800),
        QStringLiteral("e\u0301").repeated(10'000),
    };
    for (const QString& request : longRequests) {
        const QueryInterpretation result = parsed(request);
        EXPECT_EQ(result.source, QueryInterpretation::Source::rules);
        // Words that no rule understood serve as keywords, so the two lists must be equal.
        EXPECT_EQ(result.filter.keywords, result.unrecognized);
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

TEST(HostileRequests, ParsesOnManyThreadsAtOnceAgreeWithOneThread)
{
    const QStringList requests = {"large pdfs from last week", "screenshots from yesterday",
                                  "name contains foo bar", "size:>10mb big photos", "between november and february",
                                  "notes about the Lisbon trip"};
    // Filled before the threads start and only read afterwards, so it needs no lock.
    std::vector<QueryInterpretation> expected;
    for (const QString& request : requests)
        expected.push_back(parsed(request));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (qsizetype i = 0; i < requests.size(); ++i) {
                    if (!(parsed(requests.at(i)) == expected[std::size_t(i)]))
                        ++mismatches;
                }
            }
        });
    }
    // The threads refer to local variables, so they are joined before the count is read and before
    // those variables go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace vf
