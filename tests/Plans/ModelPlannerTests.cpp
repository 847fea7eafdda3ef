/*
 * Checks the way from a selection of files to a plan made by a language model: the numbered
 * listing that is sent out, and the JSON that comes back, which decodes to a recipe, to explicit
 * operations or to Unsupported. The decoding tests feed JSON text straight to the decoder, while
 * the exchange tests run the planner against a scripted model and then look at the request it
 * recorded. An item number in the JSON is a one-based position in the list handed over. The
 * fixture fixes the current time, the calendar's zone and the default locale, so that dates and
 * sizes read the same on any machine.
 */
#include "Plans/ModelPlanner.h"

#include "AI/Deadline.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScriptedModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::ScriptedModel;
using Kind = SearchFilter::Kind;

// The hour defaults to noon, so the fixture's now is 2024-06-30 12:00 UTC and day counts are taken
// from that moment, not from midnight.
QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

Calendar utcCalendar()
{
    Calendar calendar;
    calendar.timeZone = QTimeZone::utc();
    return calendar;
}

// Builds an item from facts alone; nothing has to exist under /base. The date parameters come as
// taken, created, modified, but the constructor wants created, modified, taken, so the call
// reorders them. Swapping two would still compile, since they share a type.
PlanItem item(const QString& name, bool isFolder = false, std::optional<std::int64_t> size = std::nullopt,
              std::optional<QDateTime> taken = std::nullopt, std::optional<QDateTime> created = std::nullopt,
              std::optional<QDateTime> modified = std::nullopt, std::optional<QString> camera = std::nullopt)
{
    return PlanItem(URL::fileURL("/base/" + name.toStdString(), isFolder), name, isFolder,
                    isFolder ? QStringLiteral("Folder") : QStringLiteral("JPEG image"), std::nullopt, size, created,
                    modified, taken, std::move(camera));
}

// Names count from one, so what the model calls item n is items[n - 1] and is named IMG_n.jpg.
std::vector<PlanItem> numbered(int count)
{
    std::vector<PlanItem> items;
    for (int i = 1; i <= count; ++i)
        items.push_back(item(QStringLiteral("IMG_%1.jpg").arg(i)));
    return items;
}

// A typo in a test's JSON fails here, so it can't pass for an answer that the decoder turned down.
// The failure doesn't stop the test: it goes on with the empty object that an invalid document
// yields.
GeneratedContent json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_FALSE(document.isNull()) << text;
    return GeneratedContent(document.object());
}

// The default locale is shared by the whole process, so it is put back after each test. m_locale
// is constructed with the fixture, before SetUp runs, and therefore holds the locale that was in
// force until then.
class ModelPlanning : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(m_locale); }

    const QDateTime now = utc(2024, 6, 30);
    const Calendar calendar = utcCalendar();

    ModelPlanner::Answer decode(const char* text, const std::vector<PlanItem>& items)
    {
        return ModelPlanner::decode(json(text), items, now, calendar);
    }

private:
    QLocale m_locale;
};

TEST_F(ModelPlanning, AListingNamesFortyItemsAndCountsTheRestInOneLine)
{
    const std::vector<PlanItem> items = numbered(45);
    // Splitting turns a trailing line break into an extra empty entry, so the size of 41 also
    // rules one out: forty items and one line for the other 45 - 40 = 5.
    const QStringList lines = ModelPlanner::listing(items, now, calendar).split(u'\n');
    ASSERT_EQ(lines.size(), 41);
    EXPECT_EQ(lines[0], "1. IMG_1.jpg, JPEG image");
    EXPECT_EQ(lines[39], "40. IMG_40.jpg, JPEG image");
    EXPECT_EQ(lines[40], QStringLiteral("\u2026and 5 more items like these."));

    // Exactly forty: no line for the rest, and no trailing line break.
    const QString forty = ModelPlanner::listing(numbered(40), now, calendar);
    EXPECT_EQ(forty.count(u'\n'), 39);
    EXPECT_TRUE(forty.endsWith("40. IMG_40.jpg, JPEG image"));
    // An empty selection gives an empty text, not a line about zero more items.
    EXPECT_EQ(ModelPlanner::listing({}, now, calendar), "");
}

