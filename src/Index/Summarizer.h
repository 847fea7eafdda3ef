#pragma once

#include "Index/LatestValueStream.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>
#include <QStringList>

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

// Summaries of single documents. Without an on-device model (none on this system) a summary is
// the document's title and its key sentences.
namespace Summarizer {

using Stream = LatestValueStream<DocumentSummary>;

// Whether text can be read from the file without text recognition.
bool canSummarize(const URL& url);
// Streams of summary values; only the newest value waits for the consumer. The file's stream ends
// with SummaryError when it gives no text.
Stream summarize(const URL& url, bool preferModel = true);
Stream summarize(const QString& text, const std::optional<QString>& titleHint, bool preferModel = true);

// Characters of document text a model summary would take.
int characterBudget();
// The text in sections of at most `size` characters, at most `limit` of them spread evenly, and
// how many there were.
std::pair<QStringList, int> sections(const QString& text, int size, int limit);
// The first line when it looks like a heading.
std::optional<QString> heading(const QString& text);

// The title and the `count` most representative sentences, in document order.
DocumentSummary keySentences(const QString& text, const std::optional<QString>& titleHint, int count = 4);
// At most `length` characters, cut at a space and ended with "…".
QString shorten(const QString& text, int length);

} // namespace Summarizer

} // namespace vf
