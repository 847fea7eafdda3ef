/*
 * Checks how a search request in plain words becomes a filter when a language model may help.
 * QueryInterpreter::parse gives the reading by rules alone; interpret starts from that and asks
 * the model only if it is allowed, available and some words were left unrecognised. The model's
 * answer then fills gaps but doesn't replace what the rules found, and a failure or a late answer
 * leaves the rule reading. Time, calendar and the variable that switches the model off are fixed,
 * so dates and results don't depend on the computer.
 */
#include "AI/AIModel.h"
#include "AI/QueryInterpreter.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/ScriptedModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::ScriptedModel;

// Sets the zone and the first weekday explicitly, so no expected date rests on the defaults of
// Calendar.
Calendar calendarIn(const QTimeZone& zone)
{
    Calendar calendar;
    calendar.timeZone = zone;
    calendar.firstWeekday = 2;
    return calendar;
}

TEST(QueryModelInstructions, TheDayAndWeekdayFollowTheCalendarsZoneAndTheLocalesWords)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone plusTwo(2 * 3600);
    // The day is the one in the calendar's zone, not in the zone of the given time. 23:30 UTC on
    // 11 June is 01:30 on 12 June two hours ahead, and 00:30 in Berlin on 1 January is still 23:30
    // UTC on 31 December. The locale changes the weekday's name but not the form of the date.
    const struct {
        QDateTime now;
        QTimeZone zone;
        QLocale locale;
        QString lineEnd;
    } cases[] = {
        {QDateTime(QDate(2025, 6, 11), QTime(14, 0), berlin), berlin, QLocale(QLocale::English), "Today is Wednesday, 2025-06-11."},
        {QDateTime(QDate(2025, 6, 11), QTime(23, 30), QTimeZone::utc()), plusTwo, QLocale(QLocale::English),
         "Today is Thursday, 2025-06-12."},
        {QDateTime(QDate(2025, 6, 11), QTime(14, 0), berlin), berlin, QLocale(QLocale::German), "Today is Mittwoch, 2025-06-11."},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 30), berlin), QTimeZone::utc(), QLocale(QLocale::English),
         "Today is Tuesday, 2024-12-31."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineEnd.toStdString());
        const QString text = QueryInterpreter::instructions(c.now, calendarIn(c.zone), c.locale);
        const QStringList lines = text.split('\n');
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].endsWith(c.lineEnd)) << lines[0].toStdString();
        // A line break at the end would also add an empty fifth line to the split above.
        EXPECT_FALSE(text.endsWith('\n'));
    }
}

TEST(QueryModelInstructions, TheTextAfterTheFirstLinesFullStopIsFixed)
{
    const QTimeZone berlin("Europe/Berlin");
    const QString text = QueryInterpreter::instructions(QDateTime(QDate(2025, 6, 11), QTime(14, 0), berlin),
                                                        calendarIn(berlin), QLocale(QLocale::English));
    // Starts one character before the line break to keep the full stop; what comes before it
    // varies with the day and the locale.
    const QString tail = text.mid(text.indexOf('\n') - 1);
    // Counted in UTF-8 bytes, where the arrow in the example takes three. Changing the length of
    // the instructions means changing this number too.
    EXPECT_EQ(tail.toUtf8().size(), 342);
    EXPECT_TRUE(tail.contains(QStringLiteral("Example: \"big videos from last month\" \u2192 kinds [movie], minSize \"100 MB\", "
                                             "dateRange lastMonth.")));
    // The names the examples use are the schema's.
    const QJsonObject properties = QueryInterpreter::schema().json["properties"].toObject();
    // An example that used a name unknown to the schema would teach the model fields its answer
    // can't contain.
    for (const char* name : {"kinds", "minSize", "dateRange", "contentQuery", "nameContains"})
        EXPECT_TRUE(properties.contains(name)) << name;
    EXPECT_EQ(QueryInterpreter::schema().json["title"], "FileSearch");
}

// Gives each test the same moment, calendar and cleared variable. GoogleTest builds a new fixture
// object per test, so the variable is set afresh each time.
class QueryModel : public ::testing::Test {
protected:
    QDateTime now = QDateTime(QDate(2025, 6, 11), QTime(14, 0), QTimeZone("Europe/Berlin"));
    Calendar calendar = calendarIn(QTimeZone("Europe/Berlin"));
    // Must hold for the whole test, because a "1" from outside would keep the model from being
    // asked.
    test::ScopedVariable enabled{AIModel::disabledVariable, std::nullopt};

    QueryInterpretation interpret(const QString& text, std::shared_ptr<LanguageModel> model, bool allowModel = true,
                                  double timeout = 6)
    {
        return test::runTask(QueryInterpreter::interpret(text, now, calendar, allowModel, timeout, std::move(model)));
    }
};

