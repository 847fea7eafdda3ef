// Document summaries written by a language model, driven by a scripted one: the streamed values
// while it writes, long documents condensed part by part, the text cut to fit, and the fall back
// to key sentences when the model fails, with cancellation when the consumer goes.
#include "Index/Summarizer.h"

#include "AI/AIModel.h"
#include "Platform/Cancel.h"

#include "DrainedSummaries.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScriptedModel.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

using test::drain;
using test::Drained;
using test::runTask;
using test::ScriptedModel;
using Call = ScriptedModel::Call;

// Every value modelSummary delivers, in order, and the error it ended with.
struct Delivered {
    // Filled in delivery order, and still readable after a failure, because the values recorded
    // before the error stay here.
    std::vector<DocumentSummary> values;
    // Null when the summary ran to its end. Otherwise it holds the exception that left the task,
    // so a test can rethrow it and check its type.
    std::exception_ptr error;
};

// Runs `modelSummary` directly rather than through `summarize`, so a failure or a cancellation
// arrives as an exception in `error` instead of as key sentences. `also` sees each value after it
// has been recorded, so a callback that cancels on the first value still leaves that value
// counted.
Delivered deliver(const QString& text, const std::optional<QString>& hint, std::shared_ptr<ScriptedModel> model,
                  CancelToken token = {}, std::function<void(const DocumentSummary&)> also = {})
{
    // Shared because the callback captures by copy: copies made of `yield` then append to the same
    // list that is read after the task has ended.
    auto out = std::make_shared<Delivered>();
    auto yield = [out, also](DocumentSummary value) {
        out->values.push_back(value);
        if (also)
            also(value);
    };
    try {
        runTask(Summarizer::modelSummary(text, hint, yield, model, token));
    } catch (...) {
        out->error = std::current_exception();
    }
    return *out;
}

