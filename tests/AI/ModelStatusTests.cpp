/*
 * Checks how the program decides whether a language model can be used and which words a person
 * reads when it cannot. The status comes from two inputs: the environment variable named by
 * AIModel::disabledVariable, and the model's own availability, locale support and context size.
 * Most tests therefore fix the variable with ScopedVariable first and then ask, either without an
 * argument for the program's own model or with a ScriptedModel whose answers the test chooses. The
 * remaining tests cover the wording of errors through AIErrorText and of counts through AIText.
 */
#include "AI/AIModel.h"
#include "AI/Deadline.h"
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

using test::ScopedVariable;
using test::ScriptedModel;
using Status = AIModel::Status;

TEST(ModelStatus, WithoutAModelEveryFeatureIsToldWhyInThisComputersWords)
{
    // Cleared first, because a "1" inherited from the shell that runs the tests would give the
    // status disabled, which outranks the missing model and has its own wording.
    ScopedVariable unset(AIModel::disabledVariable, std::nullopt);
    EXPECT_EQ(AIModel::status(), Status::deviceNotEligible);
    EXPECT_FALSE(AIModel::isAvailable());
    EXPECT_FALSE(AIModel::isSupported());
    EXPECT_FALSE(AIModel::canOpenSettings());
    EXPECT_EQ(AIModel::contextSize(), 0);
    EXPECT_EQ(AIModel::shortStatus(), QStringLiteral("The on-device model isn’t available on this computer"));
    EXPECT_EQ(AIModel::explanation(), QStringLiteral("This computer doesn’t have an on-device language model."));
}

TEST(ModelStatus, TheProgramsModelRefusesEveryRequestWithTheReason)
{
    auto model = LanguageModel::system();
    // The model object reports an unknown size as nullopt, while AIModel::contextSize turns the
    // same situation into 0.
    EXPECT_EQ(model->contextSize(), std::nullopt);
    EXPECT_EQ(test::runTask(model->tokenCount("some text")), std::nullopt);
    const QString reason = QStringLiteral("This computer doesn’t have an on-device language model.");
    try {
        // The failure arrives as an exception out of runTask, so a normal return has to be
        // reported by hand on the next line.
        test::runTask(model->respond(LanguageModelRequest{"Be brief.", "Hello", {}, std::nullopt, false}, {}));
        ADD_FAILURE() << "answered";
    } catch (const GenerationError& error) {
        EXPECT_EQ(AIErrorText::describe(error), reason);
    }
    try {
        // The streaming path must refuse before it delivers anything, so the snapshot callback
        // itself counts as a failure.
        test::runTask(model->streamResponse(LanguageModelRequest{"Be brief.", "Hello", {}, QueryInterpreter::schema(), true},
                                            [](const GeneratedContent&) { ADD_FAILURE() << "a snapshot"; }, {}));
        ADD_FAILURE() << "answered";
    } catch (const GenerationError& error) {
        EXPECT_EQ(AIErrorText::describe(error), reason);
    }
}

TEST(ModelStatus, OnlyTheExactValueOneSwitchesTheModelOff)
{
    // The value is compared as it stands, without trimming or reading it as a yes or no: " 1", "1
    // " and "true" all leave the model on.
    const struct {
        std::optional<std::string> value;
        Status expected;
    } cases[] = {
        {"1", Status::disabled},   {"0", Status::available},  {"", Status::available},
        {" 1", Status::available}, {"true", Status::available}, {"1 ", Status::available},
        {std::nullopt, Status::available},
    };
    auto model = ScriptedModel::make();
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so a value never carries over into the next case.
        ScopedVariable variable(AIModel::disabledVariable, c.value);
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(AIModel::status(*model), c.expected);
    }
    // Switching off hides the context size but not the support: the same model now gives 0 while
    // isSupported stays true, which keeps "turned off" apart from "cannot run here".
    ScopedVariable off(AIModel::disabledVariable, "1");
    EXPECT_EQ(AIModel::contextSize(*model), 0);
    EXPECT_TRUE(AIModel::isSupported(*model));
    EXPECT_EQ(AIModel::shortStatus(*model), QStringLiteral("The on-device model is turned off"));
    EXPECT_EQ(AIModel::explanation(*model), QStringLiteral("On-device model features are turned off."));
    // Without a model the switch still wins.
    EXPECT_EQ(AIModel::status(), Status::disabled);
}

