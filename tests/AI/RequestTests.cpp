/*
 * Parses plain English file requests as if it were 14:00 on Wednesday 11 June 2025, then checks
 * the resulting filter in two ways: by its summary text and by which sample files it matches. The
 * fixture fixes the reference time, the calendar and the default locale, so the expected dates do
 * not depend on the day or the language settings of the machine.
 */
#include "AI/QueryInterpreter.h"

#include <QLocale>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A request read in the machine's own zone, so the chips show the days the grammar chose.
class RequestReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is shared by the whole process, so it is read before setDefault
        // replaces it, and TearDown puts it back for later tests.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_calendar.timeZone = QTimeZone::systemTimeZone();
        // With this setting, "last week" seen from 11 June comes out as Sunday 1 June to Saturday
        // 7 June.
        m_calendar.firstWeekday = 1;
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    QueryInterpretation parsed(const QString& request) const
    {
        return QueryInterpreter::parse(request, at(2025, 6, 11, 14), m_calendar);
    }
    QDateTime at(int y, int m, int d, int h = 0) const
    {
        return QDateTime(QDate(y, m, d), QTime(h, 0), m_calendar.timeZone);
    }

private:
    QLocale m_locale;
    Calendar m_calendar;
};

TEST_F(RequestReading, LargePdfsFromLastWeekFindTheOneFileThatIsBoth)
{
    const QueryInterpretation reading = parsed(QStringLiteral("large pdfs from last week"));
    EXPECT_EQ(reading.filter.summary(), QStringLiteral("PDFs · Over 100 MB · Modified Jun 1, 2025 – Jun 7, 2025"));
    EXPECT_TRUE(reading.unrecognized.isEmpty());

    const QMimeType pdf = QMimeDatabase().mimeTypeForName("application/pdf");
    const QMimeType jpeg = QMimeDatabase().mimeTypeForName("image/jpeg");
    struct Item {
        const char* name;
        QMimeType type;
        std::int64_t size;
        QDateTime modified;
    };
    // Each item except report.pdf fails exactly one condition: small.pdf is only 50 MB, older.pdf
    // dates from May, and photo.jpg has the wrong type. A filter that dropped one condition would
    // therefore find a second file.
    const Item items[] = {
        {"small.pdf", pdf, 50'000'000, at(2025, 6, 5, 10)},
        {"report.pdf", pdf, 150'000'000, at(2025, 6, 5, 10)},
        {"older.pdf", pdf, 200'000'000, at(2025, 5, 1, 10)},
        {"photo.jpg", jpeg, 150'000'000, at(2025, 6, 5, 10)},
    };
    QStringList found;
    for (const Item& item : items) {
        if (reading.filter.matches(QString::fromUtf8(item.name), item.type, false, false, item.size, item.modified))
            found.append(QString::fromUtf8(item.name));
    }
    EXPECT_EQ(found, QStringList{"report.pdf"});
}

TEST_F(RequestReading, UnknownWordsBecomeKeywords)
{
    // "from" and "my" leave no trace, while "accountant" is listed both as a keyword to search for
    // and as a word the rules did not recognise.
    const QueryInterpretation reading = parsed(QStringLiteral("pdfs from my accountant"));
    EXPECT_EQ(reading.filter.keywords, QStringList{"accountant"});
    EXPECT_EQ(reading.unrecognized, QStringList{"accountant"});
    EXPECT_EQ(reading.source, QueryInterpretation::Source::rules);
    EXPECT_EQ(reading.filter.summary(), QStringLiteral("PDFs · “accountant”"));
}

} // namespace
} // namespace vf
