#pragma once

#include "AI/LanguageModel.h"
#include "AI/Schema.h"
#include "Index/LatestValueStream.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vf {

// One state of a document summary.
struct DocumentSummary {
    enum class Method { model, keySentences };

    QString title;
    QStringList bullets;
    Method method = Method::keySentences;
    bool isComplete = false;
    std::optional<QString> note;
    std::optional<QString> status;

    static QString rawValue(Method method);
    friend bool operator==(const DocumentSummary&, const DocumentSummary&) = default;
};

// The document gave no text to summarise.
class SummaryError final : public Error {
public:
    enum class Code { noText };
    Code code = Code::noText;
    QString message() const override;
};

// Summaries of single documents: written by the language model when one is available and
// wanted (long documents condensed part by part first), else, or when the model fails, the
// document's title and its key sentences.
namespace Summarizer {

using Stream = LatestValueStream<DocumentSummary>;
using Yield = std::function<void(DocumentSummary)>;

// What the model is told for the final summary.
extern const QString instructions;

// Whether text can be read from the file without text recognition.
bool canSummarize(const URL& url);
// Streams of summary values; only the newest value waits for the consumer, and dropping the
// stream cancels the work. The file's stream ends with SummaryError when it gives no text; a
// model failure ends with the key-sentence summary that says why.
Stream summarize(const URL& url, bool preferModel = true, std::shared_ptr<LanguageModel> model = LanguageModel::system());
Stream summarize(const QString& text, const std::optional<QString>& titleHint, bool preferModel = true,
                 std::shared_ptr<LanguageModel> model = LanguageModel::system());

// The model's summary: each value through `yield`, the finished one last. Throws the model's
// errors, and Cancelled when the token is cancelled.
QCoro::Task<void> modelSummary(QString text, std::optional<QString> titleHint, Yield yield,
                               std::shared_ptr<LanguageModel> model, CancelToken token = {});
// The "Summary" schema of the final answer: a title and 3 to 5 bullets.
GenerationSchema schema();
// The text cut to what fits the model's context, measured by its token count where it can count.
QCoro::Task<QString> fitted(QString text, std::shared_ptr<LanguageModel> model);

// Characters of document text a model summary would take.
int characterBudget(const LanguageModel& model = *LanguageModel::system());
// The text in sections of at most `size` characters, at most `limit` of them spread evenly, and
// how many there were.
std::pair<QStringList, int> sections(const QString& text, int size, int limit);
// The first line when it looks like a heading.
std::optional<QString> heading(const QString& text);

// The sentences of a document's running text: lines wrapped inside a paragraph joined, headings,
// link definitions, code blocks, tables and rules left out.
QStringList proseSentences(const QString& text);
// The title and the `count` most representative sentences, in document order.
DocumentSummary keySentences(const QString& text, const std::optional<QString>& titleHint, int count = 4);
// At most `length` characters, cut at a space and ended with "…".
QString shorten(const QString& text, int length);

} // namespace Summarizer

} // namespace vf
