/*
 * Generates plans for two dated photos and checks whether the built-in rules or the language model
 * decided them. The fixture writes the photos, reads them into items and builds each request from
 * those items at a fixed moment. A test scripts its model first, because generate() and failure()
 * run the task to its end, then reads the plan or the error beside the calls the model recorded.
 * Those calls tell a dropped answer from a model that was not asked.
 */
#include "Plans/PlanGenerator.h"

#include "ExifPicture.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/ScriptedModel.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::ScriptedModel;

// The three differ in how much the rules can read: everything, a part, nothing. The tests rely on
// these grades, so a new wording must keep its grade.
const QString kFully = "Rename these photos by date taken";
const QString kPartly = "Sort these by date and rename them";
const QString kNothing = "Please archive these";

const QString kNotCovered = "VellFiles’s built-in rules don’t cover this request. Try describing it like “rename these "
                            "photos by date taken” or “move PDFs into a folder named Invoices”.";

// Two photos tagged with their capture time, in a real folder the validator can read.
class PlanGeneration : public ::testing::Test {
protected:
    // Photos are written before they are read, and in this order: items[0] is IMG_1.jpg and
    // items[1] is IMG_2.jpg, which a model's answer counts as items 1 and 2. The default locale
    // belongs to the whole process, so it is pinned here and put back in TearDown.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        writePhoto("IMG_1.jpg", "2024:07:31 14:05:09");
        writePhoto("IMG_2.jpg", "2024:08:01 09:30:00");
        for (const char* name : {"IMG_1.jpg", "IMG_2.jpg"}) {
            auto item = PlanItem::read(URL::fileURL(tree.path(name)));
            ASSERT_TRUE(item) << name;
            items.push_back(*item);
        }
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    void writePhoto(const char* name, const QByteArray& taken)
    {
        QFile file(QString::fromStdString(tree.file(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The +00:00 offset makes the capture time an exact instant: 14:05:09 in the tag is
        // 14:05:09 UTC whatever zone the tests run in.
        const QByteArray bytes = test::ExifPicture::jpeg(QByteArray("Camera"), taken, "+00:00");
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    PlanGenerator::Request request(const QString& instruction) const
    {
        // A fixed moment goes into the request, not the clock, so the result cannot depend on the
        // day of the run.
        return PlanGenerator::Request {instruction, items, test::realFolder(tree.root()),
                                       QDateTime(QDate(2024, 9, 30), QTime(12, 0), QTimeZone::utc())};
    }

    Plan generate(const QString& instruction, std::shared_ptr<LanguageModel> model, bool allowModel = true)
    {
        return test::runTask(PlanGenerator::generate(request(instruction), allowModel, std::move(model)));
    }

    // The error a generation ends with; fails the test when it makes a plan.
    std::optional<PlanError> failure(PlanGenerator::Request asked, std::shared_ptr<LanguageModel> model)
    {
        try {
            test::runTask(PlanGenerator::generate(std::move(asked), true, std::move(model)));
            // ADD_FAILURE records the failure without leaving, so control goes on to the nullopt
            // below. Callers must check the optional before they use it.
            ADD_FAILURE() << "a plan was made";
        } catch (const PlanError& error) {
            return error;
        }
        return std::nullopt;
    }

    static std::shared_ptr<ScriptedModel> availableModel() { return ScriptedModel::make(); }

    test::ScopedVariable enabled {AIModel::disabledVariable, std::nullopt};
    test::TempTree tree;
    std::vector<PlanItem> items;

private:
    // Default-constructed before SetUp changes anything, so it holds the default locale in force
    // until then.
    QLocale m_locale;
};

QString newName(const PlanStep& step)
{
    return step.destination ? step.destination->displayName() : QString();
}

TEST_F(PlanGeneration, RulesThatReadEverythingDecideWithoutAskingTheModel)
{
    auto model = availableModel();
    const Plan plan = generate(kFully, model);
    EXPECT_TRUE(model->calls().empty());
    EXPECT_EQ(plan.source, Plan::Source::rules);
    EXPECT_EQ(plan.instruction, kFully);
    ASSERT_EQ(plan.steps.size(), 2u);
    // In a zone two hours ahead of UTC this gives 2024-07-31 16.05.09.jpg.
    const QDateTime taken(QDate(2024, 7, 31), QTime(14, 5, 9), QTimeZone::utc());
    // Names read the clock of the zone the program runs in.
    EXPECT_EQ(newName(plan.steps[0]), taken.toLocalTime().toString("yyyy-MM-dd HH.mm.ss") + ".jpg");
    EXPECT_TRUE(plan.steps[0].isEnabled);
    EXPECT_FALSE(plan.steps[0].problem);
}

TEST_F(PlanGeneration, WithoutItemsNothingIsAskedWhateverTheInstruction)
{
    // A readable, an unreadable and an empty instruction must all end in the same error, so
    // missing items have to outrank whatever the instruction says.
    for (const QString& instruction : {kFully, kNothing, QString()}) {
        SCOPED_TRACE(instruction.toStdString());
        auto model = availableModel();
        PlanGenerator::Request asked = request(instruction);
        asked.items.clear();
        const auto error = failure(asked, model);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, PlanError::Code::nothingSelected);
        EXPECT_EQ(error->message(), "Select the files you want to change first.");
        EXPECT_TRUE(error->suggestions.isEmpty());
        EXPECT_TRUE(model->calls().empty());
    }
}

TEST_F(PlanGeneration, AnUnreadRequestGivesTheMessageOfTheModelsStatusAndExamples)
{
    const QStringList examples = PlanGenerator::suggestions(items);
    // Pins the examples to a real value, so that the comparisons below cannot pass with two empty
    // lists.
    ASSERT_EQ(examples, QStringList {"Rename these photos by date taken"});

    // This system has no model.
    const auto withoutModel = failure(request(kNothing), LanguageModel::system());
    ASSERT_TRUE(withoutModel);
    EXPECT_EQ(withoutModel->code, PlanError::Code::notUnderstood);
    EXPECT_EQ(withoutModel->message(), kNotCovered);
    EXPECT_EQ(withoutModel->suggestions, examples);

    // A model that is there but fails leaves the rules with nothing either.
    auto failing = availableModel();
    // The model counts as available here, so it is asked once and its refusal ends the attempt.
    // The wording then differs from kNotCovered, and errorDescription() is handed the model it has
    // to describe.
    failing->fail(GenerationError(GenerationError::Code::refusal));
    const auto afterFailure = failure(request(kNothing), failing);
    ASSERT_TRUE(afterFailure);
    EXPECT_EQ(failing->calls().size(), 1u);
    EXPECT_EQ(afterFailure->errorDescription(*failing),
              "VellFiles couldn’t turn this request into file operations. Try rephrasing it.");
    EXPECT_EQ(afterFailure->suggestions, examples);
}

class PartlyReadRequest : public PlanGeneration {
protected:
    // The plan of the rules' partial recipe alone.
    Plan rulesPlan() { return generate(kPartly, availableModel(), false); }
};

TEST_F(PartlyReadRequest, AModelsOperationsReplaceTheRulesAndItsSummaryIsTheInterpretation)
{
    auto model = availableModel();
    // Item numbers in the answer start at 1, so item 2 is items[1], IMG_2.jpg. One operation for
    // two photos must give one step: the photo left out gets none.
    model->answerContent(QJsonObject {
        {"action", "explicit"},
        {"dateSource", "best"},
        {"operations", QJsonArray {QJsonObject {{"item", 2}, {"op", "rename"}, {"newName", "Second.jpg"}}}},
        {"summary", "Rename the second photo"},
    });
    const Plan plan = generate(kPartly, model);
    ASSERT_EQ(model->calls().size(), 1u);
    EXPECT_TRUE(model->calls()[0].request.prompt.endsWith("Instruction: " + kPartly));
    EXPECT_EQ(plan.source, Plan::Source::model);
    EXPECT_EQ(plan.interpretation, "Rename the second photo");
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].kind, PlanStep::Kind::rename);
    EXPECT_EQ(plan.steps[0].source, items[1].url);
    EXPECT_EQ(newName(plan.steps[0]), "Second.jpg");
}

TEST_F(PartlyReadRequest, AModelsRecipeReplacesTheRules)
{
    auto model = availableModel();
    // With no operations listed, the action applies to each item, so two photos give two trash
    // steps.
    model->answerContent(QJsonObject {{"action", "trash"}, {"dateSource", "best"}, {"operations", QJsonArray {}},
                                      {"summary", "Trash them"}});
    const Plan plan = generate(kPartly, model);
    EXPECT_EQ(plan.source, Plan::Source::model);
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].kind, PlanStep::Kind::trash);
    EXPECT_EQ(plan.steps[1].kind, PlanStep::Kind::trash);
}