TEST_F(ModelPlanning, EachListedLineCarriesTheFactsKnownInAFixedOrder)
{
    // The order is kind, size, taken, created, modified, camera, and an unknown fact leaves
    // neither a gap nor a placeholder. Only the taken date shows its time of day; the 09:00 and
    // 23:59 of the other two dates are left out. Sizes use decimal units, so 2,400,000 bytes read
    // 2.4 MB.
    const struct {
        PlanItem item;
        const char* line;
    } cases[] = {
        {item("Holidays", true, std::nullopt, std::nullopt, std::nullopt, utc(2024, 3, 4)),
         "1. Holidays, folder, modified 2024-03-04"},
        {item("plain.jpg"), "1. plain.jpg, JPEG image"},
        {item("IMG_0412.jpg", false, 2'400'000, utc(2024, 5, 1, 14, 5), utc(2024, 5, 2, 9), utc(2024, 5, 3, 23, 59),
              QStringLiteral("iPhone 15")),
         "1. IMG_0412.jpg, JPEG image, 2.4 MB, taken 2024-05-01 2:05\u202fPM, created 2024-05-02, modified 2024-05-03, "
         "camera iPhone 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = ModelPlanner::listing({c.item}, now, calendar);
        // Qt's short time may use a narrow or a plain space before the day period.
        EXPECT_EQ(QString(line).replace(u'\u202f', u' '), QString::fromUtf8(c.line).replace(u'\u202f', u' '));
    }
}

TEST_F(ModelPlanning, DatesAreWrittenInTheCalendarsZone)
{
    Calendar tokyo;
    tokyo.timeZone = QTimeZone("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so 20:00 on May 1 becomes 5:00 AM on May 2. The modified
    // date moves on as well, although its time isn't shown.
    const PlanItem late = item("a.jpg", false, std::nullopt, utc(2024, 5, 1, 20, 0), std::nullopt, utc(2024, 5, 1, 20, 0));
    const QString line = ModelPlanner::listing({late}, now, tokyo).replace(u'\u202f', u' ');
    EXPECT_EQ(line, "1. a.jpg, JPEG image, taken 2024-05-02 5:00 AM, modified 2024-05-02");
}

// What an operation's item number addresses among three items; none when it is dropped.
TEST_F(ModelPlanning, AnOperationsItemNumberIsRoundedAndMustNameAListedItem)
{
    const std::vector<PlanItem> items = numbered(3);
    // The number is rounded first and checked against 1 to 3 afterwards: 2.5 becomes 3 and passes,
    // 3.5 becomes 4 and is dropped, 0.4 becomes 0 and is dropped. Text counts when the whole of it
    // is a number, so a leading space spoils it. 1e300 fits no integer type and must be dropped,
    // not converted to something that happens to name an item.
    const struct {
        const char* item;
        std::optional<int> addressed;
    } cases[] = {
        {"2", 2},     {"\"2\"", 2},  {"1.6", 2},      {"2.5", 3},      {"\"2.5\"", 3},   {"1.4", 1},
        {"0", {}},    {"4", {}},     {"-1", {}},      {"0.4", {}},     {"3.5", {}},      {"\"two\"", {}},
        {"\" 2\"", {}}, {"null", {}}, {"[2]", {}},    {"1e300", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The value is spliced in as raw JSON, so the text cases bring their own quotes while null
        // and [2] keep their JSON types.
        const std::string text = std::string(R"({"action": "explicit", "summary": "Trash one", "operations": [{"item": )")
                               + c.item + R"(, "op": "trash"}]})";
        const ModelPlanner::Answer answer = decode(text.c_str(), items);
        if (!c.addressed) {
            // This was the answer's one operation. Once it is dropped nothing is left to do, and
            // an explicit plan without operations counts as Unsupported.
            EXPECT_TRUE(std::holds_alternative<ModelPlanner::Unsupported>(answer));
            continue;
        }
        const auto* plan = std::get_if<ModelPlanner::Explicit>(&answer);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->operations.size(), 1u);
        EXPECT_EQ(plan->operations[0], (ProposedOperation {ProposedOperation::Trash {items[*c.addressed - 1].url}}));
        EXPECT_EQ(plan->summary, "Trash one");
    }
}

TEST_F(ModelPlanning, ExplicitOperationsKeepTheModelsOrderAndDropWhatTheyLack)
{
    const std::vector<PlanItem> items = numbered(45);
    // Seven of the ten entries fall out, and none of them spoils the rest. Item 41 exists but lies
    // beyond the forty that a listing names. The new name "none" counts as no name, like a missing
    // one, and an empty folder as no folder. An unknown op, a missing op and an entry that isn't
    // an object go too.
    const ModelPlanner::Answer answer = decode(R"({"action": "explicit", "summary": "  null ", "operations": [
        {"item": 3, "op": "move", "folder": " Old "},
        {"item": 41, "op": "trash"},
        {"item": 1, "op": "rename", "newName": "none"},
        {"item": 1, "op": "rename"},
        {"item": 2, "op": "move", "folder": ""},
        {"item": 2, "op": "delete"},
        {"item": 2},
        "item 2",
        {"item": 40, "op": "rename", "newName": " B.jpg "},
        {"item": 3, "op": "trash"}
    ]})",
                                               items);
    const auto* plan = std::get_if<ModelPlanner::Explicit>(&answer);
    ASSERT_TRUE(plan);
    // Item 3 appears twice, because operations on the same item are neither merged nor refused at
    // this stage. Folder and new name have lost their outer spaces.
    const std::vector<ProposedOperation> expected {
        {ProposedOperation::Move {items[2].url, "Old"}},
        {ProposedOperation::Rename {items[39].url, "B.jpg"}},
        {ProposedOperation::Trash {items[2].url}},
    };
    EXPECT_EQ(plan->operations, expected);
    // Trimmed, the summary is the word null, which counts as no summary, so the default text takes
    // its place.
    EXPECT_EQ(plan->summary, "Custom plan");
}

