#pragma once

#include "AI/LanguageModel.h"
#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"

#include <QJsonValue>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vf::test {

// A language model that answers from a script and records every request, so tests can drive
// the paths that need a model on a computer that has none. Answers come in order; a request
// with no scripted answer fails with a generation error.
class ScriptedModel final : public LanguageModel {
public:
    struct Call {
        enum class Kind { respond, stream, tokenCount };
        Kind kind;
        LanguageModelRequest request;   // empty for token counts
        QString text;                   // the counted text
    };
    // One scripted answer: a text, guided snapshots (the last is the answer), or an error.
    struct Answer {
        QString text;
        std::vector<QJsonValue> snapshots;
        std::exception_ptr error;
    };

    Availability availabilityValue = Availability::available;
    bool supportsLocaleValue = true;
    std::optional<int> contextSizeValue;
    // Token count of a text; none makes the model one that cannot count.
    std::function<std::optional<int>(const QString&)> counter;
    // Each answer arrives after this long; with ignoresCancel it arrives even when cancelled.
    std::chrono::milliseconds delay{0};
    bool ignoresCancel = false;

    static std::shared_ptr<ScriptedModel> make() { return std::make_shared<ScriptedModel>(); }

    void answerText(QString text) { push(Answer{std::move(text), {}, {}}); }
    void answerSnapshots(std::vector<QJsonValue> snapshots) { push(Answer{{}, std::move(snapshots), {}}); }
    void answerContent(QJsonValue content) { answerSnapshots({std::move(content)}); }
    template<class E>
    void fail(E error) { push(Answer{{}, {}, std::make_exception_ptr(std::move(error))}); }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    Availability availability() const override { return availabilityValue; }
    bool supportsLocale(const QLocale&) const override { return supportsLocaleValue; }
    std::optional<int> contextSize() const override { return contextSizeValue; }

    QCoro::Task<std::optional<int>> tokenCount(QString text) override
    {
        record(Call{Call::Kind::tokenCount, {}, text});
        co_return counter ? counter(text) : std::nullopt;
    }

    QCoro::Task<QString> respond(LanguageModelRequest request, CancelToken cancel) override
    {
        record(Call{Call::Kind::respond, request, {}});
        const Answer answer = next();
        QCoro::Task<void> waiting = waitFor(delay, ignoresCancel ? CancelToken() : cancel);
        co_await std::move(waiting);
        if (answer.error)
            std::rethrow_exception(answer.error);
        cancel.throwIfCancelled();
        co_return answer.text;
    }

    QCoro::Task<GeneratedContent> streamResponse(LanguageModelRequest request,
                                                 std::function<void(const GeneratedContent&)> onSnapshot,
                                                 CancelToken cancel) override
    {
        record(Call{Call::Kind::stream, request, {}});
        const Answer answer = next();
        QCoro::Task<void> waiting = waitFor(delay, ignoresCancel ? CancelToken() : cancel);
        co_await std::move(waiting);
        if (answer.error)
            std::rethrow_exception(answer.error);
        GeneratedContent last;
        for (const QJsonValue& snapshot : answer.snapshots) {
            if (!ignoresCancel)
                cancel.throwIfCancelled();
            last = GeneratedContent(snapshot);
            if (onSnapshot)
                onSnapshot(last);
        }
        co_return last;
    }

private:
    void push(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    void record(Call call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    Answer next()
    {
        std::lock_guard lock(m_mutex);
        if (m_answers.empty())
            return Answer{{}, {}, std::make_exception_ptr(GenerationError(GenerationError::Code::other, "no scripted answer"))};
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer;
    }
    // Resumes after the delay, or at once when the token is cancelled.
    static QCoro::Task<void> waitFor(std::chrono::milliseconds delay, CancelToken cancel)
    {
        if (delay.count() <= 0)
            co_return;
        auto shot = std::make_shared<OneShot<bool>>();
        ResumeContext::current().postAfter(delay, [shot] { shot->answer(true); });
        auto registration = cancel.onCancel([shot] { shot->answer(false); });
        auto waiting = OneShot<bool>::wait(shot);
        co_await waiting;
    }

    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::vector<Call> m_calls;
};

} // namespace vf::test
