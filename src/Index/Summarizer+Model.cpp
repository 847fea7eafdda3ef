/*
 * Has a language model write a title and bullets for a text, reporting progress through a yield
 * callback. modelSummary compares the text with the model's character budget: a short text goes on
 * whole, a longer one is cut into sections, of which up to six are condensed one after another
 * into notes. Either result is fitted to the token limit and sent as one structured request, whose
 * growing answer is yielded snapshot by snapshot. The finished value follows once the stream ends;
 * an error or a cancellation leaves as an exception before that.
 */
#include "Index/Summarizer.h"

#include "AI/AIModel.h"
#include "AI/GeneratedContent.h"
#include "AI/Graphemes.h"
#include "Platform/Plural.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("Summarizer", text, note);
}

constexpr int kReservedTokens = 900;
constexpr int kMinimumTokens = 1000;
constexpr int kMaximumParts = 6;
// Aims 5 percent below the proportional length: tokens are not spread evenly over a text, so an
// exact cut could still exceed the limit.
constexpr double kShortening = 0.95;
constexpr int kShorteningRounds = 3;

const QString partInstructions
    = QStringLiteral("You condense part of a longer document into notes for a later summary.");
const QString partPrompt
    = QStringLiteral("Condense this part into 3 short sentences keeping names, numbers, dates and decisions:\n\n");

GenerationOptions options(double temperature, int maximumTokens)
{
    GenerationOptions made;
    made.temperature = temperature;
    made.maximumResponseTokens = maximumTokens;
    return made;
}

// Counts grapheme clusters rather than UTF-16 units, so a cut does not separate a letter from its
// combining mark.
QString firstCharacters(const QString& text, int count)
{
    const QStringList clusters = Graphemes::split(text);
    if (clusters.size() <= count)
        return text;
    return clusters.mid(0, count).join(QString());
}

// Shares its reserve and floor with characterBudget, which allows three characters per token: a
// context of 4096 gives 3196 tokens here and 9588 characters there. The two must change together.
int tokenLimit(const LanguageModel& model)
{
    return std::max(AIModel::contextSize(model) - kReservedTokens, kMinimumTokens);
}

QString finalPrompt(const std::optional<QString>& titleHint, const QString& text)
{
    QString prompt = QStringLiteral("Document");
    if (titleHint)
        prompt += QStringLiteral(" \u201C") + *titleHint + QStringLiteral("\u201D");
    return prompt + QStringLiteral(":\n\n") + text;
}

// The working text a long document is condensed to, one part at a time.
QCoro::Task<QString> condensed(QStringList kept, std::optional<QString> titleHint, std::optional<QString> partsNote,
                               Summarizer::Yield yield, std::shared_ptr<LanguageModel> model, CancelToken token)
{
    QStringList answers;
    const int n = int(kept.size());
    for (int i = 0; i < n; ++i) {
        token.throwIfCancelled();
        // Progress only: the hint as title, no bullets and the unfinished flag. Parts are numbered
        // from 1 among those kept, not among all sections of the document.
        yield(DocumentSummary {titleHint.value_or(QString()), {}, DocumentSummary::Method::model, false, partsNote,
                               localized("Reading part %1 of %2\u2026").arg(i + 1).arg(n)});
        LanguageModelRequest request {partInstructions, partPrompt + kept[i], options(0.2, 180), std::nullopt, true};
        const QString answer = co_await model->respond(std::move(request), token);
        answers.push_back(QStringLiteral("Part %1: ").arg(i + 1) + answer);
    }
    co_return answers.join(QLatin1Char('\n'));
}

// Reads one snapshot of the answer as it stands, raw: placeholder words are text like any other.
void readSnapshot(const GeneratedContent& snapshot, QString& title, QStringList& bullets)
{
    // Title and bullets keep their last values when a snapshot lacks them, so a half-written
    // answer does not blank what is already shown. A bullets field that is present replaces the
    // whole list.
    if (!snapshot.isStructure())
        return;
    const QJsonObject object = snapshot.value().toObject();
    if (const auto found = object.find(QLatin1String("title")); found != object.end() && found->isString())
        title = found->toString();
    if (const auto found = object.find(QLatin1String("bullets")); found != object.end()) {
        bullets.clear();
        if (found->isArray()) {
            for (const QJsonValue& element : found->toArray()) {
                if (element.isString() && !element.toString().isEmpty())
                    bullets.push_back(element.toString());
            }
        }
    }
}

} // namespace