QJsonValue json(const char* text)
{
    // Text that is not an object goes through `array()`, which gives an empty array for malformed
    // JSON. A typing slip in a scripted snapshot therefore becomes an answer without structure,
    // not a parse error.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// A line of exactly `length` characters that starts with its tag.
QString line(const QString& tag, int length)
{
    // The tag comes first so that the cut at the end cannot remove it, provided it is shorter than
    // `length`. With tag "S0" and 2999, the text grows from 3 characters by 5 at a time to 3003
    // and then loses its last 4.
    QString made = tag + u' ';
    while (made.size() < length)
        made += u"word "_s;
    return made.left(length);
}

// Sections of the scripted model's budget (a context of 1000 tokens gives 3000 characters): one
// line of 2999 characters each.
QString sectionsText(int count)
{
    // With its newline a line takes 3000 characters, and two joined lines take 5999. No two fit
    // one budget of 3000, so the number of lines is also the number of sections.
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(line(u"S%1"_s.arg(i), 2999));
    return lines.join(u'\n');
}

// Filters the model's log by kind and keeps the order of the calls, so index i in the result is
// the i-th request of that kind.
std::vector<Call> callsOf(const ScriptedModel& model, Call::Kind kind)
{
    std::vector<Call> kept;
    for (const Call& call : model.calls()) {
        if (call.kind == kind)
            kept.push_back(call);
    }
    return kept;
}

TEST(SummarizerModel, AShortTextIsWrittenInOneCallWithEverySnapshotDelivered)
{
    auto model = ScriptedModel::make();
    // The last snapshot mixes in a bullet of spaces, a number and a trailing space. The number is
    // dropped as soon as the snapshot is read, while the spaces survive in the streamed value and
    // go only when the summary is finished.
    model->answerSnapshots({json("{}"), json(R"({"title":"Bud"})"), json(R"({"title":"Budget 2024 ","bullets":["Spend rose"]})"),
                            json(R"({"title":"  Budget 2024\n","bullets":["Spend rose 4%","   ",7,"Travel fell "]})")});
    const Delivered out = deliver(u"The budget grew by four percent."_s, u" Q3 "_s, model);
    ASSERT_FALSE(out.error) << AIErrorText::describe(out.error).toStdString();

    using M = DocumentSummary::Method;
    // Four snapshots give five values. The empty object still delivers one, with the hint as
    // title, and the last row repeats the fourth snapshot trimmed, without its blank bullet and
    // marked complete.
    const std::vector<DocumentSummary> expected {
        {u" Q3 "_s, {}, M::model, false, std::nullopt, std::nullopt},
        {u"Bud"_s, {}, M::model, false, std::nullopt, std::nullopt},
        {u"Budget 2024 "_s, {u"Spend rose"_s}, M::model, false, std::nullopt, std::nullopt},
        {u"  Budget 2024\n"_s, {u"Spend rose 4%"_s, u"   "_s, u"Travel fell "_s}, M::model, false, std::nullopt, std::nullopt},
        {u"Budget 2024"_s, {u"Spend rose 4%"_s, u"Travel fell"_s}, M::model, true, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(out.values, expected);

    const std::vector<Call> streams = callsOf(*model, Call::Kind::stream);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(callsOf(*model, Call::Kind::respond).empty()) << "no part is condensed";
    const LanguageModelRequest& request = streams[0].request;
    EXPECT_EQ(request.instructions, Summarizer::instructions);
    // The hint goes into the prompt with its outer spaces, unlike a finished title, which is
    // trimmed.
    EXPECT_EQ(request.prompt, u"Document \u201C Q3 \u201D:\n\nThe budget grew by four percent."_s);
    EXPECT_EQ(request.options.temperature, 0.3);
    EXPECT_EQ(request.options.maximumResponseTokens, 420);
    EXPECT_EQ(request.options.sampling, GenerationOptions::Sampling::standard);
    ASSERT_TRUE(request.schema);
    EXPECT_EQ(*request.schema, Summarizer::schema());
    EXPECT_TRUE(request.includeSchemaInPrompt);
}

TEST(SummarizerModel, TheFinishedValueKeepsTheRulesForTitleAndBullets)
{
    // `hint` is optional because no hint and an empty hint give different prompts: "Document:" for
    // the first, and a pair of quotes with nothing between them for the second.
    struct Case {
        const char* name;
        std::optional<QString> hint;
        std::vector<const char*> snapshots;
        QString prompt;
        QString title;
        QStringList bullets;
    };
    const QString body = u"Minutes of the meeting."_s;
    // Title and bullets carry over from one snapshot to the next. A missing key leaves the earlier
    // value, and so does a title that is no string, but a `bullets` key that holds no list clears
    // what was there: ["a"] followed by "a" ends with no bullets.
    const std::vector<Case> cases {
        {"no title string keeps the hint, trimmed", u" Report "_s, {R"({"bullets":["a"]})"},
         u"Document \u201C Report \u201D:\n\n"_s + body, u"Report"_s, {u"a"_s}},
        {"no hint and no title", std::nullopt, {R"({"bullets":["a"]})"}, u"Document:\n\n"_s + body, QString(), {u"a"_s}},
        {"an empty hint is still quoted", u""_s, {R"({"title":"T"})"}, u"Document \u201C\u201D:\n\n"_s + body, u"T"_s, {}},
        {"an empty title replaces the hint", u"Report"_s, {R"({"title":"","bullets":["a"]})"},
         u"Document \u201CReport\u201D:\n\n"_s + body, QString(), {u"a"_s}},
        {"a title of another kind is ignored, bullets not a list give none", u"Report"_s,
         {R"({"bullets":["a"]})", R"({"title":5,"bullets":"a"})"}, u"Document \u201CReport\u201D:\n\n"_s + body,
         u"Report"_s, {}},
        {"a snapshot without bullets keeps them", u"Report"_s, {R"({"bullets":["a","b"]})", R"({"title":"T"})"},
         u"Document \u201CReport\u201D:\n\n"_s + body, u"T"_s, {u"a"_s, u"b"_s}},
        {"an answer that is no structure changes nothing", u"Report"_s, {R"(["x"])"},
         u"Document \u201CReport\u201D:\n\n"_s + body, u"Report"_s, {}},
        {"bullets of spaces only are dropped", u"Report"_s, {R"({"bullets":[" ","\n","c"]})"},
         u"Document \u201CReport\u201D:\n\n"_s + body, u"Report"_s, {u"c"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ScriptedModel::make();
        std::vector<QJsonValue> snapshots;
        for (const char* snapshot : c.snapshots)
            snapshots.push_back(json(snapshot));
        model->answerSnapshots(snapshots);
        const Delivered out = deliver(body, c.hint, model);
        ASSERT_FALSE(out.error) << AIErrorText::describe(out.error).toStdString();
        ASSERT_FALSE(out.values.empty());
        const DocumentSummary& last = out.values.back();
        EXPECT_TRUE(last.isComplete);
        EXPECT_EQ(last.title, c.title);
        EXPECT_EQ(last.bullets, c.bullets);
        // Two snapshots give three values. A snapshot that changes nothing, such as the array
        // ["x"], is counted too.
        EXPECT_EQ(out.values.size(), c.snapshots.size() + 1) << "one value per snapshot, then the finished one";
        const std::vector<Call> streams = callsOf(*model, Call::Kind::stream);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].request.prompt, c.prompt);
    }
}

TEST(SummarizerModel, ALongTextIsCondensedFromSixEvenlySpreadParts)
{
    auto model = ScriptedModel::make();
    model->contextSizeValue = 1000;
    // The script is used in the order of the requests: six notes for the parts, then the
    // structured answer queued below for the final summary. A changed number of parts would put
    // the answers out of step.
    for (int i = 1; i <= 6; ++i)
        model->answerText(u"notes %1"_s.arg(i));
    model->answerContent(json(R"({"title":"Plan","bullets":["x","y","z"]})"));
    const QString text = sectionsText(20);
    const Delivered out = deliver(text, u"Plan"_s, model);
    ASSERT_FALSE(out.error) << AIErrorText::describe(out.error).toStdString();

    const std::vector<Call> parts = callsOf(*model, Call::Kind::respond);
    // The picks run from the first section to the last in equal steps, rounded: i * 19 / 5 gives
    // 0, 3.8, 7.6, 11.4, 15.2 and 19, hence 0, 4, 8, 11, 15 and 19.
    const std::vector<int> picked {0, 4, 8, 11, 15, 19};
    ASSERT_EQ(parts.size(), picked.size());
    // Each section is exactly one line here, so a section's index can be used to look up the text
    // its prompt must contain, whole and uncut.
    const QStringList lines = text.split(u'\n');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].request.instructions,
                  u"You condense part of a longer document into notes for a later summary."_s);
        EXPECT_EQ(parts[i].request.prompt,
                  u"Condense this part into 3 short sentences keeping names, numbers, dates and decisions:\n\n"_s
                      + lines[picked[i]]);
        EXPECT_EQ(parts[i].request.options.temperature, 0.2);
        EXPECT_EQ(parts[i].request.options.maximumResponseTokens, 180);
        EXPECT_FALSE(parts[i].request.schema);
    }
    const std::vector<Call> streams = callsOf(*model, Call::Kind::stream);
    ASSERT_EQ(streams.size(), 1u);
    // Notes are numbered by their place among the picked parts, not by section: the notes of
    // section 19 are "Part 6".
    EXPECT_EQ(streams[0].request.prompt,
              u"Document \u201CPlan\u201D:\n\nPart 1: notes 1\nPart 2: notes 2\nPart 3: notes 3\nPart 4: notes 4\n"
              "Part 5: notes 5\nPart 6: notes 6"_s);

    // The note about the parts belongs to every value, including the progress values, whereas a
    // status is optional. Collecting just those that are set shows that the values of the written
    // answer add none to the six announcements.
    QStringList statuses;
    for (const DocumentSummary& value : out.values) {
        EXPECT_EQ(value.note, u"Summarised from 6 of 20 parts"_s);
        if (value.status)
            statuses.push_back(*value.status);
    }
    EXPECT_EQ(statuses, (QStringList {u"Reading part 1 of 6…"_s, u"Reading part 2 of 6…"_s, u"Reading part 3 of 6…"_s,
                                      u"Reading part 4 of 6…"_s, u"Reading part 5 of 6…"_s, u"Reading part 6 of 6…"_s}));
    ASSERT_FALSE(out.values.empty());
    EXPECT_TRUE(out.values.back().isComplete);
    EXPECT_EQ(out.values.back().bullets, (QStringList {u"x"_s, u"y"_s, u"z"_s}));

    // Three sections are all condensed, and nothing was left out to mention.
    auto few = ScriptedModel::make();
    // Three lines come to 8999 characters, still over the budget of 3000, so the text is condensed
    // although there are fewer sections than the six that may be picked.
    few->contextSizeValue = 1000;
    for (int i = 1; i <= 3; ++i)
        few->answerText(u"notes %1"_s.arg(i));
    few->answerContent(json(R"({"title":"Plan","bullets":["x","y","z"]})"));
    const Delivered whole = deliver(sectionsText(3), u"Plan"_s, few);
    ASSERT_FALSE(whole.error) << AIErrorText::describe(whole.error).toStdString();
    EXPECT_EQ(callsOf(*few, Call::Kind::respond).size(), 3u);
    for (const DocumentSummary& value : whole.values)
        EXPECT_EQ(value.note, std::nullopt);
}

