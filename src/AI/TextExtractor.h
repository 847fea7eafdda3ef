#pragma once

#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// The bounded, whitespace-normalised text of one document.
struct ExtractedText {
    enum class Source { plain, markdown, code, rich, html, pdf, ocr };

    // "plain", "markdown", … : the names above.
    static QString rawValue(Source source);
    // The kind whose name is exactly `raw`; none for any other text.
    static std::optional<Source> sourceNamed(const QString& raw);

    QString text;
    // Trimmed, 1 to 199 characters.
    std::optional<QString> title;
    Source source = Source::plain;
    // PDFs only: where each page that gave text begins, in UTF-16 units of `text`.
    std::vector<std::int64_t> pageStarts;
    // PDFs only: the pages of the whole document, read or not.
    std::optional<std::int64_t> pageCount;
    // Cut by the character limit, by a reader's own limit, or pages left unread.
    bool truncated = false;

    // The 1-based position in `pageStarts` of the last page starting at or before the offset
    // (page 1 for an offset before the first); none without page starts.
    std::optional<std::int64_t> page(std::int64_t atUTF16Offset) const;

    friend bool operator==(const ExtractedText&, const ExtractedText&) = default;
};

// Text out of local documents: plain text, Markdown, code, rich and word-processor documents,
// HTML, PDF and, when asked, pictures and scanned pages through text recognition. Every failure
// is "no text"; nothing is thrown to callers. PDFs and pictures are read by a confined worker.
namespace TextExtractor {

struct Options {
    // Most user-perceived characters kept; plain and HTML files are read up to twice as many bytes.
    std::int64_t maxCharacters = 120'000;
    std::int64_t maxPDFPages = 30;
    // Pictures and fully scanned PDFs are read by text recognition.
    bool ocr = false;
    std::int64_t maxOCRPages = 3;
    // Larger files and package folders give no text.
    std::int64_t maxFileBytes = 83'886'080;

    friend bool operator==(const Options&, const Options&) = default;
};

std::size_t qHash(const Options& options, std::size_t seed = 0) noexcept;

// Whether the file is of a kind that can be read, from its name and the given content type (or
// the one its extension gives) alone; the file is not touched. Any thread.
bool canExtract(const URL& url, const std::optional<ContentType>& contentType = std::nullopt,
                const Options& options = Options());

// Whether extraction would hand the file to the confined text worker (a PDF, or a picture when
// `ocr` is on), from its name alone.
bool readsWithWorker(const URL& url, const Options& options = Options());

// The text of the file, none when it has none or cannot be read. Reads on an own thread;
// a cancelled token gives none.
QCoro::Task<std::optional<ExtractedText>> extract(URL url, Options options = Options(), CancelToken token = {});
// The same, blocking the calling thread (never the GUI thread).
std::optional<ExtractedText> extractNow(const URL& url, const Options& options = Options(),
                                        const CancelToken& token = {});

// The steps of extract(), each usable alone.

// At most `limit` bytes of a regular file decoded: UTF-16 after a byte-order mark, else UTF-8,
// else UTF-8 with few replacements, else Windows-1252; none for binary content.
std::optional<QString> readPlain(const URL& url, std::int64_t limit);

// Rich-text and word-processor documents by their extension: rtf, rtfd, doc, docx, odt, wordml.
enum class RichType { rtf, rtfd, doc, officeOpenXML, openDocumentText, wordML };
std::optional<RichType> richType(const QString& lowerCaseExtension);
std::optional<ExtractedText> rich(const URL& url, RichType type, std::int64_t maxBytes = 52'428'800,
                                  std::int64_t maxCharacters = 120'000, const CancelToken& token = {});

// The text of the first "# " heading among the first 12 non-empty lines.
std::optional<QString> markdownTitle(const QString& text);
// Runs of spaces become one space, line breaks one or two line feeds, ends trimmed.
QString normalizeWhitespace(const QString& text);

// The visible text and title of an HTML page (source `html`).
ExtractedText html(const QString& source);
// Character references decoded; unknown or malformed ones stay as typed.
QByteArray decodeEntities(const QByteArray& bytes);
QString decodeEntities(const QString& text);

// The text layer of a PDF, or its recognised text when every page read is scanned and `ocr` is on.
std::optional<ExtractedText> pdf(const URL& url, const Options& options, const CancelToken& token = {});
// The recognised text of a picture file.
std::optional<QString> ocrImage(const URL& url, std::int64_t maxBytes = 83'886'080, const CancelToken& token = {});

} // namespace TextExtractor

} // namespace vf