namespace Summarizer {

const QString instructions = QStringLiteral(
    "You summarise documents for the preview pane of a Linux file manager. Write a specific title and 3 to 5 short "
    "bullets with the most useful concrete facts. No preamble, no opinions. Write in the document's language.");

GenerationSchema schema()
{
    const DynamicGenerationSchema summary = Schema::object(
        QStringLiteral("Summary"), std::nullopt,
        {Schema::field(QStringLiteral("title"), QStringLiteral("A specific title for the document, at most 8 words"),
                       Schema::string()),
         Schema::field(QStringLiteral("bullets"),
                       QStringLiteral("The key points: concrete facts, names, amounts, dates and decisions; one short "
                                      "sentence each"),
                       Schema::array(Schema::string(), 3, 5))});
    return Schema::root(summary);
}

QCoro::Task<QString> fitted(QString text, std::shared_ptr<LanguageModel> model)
{
    // The character budget is a cheap first cut; the model's own count then corrects it. With a
    // limit of 3196, 9588 characters that count as 4000 tokens are cut to floor(3196 * 9588 / 4000
    // * 0.95) = 7277 characters, then counted again. After the third cut the text is returned
    // uncounted.
    QString current = firstCharacters(text, characterBudget(*model));
    const int limit = tokenLimit(*model);
    for (int round = 0; round < kShorteningRounds; ++round) {
        const std::optional<int> tokens = co_await model->tokenCount(current);
        // A model that cannot count takes the character budget's word for it.
        if (!tokens || *tokens <= limit)
            co_return current;
        const int characters = Graphemes::count(current);
        const auto keep = int(std::floor(double(limit) * double(characters) / double(*tokens) * kShortening));
        current = firstCharacters(current, keep);
    }
    co_return current;
}

QCoro::Task<void> modelSummary(QString text, std::optional<QString> titleHint, Yield yield,
                               std::shared_ptr<LanguageModel> model, CancelToken token)
{
    const int budget = characterBudget(*model);
    QString working;
    std::optional<QString> partsNote;
    if (Graphemes::count(text) <= budget) {
        working = std::move(text);
    } else {
        auto [kept, total] = sections(text, budget, kMaximumParts);
        // The note appears just when sections were left out, and from then on goes with each
        // yielded value, the finished one included.
        if (int(kept.size()) < total) {
            partsNote = plural(total, localized("Summarised from %1 of %2 part", "plural"),
                               localized("Summarised from %1 of %2 parts", "plural"))
                            .arg(QLocale().toString(qlonglong(kept.size())), QString::number(total));
        }
        working = co_await condensed(std::move(kept), titleHint, partsNote, yield, model, token);
    }
    // Condensed notes need fitting too: six answers of up to 180 tokens come to 1080, above the
    // 1000-token floor of the limit.
    working = co_await fitted(std::move(working), model);
    LanguageModelRequest request {instructions, finalPrompt(titleHint, working), options(0.3, 420), schema(), true};
    QString title = titleHint.value_or(QString());
    QStringList bullets;
    // Captures locals by reference, which holds because the coroutine awaits the stream to its end
    // and its frame outlives the callback.
    auto onSnapshot = [&title, &bullets, &yield, &partsNote](const GeneratedContent& snapshot) {
        readSnapshot(snapshot, title, bullets);
        yield(DocumentSummary {title, bullets, DocumentSummary::Method::model, false, partsNote, std::nullopt});
    };
    co_await model->streamResponse(std::move(request), std::move(onSnapshot), token);
    // Blank bullets are dropped and the rest trimmed only now; the snapshots before showed them
    // raw.
    QStringList finished;
    for (const QString& bullet : bullets) {
        if (const QString trimmed = bullet.trimmed(); !trimmed.isEmpty())
            finished.push_back(trimmed);
    }
    yield(DocumentSummary {title.trimmed(), finished, DocumentSummary::Method::model, true, partsNote, std::nullopt});
}

} // namespace Summarizer

} // namespace vf