TEST(SummarizerModel, TheTextIsCutToTheBudgetThenByTheMeasuredTokens)
{
    struct Case {
        const char* name;
        std::function<std::optional<int>(const QString&)> counter;
        int characters;
        // How many times the model is asked to count tokens. A model that cannot answer is still
        // asked once.
        std::size_t counts;
    };
    // A context of 1900 tokens: a budget of 3000 characters and a limit of 1000 tokens.
    const std::vector<Case> cases {
        {"a model that cannot count keeps the budget", {}, 3000, 1},
        {"one token a character: cut once with a 5 % margin", [](const QString& t) { return int(t.size()); }, 950, 2},
        {"never fits: three cuts, no fourth count", [](const QString&) { return 2000; }, 321, 3},
        {"fits at once", [](const QString& t) { return int(t.size()) / 4; }, 3000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ScriptedModel::make();
        model->contextSizeValue = 1900;
        model->counter = c.counter;
        // The input of 5000 characters is longer than the budget, so the cut to 3000 comes before
        // the first count, and the numbers in the table start from there.
        const QString cut = runTask(Summarizer::fitted(QString(5000, u'a'), model));
        EXPECT_EQ(cut.size(), c.characters);
        EXPECT_EQ(callsOf(*model, Call::Kind::tokenCount).size(), c.counts);
    }
    auto unavailable = ScriptedModel::make();
    unavailable->availabilityValue = LanguageModel::Availability::notReady;
    // A model that is not ready gets the same 3000 characters as a context of 1000 or 1900 tokens.
    // The scripted model's own context gives 9588, which is why tests that need small sections set
    // `contextSizeValue` first.
    EXPECT_EQ(Summarizer::characterBudget(*unavailable), 3000);
    EXPECT_EQ(Summarizer::characterBudget(*ScriptedModel::make()), 9588);
}

TEST(SummarizerModel, AFailingModelEndsWithTheKeySentencesSayingWhy)
{
    // One wording serves two error codes: `rateLimited` and `concurrentRequests` both have to end
    // in this sentence.
    const QString busy = u"The on-device model couldn’t summarise this. The on-device model is busy. Try again in a moment."_s;
    struct Case {
        const char* name;
        std::function<void(ScriptedModel&)> script;
        QString text;
        std::size_t parts;
    };
    const std::vector<Case> cases {
        {"condensing fails at part 3", [](ScriptedModel& model) {
             model.answerText(u"one"_s);
             model.answerText(u"two"_s);
             // The third request is the one that fails. It counts as a call, so `parts` is 3, and
             // parts 4 to 6 must not be requested after it.
             model.fail(GenerationError(GenerationError::Code::rateLimited));
         }, sectionsText(20), 3},
        {"the written answer fails", [](ScriptedModel& model) {
             model.fail(GenerationError(GenerationError::Code::concurrentRequests));
         }, u"The budget grew by four percent this quarter. Travel costs fell sharply in the spring."_s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ScriptedModel::make();
        model->contextSizeValue = 1000;
        c.script(*model);
        // Goes through `summarize`, which is where the fall back takes place. The model's error
        // then reaches the consumer as a note on a complete summary, and the stream itself ends
        // without an error.
        const Drained drained = runTask(drain(Summarizer::summarize(c.text, u"Report"_s, true, model)));
        EXPECT_TRUE(drained.error.isEmpty()) << drained.error.toStdString();
        ASSERT_FALSE(drained.values.empty());
        const DocumentSummary& last = drained.values.back();
        EXPECT_EQ(last.method, DocumentSummary::Method::keySentences);
        EXPECT_TRUE(last.isComplete);
        EXPECT_EQ(last.title, u"Report"_s);
        // The reason for the failure takes the place of the note about parts: the long text would
        // otherwise say it was summarised from 6 of 20.
        EXPECT_EQ(last.note, busy);
        EXPECT_EQ(callsOf(*model, Call::Kind::respond).size(), c.parts);
    }

    // A token count that fails is a model failure like any other.
    auto counting = ScriptedModel::make();
    // The return type has to be written out. The body only throws, so it would be deduced as void,
    // and the lambda could not be stored as a counter that returns an optional.
    counting->counter = [](const QString&) -> std::optional<int> {
        throw GenerationError(GenerationError::Code::assetsUnavailable);
    };
    const Drained drained = runTask(drain(Summarizer::summarize(u"Short text here."_s, std::nullopt, true, counting)));
    // The count comes before the answer is requested, so its failure leaves no streamed values
    // behind: the key sentences are the one value, and no stream call is logged.
    ASSERT_EQ(drained.values.size(), 1u);
    EXPECT_TRUE(drained.values[0].note && drained.values[0].note->startsWith(u"The on-device model couldn’t summarise this. "_s));
    EXPECT_TRUE(callsOf(*counting, Call::Kind::stream).empty());
}

TEST(SummarizerModel, KeySentencesAloneWhenTheModelIsNotWantedOrNotThere)
{
    const QString text = u"The budget grew by four percent this quarter. Travel costs fell sharply in the spring."_s;
    auto notWanted = ScriptedModel::make();
    auto notReady = ScriptedModel::make();
    notReady->availabilityValue = LanguageModel::Availability::notReady;
    // Each model is paired with the one condition that rules it out: a ready model that is not
    // preferred, and a preferred model that is not ready.
    for (auto [model, prefer] : {std::pair(notWanted, false), std::pair(notReady, true)}) {
        const Drained drained = runTask(drain(Summarizer::summarize(text, u"Report"_s, prefer, model)));
        EXPECT_TRUE(drained.error.isEmpty());
        ASSERT_EQ(drained.values.size(), 1u);
        // Equality with a limit of 4 fixes the whole value, so the number of sentences `summarize`
        // asks for cannot change unnoticed. There must also be no note that blames a model.
        EXPECT_EQ(drained.values[0], Summarizer::keySentences(text, u"Report"_s, 4));
        EXPECT_TRUE(model->calls().empty());
    }
}

TEST(SummarizerModel, CancellingStopsBeforeTheNextPartWithoutAFallback)
{
    auto model = ScriptedModel::make();
    model->contextSizeValue = 1000;
    for (int i = 1; i <= 6; ++i)
        model->answerText(u"notes %1"_s.arg(i));
    // Declared before the call because the callback holds it by reference and the token comes from
    // it.
    CancelSource cancel;
    // The consumer goes as soon as the first part is announced.
    const Delivered out = deliver(sectionsText(20), u"Plan"_s, model, cancel.token(),
                                  [&cancel](const DocumentSummary&) { cancel.cancel(); });
    ASSERT_TRUE(out.error);
    // The type matters: a cancellation has to stay `Cancelled`, so that it can be told from a
    // `GenerationError`, which leads to key sentences.
    EXPECT_THROW(std::rethrow_exception(out.error), Cancelled);
    EXPECT_EQ(out.values.size(), 1u);
    // One request or none is accepted, since the cancellation comes between the announcement of
    // part 1 and its answer. A second request would mean that the loop over the parts went on.
    EXPECT_LE(callsOf(*model, Call::Kind::respond).size(), 1u);
    EXPECT_TRUE(callsOf(*model, Call::Kind::stream).empty());
}

TEST(SummarizerModel, DroppingTheStreamCancelsTheModelRequest)
{
    auto model = ScriptedModel::make();
    model->contextSizeValue = 1000;
    // An answer that would take an hour: only a cancellation ends the wait.
    model->delay = std::chrono::hours(1);
    model->answerText(u"notes"_s);
    {
        // The inner scope destroys the stream while the first request is still waiting. The
        // announcement of part 1 is delivered before that part is answered, so `next()` returns in
        // spite of the delay of an hour.
        Summarizer::Stream stream = Summarizer::summarize(sectionsText(20), u"Plan"_s, true, model);
        const std::optional<DocumentSummary> first = runTask(stream.next());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, u"Reading part 1 of 6…"_s);
    }
    // The summary's work holds the model until it ends.
    EXPECT_TRUE(test::waitUntil([&] { return model.use_count() == 1; }));
    // Checked after the wait above, when the work has let go of the model and can add no more
    // calls.
    EXPECT_EQ(model->calls().size(), 1u) << "no part after the first was asked for";
}

TEST(SummarizerModel, AFileSummaryPrefersThePartsNoteOverTheTruncationNote)
{
    test::TempTree tree;
    // Three lines of 999 characters and two newlines make 2999, so a section holds three lines
    // here. The 80 lines come to 79999 characters, more than is read from a file.
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines.push_back(line(u"Line %1 of the budget report."_s.arg(i), 999));
    const std::string path = tree.file("long.txt", lines.join(u'\n').toStdString());

    auto model = ScriptedModel::make();
    model->contextSizeValue = 1000;
    for (int i = 1; i <= 6; ++i)
        model->answerText(u"notes %1"_s.arg(i));
    model->answerContent(json(R"({"title":"Budget","bullets":["x","y","z"]})"));
    const Drained written = runTask(drain(Summarizer::summarize(URL::fileURL(path), true, model)));
    EXPECT_TRUE(written.error.isEmpty()) << written.error.toStdString();
    ASSERT_FALSE(written.values.empty());
    const DocumentSummary& last = written.values.back();
    EXPECT_EQ(last.method, DocumentSummary::Method::model);
    EXPECT_TRUE(last.isComplete);
    ASSERT_TRUE(last.note);
    // The total depends on how much of the file was read, so just the fixed words around it are
    // compared.
    EXPECT_TRUE(last.note->startsWith(u"Summarised from 6 of "_s) && last.note->endsWith(u" parts"_s))
        << last.note->toStdString();

    // The model's script is used up by now, which does no harm because this run does not prefer
    // the model. The same file now gets the truncation note, which shows that the first run had
    // one to put aside.
    const Drained keys = runTask(drain(Summarizer::summarize(URL::fileURL(path), false, model)));
    ASSERT_EQ(keys.values.size(), 1u);
    EXPECT_EQ(keys.values[0].note, u"Summarised from the beginning of the document"_s);
}

} // namespace
} // namespace vf