TEST(ModelStatus, EachAvailabilityOfAModelMapsToOneStatus)
{
    ScopedVariable unset(AIModel::disabledVariable, std::nullopt);
    using A = LanguageModel::Availability;
    // An available model that reports no size counts as 4096, and a reported 8192 is passed on. In
    // the other rows 8192 is reported too but the result is 0, since a model that can't be used
    // has no room to offer. The locale turns an available model into unsupportedLanguage,
    // otherReason is folded into modelNotReady, and only notEnabled offers the settings.
    const struct {
        A availability;
        bool supportsLocale;
        std::optional<int> reportedContext;
        Status status;
        int contextSize;
        bool canOpenSettings;
    } cases[] = {
        {A::available, true, std::nullopt, Status::available, 4096, false},
        {A::available, true, 8192, Status::available, 8192, false},
        {A::available, false, 8192, Status::unsupportedLanguage, 0, false},
        {A::deviceNotEligible, true, 8192, Status::deviceNotEligible, 0, false},
        {A::notEnabled, true, 8192, Status::appleIntelligenceNotEnabled, 0, true},
        {A::notReady, true, 8192, Status::modelNotReady, 0, false},
        {A::otherReason, true, 8192, Status::modelNotReady, 0, false},
    };
    for (const auto& c : cases) {
        auto model = ScriptedModel::make();
        model->availabilityValue = c.availability;
        model->supportsLocaleValue = c.supportsLocale;
        model->contextSizeValue = c.reportedContext;
        SCOPED_TRACE(int(c.availability));
        EXPECT_EQ(AIModel::status(*model), c.status);
        EXPECT_EQ(AIModel::isAvailable(*model), c.status == Status::available);
        EXPECT_EQ(AIModel::contextSize(*model), c.contextSize);
        EXPECT_EQ(AIModel::canOpenSettings(*model), c.canOpenSettings);
        // An explanation exists exactly when the status is something other than available, so
        // callers can use its presence as the test.
        EXPECT_EQ(AIModel::explanation(*model).has_value(), c.status != Status::available);
    }
}

TEST(ModelStatus, ErrorsBecomeTheUsersMessage)
{
    using C = GenerationError::Code;
    // Holding the errors as exception_ptr lets unrelated exception types share one table. A
    // refusal and a guardrail violation read the same to the user, while C::other, PosixError and
    // std::runtime_error show the message they carry.
    const struct {
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(GenerationError(C::exceededContextWindowSize)),
         "The document is too long for the on-device model."},
        {std::make_exception_ptr(GenerationError(C::refusal)), "The on-device model declined this request."},
        {std::make_exception_ptr(GenerationError(C::guardrailViolation)), "The on-device model declined this request."},
        {std::make_exception_ptr(GenerationError(C::decodingFailure)), "The on-device model returned something unexpected."},
        {std::make_exception_ptr(GenerationError(C::concurrentRequests)), "The on-device model is busy. Try again in a moment."},
        {std::make_exception_ptr(GenerationError(C::unsupportedLanguageOrLocale)),
         "This language isn’t supported by the on-device model."},
        {std::make_exception_ptr(GenerationError(C::other, "The session broke.")), "The session broke."},
        {std::make_exception_ptr(Cancelled()), "Cancelled."},
        {std::make_exception_ptr(PosixError(ENOSPC)), PosixError(ENOSPC).message()},
        {std::make_exception_ptr(std::runtime_error("plain failure")), "plain failure"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIErrorText::describe(c.error), c.message);
}

TEST(ModelStatus, CountsTakeTheSingularOnlyForOne)
{
    // A default-constructed QLocale takes on the current default. It is kept because setDefault
    // acts on the whole process and would otherwise change number formats in later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(AIText::count(1234, "file", "files"), "1,234 files");
    EXPECT_EQ(AIText::count(1, "file", "files"), "1 file");
    EXPECT_EQ(AIText::count(0, "file", "files"), "0 files");
    // The singular depends on the value being exactly 1, not on its size without the sign.
    EXPECT_EQ(AIText::count(-1, "file", "files"), "-1 files");
    QLocale::setDefault(saved);
}

} // namespace
} // namespace vf