// The defaults are what an answer decodes to when it names neither a match nor a date source.
PlanRecipe recipe(PlanRecipe::Action action, SearchFilter filter = {},
                  PlanRecipe::DateSource source = PlanRecipe::DateSource::best)
{
    return PlanRecipe {std::move(action), std::move(filter), source};
}

TEST_F(ModelPlanning, ARuleAnswerBecomesARecipeOrNothing)
{
    using Source = PlanRecipe::DateSource;
    SearchFilter images;
    images.kinds = {Kind::image};
    // Extensions lose their leading dot and outer spaces and are lowercased: ".JPG" becomes jpg.
    // The inner dot of tar.gz stays, while ".." and "null" leave nothing to compare and are
    // dropped.
    SearchFilter extensions;
    extensions.extensions = {"jpg", "png", "tar.gz"};
    SearchFilter older;
    // Day counts go back from now and keep its hour: June 30 minus 30 days is May 31, and minus 7
    // days is June 23, both at 12:00 UTC. A count given as text, "7", works like a number.
    older.modifiedBefore = utc(2024, 5, 31);
    SearchFilter newer;
    newer.modifiedAfter = utc(2024, 6, 23);
    newer.nameContains = {"Trip", "2024"};
    // Vocabulary words must match exactly, case included, but a miss has different results. An
    // unknown action or groupBy makes the whole answer Unsupported, an unknown dateSource falls
    // back to best, and an unknown kind is left out of the filter. Empty text, "none" and "N/A"
    // count as missing, which ends a rename without a template or a move without a folder; for a
    // group the folder is optional.
    const struct {
        const char* content;
        std::optional<PlanRecipe> recipe;   // none: unsupported
    } cases[] = {
        {R"({"action": "rename", "template": " {date} {time} ", "dateSource": "taken"})",
         recipe(PlanRecipe::Rename {"{date} {time}", {}}, {}, Source::taken)},
        {R"({"action": "rename", "template": "{date}", "dateSource": "Taken"})", recipe(PlanRecipe::Rename {"{date}", {}})},
        {R"({"action": "rename", "template": "{date}", "dateSource": "newest"})", recipe(PlanRecipe::Rename {"{date}", {}})},
        {R"({"action": "rename", "template": "{date}", "dateSource": 2})", recipe(PlanRecipe::Rename {"{date}", {}})},
        {R"({"action": "rename", "template": ""})", std::nullopt},
        {R"({"action": "rename", "template": "none"})", std::nullopt},
        {R"({"action": "rename"})", std::nullopt},
        {R"({"action": "move", "folder": "Archive", "dateSource": "modified"})",
         recipe(PlanRecipe::Move {"Archive"}, {}, Source::modified)},
        {R"({"action": "move", "folder": "N/A"})", std::nullopt},
        {R"({"action": "move"})", std::nullopt},
        {R"({"action": "group", "groupBy": "year"})", recipe(PlanRecipe::Group {PlanRecipe::GroupKey::year, std::nullopt})},
        {R"({"action": "group", "groupBy": "camera", "folder": "Sorted"})",
         recipe(PlanRecipe::Group {PlanRecipe::GroupKey::camera, QStringLiteral("Sorted")})},
        {R"({"action": "group", "groupBy": "week"})", std::nullopt},
        {R"({"action": "group", "groupBy": "Year"})", std::nullopt},
        {R"({"action": "group"})", std::nullopt},
        {R"({"action": "trash", "match": {"kinds": ["image", "photo", "Image"]}})", recipe(PlanRecipe::Trash {}, images)},
        {R"({"action": "trash", "match": {"extensions": [".JPG", " png ", "tar.gz", "..", "null"]}})",
         recipe(PlanRecipe::Trash {}, extensions)},
        {R"({"action": "trash", "match": {"olderThanDays": 30}})", recipe(PlanRecipe::Trash {}, older)},
        {R"({"action": "trash", "match": {"newerThanDays": "7", "nameContains": ["Trip", " ", "2024"]}})",
         recipe(PlanRecipe::Trash {}, newer)},
        {R"({"action": "trash", "match": "everything"})", recipe(PlanRecipe::Trash {})},
        {R"({"action": "delete"})", std::nullopt},
        {R"({"action": "unsupported", "summary": "Not about files"})", std::nullopt},
        {R"({"action": "Trash"})", std::nullopt},
        {R"({"action": ["trash"]})", std::nullopt},
        {R"({"summary": "no action"})", std::nullopt},
        {R"({"action": "explicit", "operations": []})", std::nullopt},
    };
    const std::vector<PlanItem> items = numbered(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const ModelPlanner::Answer answer = decode(c.content, items);
        if (!c.recipe) {
            EXPECT_TRUE(std::holds_alternative<ModelPlanner::Unsupported>(answer));
            continue;
        }
        const auto* decoded = std::get_if<PlanRecipe>(&answer);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, *c.recipe);
    }
}

