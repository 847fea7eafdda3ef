/*
 * Turns the state of a language model, and the errors its requests end with, into a status value
 * and translated sentences. Each question about a model goes through status(), and the overloads
 * that take a model hand its result to the ones that take a Status. Errors follow a separate path:
 * describe() sorts an exception by type, and a generation error then gets its text from its code.
 * Both paths look up their translations in the same context.
 */
#include "AI/AIModel.h"

#include "Platform/Error.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdlib>

namespace vf {

namespace {
// A free function has no class to supply a translation context, so it is named here. Strings filed
// under another context would not be found and would show untranslated.
QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("AIModel", text, comment);
}
} // namespace

namespace AIModel {

Status status(const LanguageModel& model)
{
    // Read before the model is asked, so the switch wins over whatever the model would report.
    // Values such as "0" or "true" leave the features on.
    const char* disabled = std::getenv(disabledVariable);
    if (disabled && std::string_view(disabled) == "1")
        return Status::disabled;
    switch (model.availability()) {
    case LanguageModel::Availability::available:
        // The language is checked only once the model is otherwise usable: a model that is
        // switched off reports that first, even when the locale is unsupported too.
        return model.supportsLocale(QLocale()) ? Status::available : Status::unsupportedLanguage;
    case LanguageModel::Availability::deviceNotEligible:
        return Status::deviceNotEligible;
    case LanguageModel::Availability::notEnabled:
        return Status::appleIntelligenceNotEnabled;
    case LanguageModel::Availability::notReady:
    case LanguageModel::Availability::otherReason:
        // Both reasons leave the switch and end as modelNotReady, as would a value outside the
        // enum.
        break;
    }
    return Status::modelNotReady;
}

bool isAvailable(const LanguageModel& model)
{
    return status(model) == Status::available;
}

bool isSupported(const LanguageModel& model)
{
    // Only an ineligible device counts as unsupported. A model that is disabled, switched off, not
    // ready or lacking the language still returns true.
    return status(model) != Status::deviceNotEligible;
}

bool canOpenSettings(const LanguageModel& model)
{
    return status(model) == Status::appleIntelligenceNotEnabled;
}

int contextSize(const LanguageModel& model)
{
    if (status(model) != Status::available)
        return 0;
    return model.contextSize().value_or(4096);
}

QString onDeviceLabel()
{
    return QStringLiteral("On-device model");
}

QString shortStatus(Status status)
{
    switch (status) {
    case Status::available:
        return tr("On-device model · On this computer",
                  "Caption: summaries and plans are made by the on-device model on this computer");
    case Status::deviceNotEligible:
        return tr("The on-device model isn’t available on this computer");
    case Status::appleIntelligenceNotEnabled:
        return tr("The on-device model is off");
    case Status::modelNotReady:
        return tr("The on-device model is getting ready");
    case Status::unsupportedLanguage:
        return tr("The on-device model doesn’t support this language yet");
    case Status::disabled:
        return tr("The on-device model is turned off");
    }
    // Every named status has returned above; this covers a value outside the enum.
    return {};
}

std::optional<QString> explanation(Status status)
{
    switch (status) {
    case Status::available:
        // Nothing needs explaining when the model can be used, so callers must handle the missing
        // text.
        return std::nullopt;
    case Status::deviceNotEligible:
        return tr("This computer doesn’t have an on-device language model.");
    case Status::appleIntelligenceNotEnabled:
        return tr("Turn on the on-device model in the system settings to use this.");
    case Status::modelNotReady:
        return tr("The on-device model is still getting ready. Try again in a little while.");
    case Status::unsupportedLanguage:
        return tr("The on-device model doesn’t support your computer’s language yet.");
    case Status::disabled:
        return tr("On-device model features are turned off.");
    }
    return std::nullopt;
}

QString shortStatus(const LanguageModel& model)
{
    return shortStatus(status(model));
}

std::optional<QString> explanation(const LanguageModel& model)
{
    return explanation(status(model));
}

} // namespace AIModel

namespace AIErrorText {

namespace {
QString generationText(const GenerationError& error)
{
    using Code = GenerationError::Code;
    switch (error.code) {
    case Code::exceededContextWindowSize:
        return tr("The document is too long for the on-device model.");
    case Code::assetsUnavailable:
        return tr("The on-device model isn’t ready yet. Try again in a little while.");
    case Code::guardrailViolation:
    case Code::refusal:
        return tr("The on-device model declined this request.");
    case Code::unsupportedGuide:
    case Code::decodingFailure:
        return tr("The on-device model returned something unexpected.");
    case Code::unsupportedLanguageOrLocale:
        return tr("This language isn’t supported by the on-device model.");
    case Code::rateLimited:
    case Code::concurrentRequests:
        return tr("The on-device model is busy. Try again in a moment.");
    case Code::other:
        break;
    }
    // Only the code without a text of its own gets here and shows the message the error carries.
    return error.message();
}
} // namespace

QString describe(const std::exception& error)
{
    // Tested first so that a generation error gets the text for its code, even if it would match
    // the Error test below as well.
    if (const auto* generation = dynamic_cast<const GenerationError*>(&error))
        return generationText(*generation);
    if (dynamic_cast<const Cancelled*>(&error))
        return tr("Cancelled.");
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

QString describe(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so no error gives an empty text.
    if (!error)
        return {};
    try {
        // Rethrowing is the way to reach the exception inside the pointer; the handler then passes
        // it by reference, which keeps its real type for the casts in the other overload.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return tr("The operation couldn’t be completed.");
    }
}

} // namespace AIErrorText

namespace AIText {

QString count(std::int64_t n, const QString& singular, const QString& plural)
{
    // Only exactly 1 takes the singular, so 0 and -1 both take the plural.
    return QLocale().toString(qlonglong(n)) + QLatin1Char(' ') + (n == 1 ? singular : plural);
}

} // namespace AIText

} // namespace vf