TEST_F(PartlyReadRequest, EveryWayTheModelGivesNothingLeavesTheRulesPlan)
{
    const Plan expected = rulesPlan();
    ASSERT_EQ(expected.source, Plan::Source::rules);
    // An empty baseline would let a fallback that loses the steps pass.
    ASSERT_FALSE(expected.steps.empty());
    // The asked field is the number of calls expected: 1 where the model is asked and its answer
    // dropped, 0 where it must not be asked.
    const struct {
        const char* name;
        std::function<void(ScriptedModel&)> script;
        bool allowModel;
        std::size_t asked;
    } cases[] = {
        {"the model throws", [](ScriptedModel& m) { m.fail(GenerationError(GenerationError::Code::guardrailViolation)); },
         true, 1},
        {"the model answers unsupported",
         [](ScriptedModel& m) { m.answerContent(QJsonObject {{"action", "unsupported"}, {"summary", "No"}}); }, true, 1},
        {"every operation names no listed item",
         [](ScriptedModel& m) {
             // Item 3 is past the end of the two items listed, so the single operation is dropped
             // and nothing usable remains.
             m.answerContent(QJsonObject {{"action", "explicit"},
                                          {"operations", QJsonArray {QJsonObject {{"item", 3}, {"op", "trash"}}}}});
         },
         true, 1},
        {"the caller does not allow the model", [](ScriptedModel&) {}, false, 0},
        {"the model is switched off", [](ScriptedModel& m) { m.availabilityValue = LanguageModel::Availability::notEnabled; },
         true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = availableModel();
        c.script(*model);
        const Plan plan = generate(kPartly, model, c.allowModel);
        EXPECT_EQ(model->calls().size(), c.asked);
        EXPECT_EQ(plan.source, Plan::Source::rules);
        EXPECT_EQ(plan.interpretation, expected.interpretation);
        EXPECT_EQ(plan.steps, expected.steps);
    }
}

} // namespace
} // namespace vf
