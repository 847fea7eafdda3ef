// PDFs and pictures are parsed by the confined text worker: a document that crashes or hangs its
// reader costs its own text and nothing else.
#include "AI/TextExtractor.h"

#include "AI/TextWorkerClient.h"
#include "Support/DatalessFile.h"

namespace vf::TextExtractor {

namespace {

// One below the largest 64-bit value, so a limit plus one still fits the type.
constexpr std::int64_t kLargestLimit = 9'223'372'036'854'775'806;

bool validByteLimit(std::int64_t limit) { return limit >= 0 && limit <= kLargestLimit; }

} // namespace

// Turns the options into a worker request and the worker's answer into an ExtractedText. The text
// is returned as the worker gave it; extractNow passes it through finish().
std::optional<ExtractedText> pdf(const URL& url, const Options& options, const CancelToken& token)
{
    if (token.isCancelled() || !validByteLimit(options.maxFileBytes) || DatalessFile::isDataless(url.path()))
        return std::nullopt;
    TextFormats::Request request;
    request.mode = TextFormats::Mode::pdf;
    request.ocr = options.ocr;
    // Negative limits become 0 before the cast; -1 would otherwise turn into 18446744073709551615,
    // in effect no limit. The byte limit needs no such step, as negative values were refused
    // above.
    request.maxCharacters = std::uint64_t(std::max<std::int64_t>(options.maxCharacters, 0));
    request.maxPDFPages = std::uint64_t(std::max<std::int64_t>(options.maxPDFPages, 0));
    request.maxOCRPages = std::uint64_t(std::max<std::int64_t>(options.maxOCRPages, 0));
    request.byteLimit = std::uint64_t(options.maxFileBytes);
    const std::optional<TextFormats::Answer> answer = DatalessFile::withoutMaterializing(
        [&] { return TextWorkerClient::read(url, request, TextWorkerClient::standardRoute(), token); });
    // Asked again because the token may have been cancelled while the worker ran; its answer is
    // then thrown away.
    if (!answer || !answer->hasText || token.isCancelled())
        return std::nullopt;
    ExtractedText result;
    result.text = QString::fromUtf8(answer->text);
    if (answer->title)
        result.title = QString::fromUtf8(*answer->title);
    result.source = answer->recognised ? ExtractedText::Source::ocr : ExtractedText::Source::pdf;
    result.pageStarts = answer->pageStarts;
    result.pageCount = answer->pageCount;
    result.truncated = answer->truncated;
    return result;
}

// Gives bare text, which extractNow wraps as an OCR result. Recognition is switched on here
// regardless of any option, so callers have to check options.ocr themselves, as extractNow does.
std::optional<QString> ocrImage(const URL& url, std::int64_t maxBytes, const CancelToken& token)
{
    if (token.isCancelled() || !validByteLimit(maxBytes) || DatalessFile::isDataless(url.path()))
        return std::nullopt;
    TextFormats::Request request;
    request.mode = TextFormats::Mode::image;
    request.ocr = true;
    request.byteLimit = std::uint64_t(maxBytes);
    const std::optional<TextFormats::Answer> answer = DatalessFile::withoutMaterializing(
        [&] { return TextWorkerClient::read(url, request, TextWorkerClient::standardRoute(), token); });
    if (!answer || !answer->hasText || token.isCancelled())
        return std::nullopt;
    return QString::fromUtf8(answer->text);
}

} // namespace vf::TextExtractor
