#pragma once

#include "AI/GeneratedContent.h"
#include "AI/GenerationOptions.h"
#include "AI/Schema.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <qcoro/qcorotask.h>

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vf {

// An error a model request ends with.
class GenerationError final : public Error {
public:
    enum class Code {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        refusal,
        unsupportedGuide,
        decodingFailure,
        unsupportedLanguageOrLocale,
        rateLimited,
        concurrentRequests,
        other,
    };
    explicit GenerationError(Code code, QString description = {}) : code(code), description(std::move(description)) {}
    Code code;
    // The model's own words for the failure.
    QString description;
    QString message() const override;
};

// One request: a fresh session with these instructions, asked once.
struct LanguageModelRequest {
    QString instructions;
    QString prompt;
    GenerationOptions options;
    // Guided generation: the answer follows this schema.
    std::optional<GenerationSchema> schema;
    bool includeSchemaInPrompt = true;
};

// A language model the program may ask. Callers take it as a parameter whose default is
// system(); tests hand in a scripted one.
class LanguageModel {
public:
    enum class Availability { available, deviceNotEligible, notEnabled, notReady, otherReason };

    virtual ~LanguageModel() = default;

    virtual Availability availability() const = 0;
    virtual bool supportsLocale(const QLocale& locale) const = 0;
    // Tokens of its context; none when the model does not say.
    virtual std::optional<int> contextSize() const = 0;
    // None where the model cannot count; throws when counting fails.
    virtual QCoro::Task<std::optional<int>> tokenCount(QString text) = 0;
    // A plain text answer.
    virtual QCoro::Task<QString> respond(LanguageModelRequest request, CancelToken cancel) = 0;
    // A guided answer: each snapshot as it grows, on the caller's thread; the last one returned.
    virtual QCoro::Task<GeneratedContent> streamResponse(LanguageModelRequest request,
                                                         std::function<void(const GeneratedContent&)> onSnapshot,
                                                         CancelToken cancel) = 0;

    // The program's model: none on this system.
    static std::shared_ptr<LanguageModel> system();
};

// The model of a computer without one: never available; every request fails.
class NoModel final : public LanguageModel {
public:
    Availability availability() const override { return Availability::deviceNotEligible; }
    bool supportsLocale(const QLocale&) const override { return false; }
    std::optional<int> contextSize() const override { return std::nullopt; }
    QCoro::Task<std::optional<int>> tokenCount(QString text) override;
    QCoro::Task<QString> respond(LanguageModelRequest request, CancelToken cancel) override;
    QCoro::Task<GeneratedContent> streamResponse(LanguageModelRequest request,
                                                 std::function<void(const GeneratedContent&)> onSnapshot,
                                                 CancelToken cancel) override;
};

} // namespace vf
