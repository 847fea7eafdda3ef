/*
 * Exercises time limits on coroutines, the reading of loosely typed JSON values, and the building
 * of JSON schemas. The deadline cases pass small coroutines to Deadline::run and drive the
 * resulting task to its end with test::runTask; a Trace shared between test and coroutine tells
 * what the operation saw, even when the task ends in an exception. The content cases turn a JSON
 * literal into a GeneratedContent through one helper and compare what its readers return. The
 * schema cases build descriptions from Schema's functions, pass them through Schema::root and look
 * at the JSON or the error that comes out.
 */
#include "AI/Deadline.h"
#include "AI/GeneratedContent.h"
#include "AI/GenerationOptions.h"
#include "AI/Schema.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "TestSupport/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using namespace std::chrono_literals;

// What a timed operation saw.
struct Trace {
    // Set as soon as the wait is over and before a cancelled token throws, so it is true for
    // cancelled runs as well.
    bool ended = false;
    bool sawCancel = false;
};

// Ends with `value` after the delay; a cancelled token ends it early with vf::Cancelled unless
// it ignores cancellation.
QCoro::Task<int> sleeper(std::chrono::milliseconds delay, int value, bool honoursCancel, CancelToken token,
                         std::shared_ptr<Trace> trace)
{
    // Shared by the timer and the cancel callback, either of which may still hold it after the
    // coroutine has finished.
    auto shot = std::make_shared<OneShot<bool>>();
    ResumeContext::current().postAfter(delay, [shot] { shot->answer(true); });
    // Declared outside the if so that the registration lasts through the wait below and not just
    // to the end of the branch.
    CancelToken::Registration registration;
    if (honoursCancel)
        registration = token.onCancel([shot] { shot->answer(false); });
    // The answer itself is not read: timer and cancellation both merely resume the coroutine, and
    // the token then decides the outcome. With a 5 s delay and a limit of 20 ms, a cooperative
    // sleeper resumes soon after the 20 ms.
    co_await OneShot<bool>::wait(shot);
    trace->ended = true;
    trace->sawCancel = token.isCancelled();
    // Also reached by a sleeper that ignored cancellation: it waits its full delay, then still
    // ends with Cancelled instead of its value.
    token.throwIfCancelled();
    co_return value;
}

QCoro::Task<int> failing(CancelToken)
{
    // The co_return below is never reached, but it makes the function a coroutine, so the error
    // travels through the task instead of leaving the call itself.
    throw PosixError(EIO);
    co_return 0;
}

QCoro::Task<int> immediate(int value, CancelToken)
{
    co_return value;
}

TEST(Deadline, AnOperationThatEndsFirstGivesItsValueAndNothingExpiresLater)
{
    // Ends at once: a timer of its own could come due after the limit's on a loaded machine.
    const int value = test::runTask(Deadline::run(0.05, [](CancelToken token) { return immediate(42, std::move(token)); }));
    EXPECT_EQ(value, 42);
    // The first limit passes while a second request runs on the same thread: the old timer
    // neither ends it nor cancels it.
    auto second = std::make_shared<Trace>();
    // The first limit was 50 ms and this operation takes 200 ms, so the old limit comes due in the
    // middle of it. The new limit of 5 s is far enough away not to interfere.
    EXPECT_EQ(test::runTask(Deadline::run(5, [second](CancelToken token) {
                  return sleeper(200ms, 7, true, std::move(token), second);
              })),
              7);
    EXPECT_FALSE(second->sawCancel);
}

// The limit passes after 20 ms but the operation runs for 300 ms. The caller must get Expired only
// when the operation has ended, and must get Expired rather than the Cancelled that the sleeper
// throws at its end.
TEST(Deadline, AnOperationIgnoringCancellationKeepsTheCallerWaitingThenExpires)
{
    auto trace = std::make_shared<Trace>();
    bool expired = false;
    try {
        test::runTask(Deadline::run(0.02, [trace](CancelToken token) {
            return sleeper(300ms, 1, false, std::move(token), trace);
        }));
    } catch (const Deadline::Expired&) {
        expired = true;
        // Only after the operation itself had ended, told to stop.
        EXPECT_TRUE(trace->ended);
        EXPECT_TRUE(trace->sawCancel);
    }
    EXPECT_TRUE(expired);
}