TEST_F(ModelPlanning, DayCountsAreClampedToAThousandYears)
{
    // Both counts are cut to 365,000 days, and the sign decides the direction: a negative
    // newerThanDays lands after now. QDateTime counts milliseconds in 64 bits, which a distance of
    // 1e12 days would exceed.
    const auto answer = decode(R"({"action": "trash", "match": {"olderThanDays": 1e12, "newerThanDays": -1e12}})",
                               numbered(1));
    const auto* decoded = std::get_if<PlanRecipe>(&answer);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->filter.modifiedBefore && decoded->filter.modifiedAfter);
    EXPECT_EQ(*decoded->filter.modifiedBefore, now.addDays(-365'000));
    EXPECT_EQ(*decoded->filter.modifiedAfter, now.addDays(365'000));
}

TEST(ModelPlannerSchema, TheFilePlanSchemaNamesItsPartsAndCapsItsLists)
{
    const QJsonObject root = ModelPlanner::schema().json;
    EXPECT_EQ(root["title"], "FilePlan");
    // Without $defs the nested Match and Operation schemas stand in place, which is why the
    // lookups below reach them directly through properties and items.
    EXPECT_FALSE(root.contains("$defs"));
    // QJsonObject sorts its keys, so it can't hold the order of the properties itself; the array
    // does that.
    EXPECT_EQ(root["x-order"].toArray(), (QJsonArray {"action", "template", "dateSource", "groupBy", "folder", "match",
                                                       "operations", "summary"}));
    // template, groupBy, folder and match are optional, since which of them is needed depends on
    // the action.
    EXPECT_EQ(root["required"].toArray(), (QJsonArray {"action", "dateSource", "operations", "summary"}));
    const QJsonObject properties = root["properties"].toObject();
    EXPECT_EQ(properties["action"]["enum"].toArray(),
              (QJsonArray {"rename", "move", "group", "trash", "explicit", "unsupported"}));
    const QJsonObject match = properties["match"].toObject();
    const QJsonObject operation = properties["operations"]["items"].toObject();
    EXPECT_EQ(match["title"], "Match");
    EXPECT_EQ(operation["title"], "Operation");
    EXPECT_EQ(match["required"].toArray(), (QJsonArray {"kinds", "extensions", "nameContains"}));
    EXPECT_EQ(operation["required"].toArray(), (QJsonArray {"item", "op"}));
    EXPECT_EQ(match["properties"]["kinds"]["items"]["enum"].toArray().size(), 15);
    const struct {
        QJsonValue array;
        int max;
    } caps[] = {
        {match["properties"]["kinds"], 4},
        {match["properties"]["extensions"], 6},
        {match["properties"]["nameContains"], 3},
        {properties["operations"], 40},
    };
    for (const auto& cap : caps)
        EXPECT_EQ(cap.array["maxItems"].toInt(), cap.max);
    // This maximum and the cap on operations equal the number of items a listing names. The three
    // must change together, or the model could address items it was never shown.
    EXPECT_EQ(operation["properties"]["item"]["maximum"].toInt(), 40);
    // The schema allows a tenth of the decoder's own limit. The decoder clamps by itself and
    // doesn't count on the model keeping to the schema.
    EXPECT_EQ(match["properties"]["olderThanDays"]["maximum"].toInt(), 36'500);
}

class ModelPlanningExchange : public ModelPlanning {
protected:
    PlanGenerator::Request request()
    {
        return PlanGenerator::Request {QStringLiteral("put the old ones away"), numbered(2),
                                       URL::fileURL("/home/u/Holidays", true), now};
    }
};

TEST_F(ModelPlanningExchange, OneBoundedGuidedRequestCarriesTheListAndTheInstruction)
{
    auto model = ScriptedModel::make();
    // The answer has to be scripted before plan runs. Its empty operations and its summary leave
    // no trace in the expected recipe, because the action is a rule and not explicit.
    model->answerContent(QJsonObject {{"action", "move"}, {"folder", "Old"}, {"dateSource", "best"},
                                      {"operations", QJsonArray {}}, {"summary", "Move them"}});
    const ModelPlanner::Answer answer = test::runTask(ModelPlanner::plan(request(), model));
    EXPECT_EQ(answer, ModelPlanner::Answer {recipe(PlanRecipe::Move {"Old"})});

    const auto calls = model->calls();
    ASSERT_EQ(calls.size(), 1u);
    const LanguageModelRequest& asked = calls[0].request;
    EXPECT_EQ(calls[0].kind, ScriptedModel::Call::Kind::stream);
    // The date comes from the request's now and the folder name from its URL, not from the clock
    // or the disk.
    EXPECT_TRUE(asked.instructions.contains(QStringLiteral("Today is 2024-06-30. The user selected the numbered items "
                                                           "below in the folder “Holidays” and gave an instruction.")));
    EXPECT_EQ(asked.prompt,
              "Items:\n1. IMG_1.jpg, JPEG image\n2. IMG_2.jpg, JPEG image\n\nInstruction: put the old ones away");
    // The options are compared as a whole, so a change to the sampling or to the length limit has
    // to be repeated here.
    EXPECT_EQ(asked.options, GenerationOptions::greedy(1200));
    EXPECT_TRUE(asked.includeSchemaInPrompt);
    ASSERT_TRUE(asked.schema);
    EXPECT_EQ(*asked.schema, ModelPlanner::schema());
}

TEST_F(ModelPlanningExchange, TheModelsErrorAndTheExpiredLimitReachTheCaller)
{
    auto failing = ScriptedModel::make();
    failing->fail(GenerationError(GenerationError::Code::guardrailViolation));
    // EXPECT_THROW would check just the type; the catch block also gets at the code. ADD_FAILURE
    // covers the case where plan returns normally.
    try {
        test::runTask(ModelPlanner::plan(request(), failing));
        ADD_FAILURE() << "no error";
    } catch (const GenerationError& error) {
        EXPECT_EQ(error.code, GenerationError::Code::guardrailViolation);
    }

    // An answer scripted to come an hour late, under a limit of a few milliseconds.
    auto slow = ScriptedModel::make();
    slow->delay = 1h;
    slow->answerContent(QJsonObject {{"action", "trash"}});
    // The expiry arrives as an exception of its own and isn't turned into an Unsupported answer,
    // so a caller can tell a late model from one that declined. If the limit didn't work, this
    // line would wait for the scripted hour.
    EXPECT_THROW(test::runTask(ModelPlanner::plan(request(), slow, 0.01)), Deadline::Expired);
}

} // namespace
} // namespace vf