TEST_F(QueryModel, WithoutAUsableModelTheRuleReadingIsTheAnswerAndNoModelIsAsked)
{
    const QString request = QStringLiteral("pdfs from my accountant");
    const QueryInterpretation rules = QueryInterpreter::parse(request, now, calendar);
    // The request has to leave something unrecognised, otherwise the model would be skipped for
    // that reason and the cases below would prove nothing.
    ASSERT_FALSE(rules.unrecognized.isEmpty());

    // The program's own model.
    EXPECT_EQ(interpret(request, LanguageModel::system()), rules);

    using A = LanguageModel::Availability;
    // Each row has a single reason not to ask the model. The last one allows an available model,
    // but the rules understand "big pdfs" completely.
    const struct {
        const char* name;
        A availability;
        bool disabled;
        bool allowModel;
        QString request;
    } cases[] = {
        {"not eligible", A::deviceNotEligible, false, true, request},
        {"not ready", A::notReady, false, true, request},
        {"switched off", A::available, true, true, request},
        {"not allowed", A::available, false, false, request},
        {"nothing left over", A::available, false, true, "big pdfs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ScriptedModel::make();
        model->availabilityValue = c.availability;
        // An answer is ready in each case, so a model asked by mistake would show up in the filter
        // as well as in the list of calls.
        model->answerContent(QJsonObject{{"contentQuery", "accountant"}});
        // The optional sets the variable only for the row that needs it and keeps it set until the
        // end of the pass, after interpret has run.
        std::optional<test::ScopedVariable> off;
        if (c.disabled)
            off.emplace(AIModel::disabledVariable, "1");
        EXPECT_EQ(interpret(c.request, model, c.allowModel), QueryInterpreter::parse(c.request, now, calendar));
        EXPECT_TRUE(model->calls().empty());
    }
}

TEST_F(QueryModel, AnAvailableModelIsAskedForTheWholeRequestAndCompletesTheRules)
{
    const QString request = QStringLiteral("pdfs from my accountant");
    auto model = ScriptedModel::make();
    // The answer mixes useful and useless values: a kind that doesn't exist, blanks around a word,
    // and "none" and "N/A" as ways of saying nothing. The useless ones must leave their fields
    // empty and not reach the filter as text.
    model->answerContent(QJsonObject{
        {"kinds", QJsonArray{"pdf", "spreadsheet", "sofa"}},
        {"contentQuery", " accountant "},
        {"dateRange", "lastMonth"},
        {"minSize", "100 MB"},
        {"maxSize", "none"},
        {"nameContains", QJsonArray{"N/A"}},
    });
    const QueryInterpretation result = interpret(request, model);

    const auto calls = model->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ScriptedModel::Call::Kind::stream);
    // The model gets the whole request, including the part the rules already understood, so it
    // sees the leftover words in context.
    EXPECT_EQ(calls[0].request.prompt, "Request: pdfs from my accountant");
    EXPECT_EQ(calls[0].request.options, GenerationOptions::greedy(220));
    EXPECT_EQ(calls[0].request.instructions, QueryInterpreter::instructions(now, calendar));
    EXPECT_EQ(calls[0].request.schema, QueryInterpreter::schema());
    EXPECT_TRUE(calls[0].request.includeSchemaInPrompt);

    EXPECT_EQ(result.source, QueryInterpretation::Source::rulesAndModel);
    // The rules' kinds stand; the model fills what they left empty.
    EXPECT_EQ(result.filter.kinds, (std::set<SearchFilter::Kind>{SearchFilter::Kind::pdf}));
    EXPECT_EQ(result.filter.contentQuery, "accountant");
    // MB is decimal here: 100 times 1,000,000 bytes.
    EXPECT_EQ(result.filter.minSize, 100'000'000);
    EXPECT_EQ(result.filter.maxSize, std::nullopt);
    EXPECT_TRUE(result.filter.nameContains.isEmpty());
    // Last month seen from 11 June 2025 runs from midnight on 1 May to midnight on 1 June, both in
    // the calendar's zone.
    EXPECT_EQ(result.filter.modifiedAfter, QDateTime(QDate(2025, 5, 1), QTime(0, 0), calendar.timeZone));
    EXPECT_EQ(result.filter.modifiedBefore, QDateTime(QDate(2025, 6, 1), QTime(0, 0), calendar.timeZone));
    // Once the model has placed the word in contentQuery it is no longer a keyword, so a file
    // needn't match it twice, and unrecognized shrinks along with the keywords.
    EXPECT_FALSE(result.filter.keywords.contains("accountant"));
    EXPECT_EQ(result.unrecognized, result.filter.keywords);
}

TEST_F(QueryModel, AFailingOrLateModelLeavesTheRuleReading)
{
    const QString request = QStringLiteral("pdfs from my accountant");
    const QueryInterpretation rules = QueryInterpreter::parse(request, now, calendar);

    auto failing = ScriptedModel::make();
    // The error must not reach the caller. The whole interpretation is compared, so it has to look
    // as if no model had been involved.
    failing->fail(GenerationError(GenerationError::Code::refusal));
    EXPECT_EQ(interpret(request, failing), rules);

    auto late = ScriptedModel::make();
    // The answer would come long after the timeout of 0.02 passed below. The single recorded call
    // shows that the model was asked and then given up on, not skipped.
    late->delay = 5s;
    late->answerContent(QJsonObject{{"contentQuery", "accountant"}});
    EXPECT_EQ(interpret(request, late, true, 0.02), rules);
    ASSERT_EQ(late->calls().size(), 1u);

    auto unreadable = ScriptedModel::make();
    // A plain string where an object is expected adds nothing to the filter. Only the filter is
    // compared, so the other fields of the result are left open here.
    unreadable->answerContent(QJsonValue("not a structure"));
    const QueryInterpretation merged = interpret(request, unreadable);
    EXPECT_EQ(merged.filter, rules.filter);
}

} // namespace
} // namespace vf
