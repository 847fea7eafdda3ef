/*
 * Pins the exact texts Format gives for dates, byte sizes, counts and paths. The tests whose text
 * depends on language share a fixture that fixes the locale to US English. The path tests need no
 * locale and run without it. Most checks are tables of input and expected text, with the input
 * printed on failure.
 */
#include "Support/Format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>

using namespace vf;

namespace {

// The formats are made once per process from the default locale, so it is set before any use.
class FormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

} // namespace

TEST_F(FormatTest, MissingDatesAreADash)
{
    EXPECT_EQ(Format::date(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(Format::longDate(std::nullopt), QStringLiteral("—"));
    // An invalid QDateTime is treated like no date at all.
    EXPECT_EQ(Format::date(QDateTime()), QStringLiteral("—"));
}

TEST_F(FormatTest, Dates)
{
    // Without a zone argument QDateTime holds local time, so the expected hour is the same
    // wherever the test runs.
    const QDateTime old(QDate(2020, 3, 5), QTime(14, 7));
    EXPECT_EQ(Format::date(old), QStringLiteral("Mar 5, 2020, 2:07 PM"));
    EXPECT_EQ(Format::longDate(old), QStringLiteral("March 5, 2020, 2:07 PM"));
    // Stored in another zone, shown in local time.
    EXPECT_EQ(Format::date(old.toUTC()), Format::date(old));
}

TEST_F(FormatTest, TodayAndYesterdayAreWords)
{
    // The other days are counted from this one value, because the words depend on the day the test
    // runs.
    const QDate today = QDate::currentDate();
    const QDateTime morning(today, QTime(9, 5));
    // A minute before midnight still counts as yesterday: the calendar day decides, not the hours
    // passed.
    const QDateTime yesterday(today.addDays(-1), QTime(23, 59));
    const QDateTime before(today.addDays(-2), QTime(9, 5));
    EXPECT_EQ(Format::date(morning), QStringLiteral("Today, 9:05 AM"));
    EXPECT_EQ(Format::longDate(morning), QStringLiteral("Today, 9:05 AM"));
    EXPECT_EQ(Format::date(yesterday), QStringLiteral("Yesterday, 11:59 PM"));
    // Two days back no word applies. The date differs on each run, so the expected text is built
    // with the default locale instead of written out.
    EXPECT_EQ(Format::longDate(before),
              QLocale().toString(before.date(), QStringLiteral("MMMM d, yyyy")) + QStringLiteral(", 9:05 AM"));
}

TEST_F(FormatTest, Bytes)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Units step by 1000, not 1024. KB rounds to whole numbers (1500 gives 2 KB), while
    // 2'150'000'000 keeps two decimals as 2.15 GB, and trailing zeros are dropped. Rounding can
    // change the unit: 999'499 stays 999 KB, but 999'500 would round to 1000 KB and so becomes 1
    // MB. The smallest value has no positive counterpart in 64 bits, so plain negation cannot give
    // its size.
    const struct {
        std::int64_t count;
        QString text;
    } cases[] = {
        {0, QStringLiteral("0 bytes")},
        {1, QStringLiteral("1 byte")},
        {999, QStringLiteral("999 bytes")},
        {1000, QStringLiteral("1 KB")},
        {1500, QStringLiteral("2 KB")},
        {12'000, QStringLiteral("12 KB")},
        // Rounding up into the next unit moves to that unit.
        {999'499, QStringLiteral("999 KB")},
        {999'500, QStringLiteral("1 MB")},
        {1'500'000, QStringLiteral("1.5 MB")},
        {3'000'000, QStringLiteral("3 MB")},
        {1'200'000'000, QStringLiteral("1.2 GB")},
        {2'000'000'000, QStringLiteral("2 GB")},
        {2'150'000'000, QStringLiteral("2.15 GB")},
        {2'500'000'000, QStringLiteral("2.5 GB")},
        {-1'500'000, QStringLiteral("-1.5 MB")},
        {kMax, QStringLiteral("9.22 EB")},
        {-1, QStringLiteral("-1 bytes")},
        // Reachable through saturated sums; must not print "-inf".
        {kMin, QStringLiteral("-9.22 EB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::bytes(c.count), c.text) << c.count;
}

TEST_F(FormatTest, Count)
{
    // The caller passes both word forms. Only exactly 1 takes the singular, so 0 and -1 take the
    // plural, and the digits are grouped as the locale does it.
    const QString file = QStringLiteral("file");
    const QString files = QStringLiteral("files");
    EXPECT_EQ(Format::count(1, file, files), QStringLiteral("1 file"));
    EXPECT_EQ(Format::count(0, file, files), QStringLiteral("0 files"));
    EXPECT_EQ(Format::count(2, file, files), QStringLiteral("2 files"));
    EXPECT_EQ(Format::count(-1, file, files), QStringLiteral("-1 files"));
    EXPECT_EQ(Format::count(1'234'567, file, files), QStringLiteral("1,234,567 files"));
}

TEST(Format, TildePath)
{
    // Home matches whole path components only, so /home/ann2 stays as it is under /home/ann. A
    // slash at the end of either side makes no difference. A home of "/" or "" shortens nothing.
    // Bytes that are not UTF-8 still match as bytes, and are shown as escapes such as \xE9.
    const struct {
        URL url;
        std::string home;
        QString shown;
    } cases[] = {
        {URL::fileURL("/home/ann"), "/home/ann", QStringLiteral("~")},
        {URL::fileURL("/home/ann", true), "/home/ann", QStringLiteral("~")},
        {URL::fileURL("/home/ann/Documents/a.txt"), "/home/ann", QStringLiteral("~/Documents/a.txt")},
        {URL::fileURL("/home/ann/"), "/home/ann/", QStringLiteral("~")},
        {URL::fileURL("/home/ann/x"), "/home/ann/", QStringLiteral("~/x")},
        {URL::fileURL("/home/ann2"), "/home/ann", QStringLiteral("/home/ann2")},
        {URL::fileURL("/home/ann2/x"), "/home/ann", QStringLiteral("/home/ann2/x")},
        {URL::fileURL("/home"), "/home/ann", QStringLiteral("/home")},
        {URL::fileURL("/"), "/home/ann", QStringLiteral("/")},
        {URL::fileURL("/etc"), "/", QStringLiteral("/etc")},
        {URL::fileURL("/home/ann/caf\xE9"), "/home/ann", QStringLiteral("~/caf\\xE9")},
        {URL::fileURL("/home/\xE9/x"), "/home/\xE9", QStringLiteral("~/x")},
        {URL::fileURL("/home/ann"), "", QStringLiteral("/home/ann")},
        // Someone else's /home/ann on a server is not this user's home.
        {URL::fromString(QStringLiteral("sftp://server/home/ann/x")), "/home/ann", QStringLiteral("/home/ann/x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::tildePath(c.url, c.home), c.shown) << c.url.rawPath() << " in " << c.home;
}

TEST(Format, TildePathUsesHome)
{
    // The environment belongs to the whole process, so the value is kept to put back after the
    // checks. Without a home argument, tildePath takes the folder from HOME.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/home/ann");
    EXPECT_EQ(Format::tildePath(URL::fileURL("/home/ann/src")), QStringLiteral("~/src"));
    EXPECT_EQ(Format::tildePath(URL::fileURL("/home/ann2")), QStringLiteral("/home/ann2"));
    qputenv("HOME", saved);
}