TEST(Deadline, TheFirstChildToEndDecides)
{
    // A zero or negative limit does not fail by itself: an operation that has its value at once
    // still gives it, as with limit -3 and value 6. One that has to wait, if only for 1 ms,
    // expires.
    const struct {
        const char* name;
        double limit;
        std::function<QCoro::Task<int>(CancelToken, std::shared_ptr<Trace>)> operation;
        std::optional<int> value;   // none: Expired
    } cases[] = {
        {"a cooperative slow operation", 0.02,
         [](CancelToken t, std::shared_ptr<Trace> tr) { return sleeper(5s, 1, true, std::move(t), tr); }, std::nullopt},
        {"zero limit, operation waits", 0,
         [](CancelToken t, std::shared_ptr<Trace> tr) { return sleeper(1ms, 1, true, std::move(t), tr); }, std::nullopt},
        {"negative limit, operation waits", -1,
         [](CancelToken t, std::shared_ptr<Trace> tr) { return sleeper(1ms, 1, true, std::move(t), tr); }, std::nullopt},
        {"zero limit, operation already done", 0, [](CancelToken t, std::shared_ptr<Trace>) { return immediate(5, std::move(t)); }, 5},
        {"negative limit, operation already done", -3, [](CancelToken t, std::shared_ptr<Trace>) { return immediate(6, std::move(t)); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trace = std::make_shared<Trace>();
        auto operation = c.operation;
        // The lambda holds its own copies of the operation and the trace, so the task does not
        // refer back to the table row.
        auto task = Deadline::run(c.limit, [operation, trace](CancelToken t) { return operation(std::move(t), trace); });
        if (c.value) {
            EXPECT_EQ(test::runTask(std::move(task)), *c.value);
        } else {
            EXPECT_THROW(test::runTask(std::move(task)), Deadline::Expired);
        }
    }
}

// A failure inside the operation must keep its type and code, here EIO, and not turn into Expired
// or Cancelled.
TEST(Deadline, TheOperationsOwnErrorPassesThroughUnchanged)
{
    try {
        test::runTask(Deadline::run(5, [](CancelToken t) { return failing(std::move(t)); }));
        ADD_FAILURE() << "no error";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EIO);
    }
}

TEST(Deadline, CancellingTheCallerEndsTheRaceWithCancellation)
{
    CancelSource caller;
    auto trace = std::make_shared<Trace>();
    // The operation and the limit both stand at 5 s, so the cancel after 10 ms is what ends the
    // race. The caller's token must reach the operation too, which the trace confirms.
    ResumeContext::current().postAfter(10ms, [&caller] { caller.cancel(); });
    EXPECT_THROW(test::runTask(Deadline::run(
                     5, [trace](CancelToken t) { return sleeper(5s, 1, true, std::move(t), trace); }, caller.token())),
                 Cancelled);
    EXPECT_TRUE(trace->ended);
    EXPECT_TRUE(trace->sawCancel);
}

GeneratedContent content(const char* json)
{
    // The brackets make a bare value such as 3 or null into a document, since a JSON document in
    // Qt has an array or object at its top. The first element is then the value under test.
    return GeneratedContent(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

// Placeholders are recognised whatever their case and surrounding space, but only as the whole
// string: "nones" is kept. Numbers, null and arrays are not strings and give none.
TEST(GeneratedContent, MeaningfulStringsDropPlaceholdersAndKeepLetterCase)
{
    const struct {
        const char* json;
        std::optional<QString> expected;
    } cases[] = {
        {R"(" None ")", std::nullopt},   {R"("NULL")", std::nullopt},     {R"("N/A")", std::nullopt},
        {R"("-")", std::nullopt},        {R"("nil")", std::nullopt},      {R"("  \n ")", std::nullopt},
        {R"(" Projects ")", "Projects"}, {R"("\nTax 2024\t")", "Tax 2024"}, {R"("nones")", "nones"},
        {"3", std::nullopt},             {"null", std::nullopt},          {R"(["a"])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(content(c.json).meaningfulString(), c.expected);
    }
    // The plain reader neither trims nor drops placeholders; only meaningfulString does.
    EXPECT_EQ(content(R"(" None ")").string(), " None ");
    EXPECT_EQ(content("3").string(), std::nullopt);
}

// Numbers written as strings count if the whole string is a number: "1e3" gives 1000 while " 7" is
// refused for its space. 9.3e18 lies beyond the largest 64-bit integer, about 9.22e18, and gives
// none instead of wrapping.
TEST(GeneratedContent, IntegersRoundHalvesAwayFromZeroAndRefuseWhatIsNotWhollyANumber)
{
    const struct {
        const char* json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"2.5", 3},           {"-2.5", -3},           {"2.4999", 2},          {R"("7")", 7},
        {R"(" 7")", std::nullopt}, {R"("7 ")", std::nullopt}, {R"("none")", std::nullopt}, {R"("1e3")", 1000},
        {R"("seven")", std::nullopt}, {"9.3e18", std::nullopt}, {"-9.3e18", std::nullopt}, {R"("inf")", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(content(c.json).integer(), c.expected);
    }
    EXPECT_EQ(content(R"("2.25")").number(), 2.25);
    EXPECT_EQ(content(R"(" 2.25")").number(), std::nullopt);
}

TEST(GeneratedContent, ArraysAndStructuresAreReadWithoutErrors)
{
    // Elements go through the same filter as single strings: the empty one, the placeholder and
    // the number are left out, and " b " is trimmed.
    EXPECT_EQ(content(R"(["a", "", "NULL", 3, " b "])").strings(), (QStringList{"a", "b"}));
    EXPECT_TRUE(content(R"("text")").array().empty());
    EXPECT_TRUE(content(R"("text")").strings().isEmpty());
    // Subscripts of anything but a structure, and missing names, give none.
    EXPECT_EQ(content(R"(["a"])")["a"], std::nullopt);
    EXPECT_EQ(content(R"("a")")["a"], std::nullopt);
    EXPECT_EQ(content(R"({"a": 1})")["b"], std::nullopt);
    EXPECT_EQ(content(R"({"a": {"b": " x "}})")["a"]->operator[]("b")->meaningfulString(), "x");
}

TEST(GenerationOptions, GreedyHasNoTemperatureAndTheGivenLimit)
{
    const GenerationOptions options = GenerationOptions::greedy(220);
    EXPECT_EQ(options.sampling, GenerationOptions::Sampling::greedy);
    EXPECT_EQ(options.temperature, std::nullopt);
    EXPECT_EQ(options.maximumResponseTokens, 220);
}

TEST(Schema, ObjectsKeepTheirFieldsInOrderWithGuidesAndRequiredNames)
{
    const DynamicGenerationSchema kind = Schema::choice("Kind", {"pdf", "image"});
    // The last argument of a field, when true, keeps its name out of the required list. Year and
    // kind therefore appear in x-order but not in required.
    const DynamicGenerationSchema summary = Schema::object(
        "Summary", "What a document says",
        {Schema::field("title", "A short title", Schema::string()),
         Schema::field("bullets", std::nullopt, Schema::array(Schema::string(), 1, 4)),
         Schema::field("year", std::nullopt, Schema::integer(std::pair<std::int64_t, std::int64_t>{1900, 2100}), true),
         Schema::field("kind", std::nullopt, kind, true)});
    const QJsonObject json = Schema::root(summary).json;
    EXPECT_EQ(json["title"], "Summary");
    EXPECT_EQ(json["description"], "What a document says");
    // A JSON object in Qt does not keep insertion order, so the order of the fields is carried by
    // an array of its own.
    EXPECT_EQ(json["x-order"].toArray(), (QJsonArray{"title", "bullets", "year", "kind"}));
    EXPECT_EQ(json["required"].toArray(), (QJsonArray{"title", "bullets"}));
    const QJsonObject properties = json["properties"].toObject();
    EXPECT_EQ(properties["title"].toObject()["description"], "A short title");
    EXPECT_EQ(properties["bullets"].toObject()["minItems"], 1);
    EXPECT_EQ(properties["bullets"].toObject()["maxItems"], 4);
    EXPECT_EQ(properties["year"].toObject()["minimum"], 1900);
    EXPECT_EQ(properties["year"].toObject()["maximum"], 2100);
    EXPECT_EQ(properties["kind"].toObject()["enum"].toArray(), (QJsonArray{"pdf", "image"}));
    // Without bounds the keys are absent altogether, so no default limit slips into the schema.
    EXPECT_FALSE(Schema::integer().json.contains("minimum"));
    EXPECT_FALSE(Schema::array(Schema::string()).json.contains("maxItems"));
    // Further schemas are kept by name.
    EXPECT_EQ(Schema::root(summary, {kind}).json["$defs"].toObject()["Kind"].toObject()["enum"].toArray().size(), 2);
}

TEST(Schema, TheRootRefusesWhatNoAnswerCouldFollow)
{
    // Puts a schema inside an otherwise valid object, so that root has to look into the properties
    // to find the fault and not just at the top level.
    const auto one = [](DynamicGenerationSchema s) { return Schema::object("Answer", std::nullopt, {Schema::field("x", std::nullopt, s)}); };
    const struct {
        const char* name;
        DynamicGenerationSchema root;
        std::vector<DynamicGenerationSchema> further;
    } cases[] = {
        {"empty choice", one(Schema::choice("Empty", {})), {}},
        {"empty range", one(Schema::integer(std::pair<std::int64_t, std::int64_t>{5, 1})), {}},
        {"array bounds crossed", one(Schema::array(Schema::string(), 3, 2)), {}},
        {"repeated property", Schema::object("Twice", std::nullopt,
                                             {Schema::field("x", std::nullopt, Schema::string()),
                                              Schema::field("x", std::nullopt, Schema::string())}),
         {}},
        {"unnamed object", Schema::object("", std::nullopt, {}), {}},
        {"two further schemas of one name", one(Schema::string()), {Schema::choice("K", {"a"}), Schema::choice("K", {"b"})}},
    };
    // Building the faulty schemas in the table does not throw; the checks happen in Schema::root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Schema::root(c.root, c.further), SchemaError);
    }
}

} // namespace
} // namespace vf
