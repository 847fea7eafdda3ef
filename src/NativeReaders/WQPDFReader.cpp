/*
 * Loads a PDF, extracts its text within character and page limits, and draws single pages as
 * bounded pictures. openData wraps the bytes in a buffer and hands it with the loaded document to
 * openDocument, which checks the document and builds the reader. The reader owns both from then
 * on, because the document goes on reading from its device. Text extraction and drawing share one
 * stored failure: once it is set, the document is gone, so both test it before touching the
 * document.
 */
#include "NativeReaders/WQPDFReader.h"

#include "NativeReaders/NativeRead.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vf {

namespace {

constexpr double kLongestSide = 2200;

// True for an empty string too, so a page without any text counts as blank.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

WQPDFReader::WQPDFReader(std::unique_ptr<QPdfDocument> document, std::unique_ptr<QIODevice> device,
                         std::int64_t pageCount)
    : m_device(std::move(device))
    , m_document(std::move(document))
    , m_pageCount(pageCount)
{
}

// Defined here because the header only declares QPdfDocument, and its owning pointer needs the
// full type to delete it.
WQPDFReader::~WQPDFReader() = default;

std::expected<std::unique_ptr<WQPDFReader>, NativeReadError> WQPDFReader::openData(const QByteArray& data)
{
    return NativeRead::guarded("PDF opening", [&]() -> std::expected<std::unique_ptr<WQPDFReader>, NativeReadError> {
        // Declared before the document, so that on an early return the document is destroyed first
        // and never outlives its device.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(data);
        if (!buffer->open(QIODevice::ReadOnly))
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        auto document = std::make_unique<QPdfDocument>();
        // A buffer holds all its bytes, so the document loads before load() returns.
        document->load(buffer.get());
        if (document->status() != QPdfDocument::Status::Ready)
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        return openDocument(std::move(document), std::move(buffer));
    });
}

std::expected<std::unique_ptr<WQPDFReader>, NativeReadError>
WQPDFReader::openDocument(std::unique_ptr<QPdfDocument> document, std::unique_ptr<QIODevice> device)
{
    return NativeRead::guarded("PDF metadata", [&]() -> std::expected<std::unique_ptr<WQPDFReader>, NativeReadError> {
        // A document that needs a password never loads: the reader does not unlock documents.
        if (!document || document->status() != QPdfDocument::Status::Ready
            || document->error() != QPdfDocument::Error::None || document->pageCount() < 0)
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        const int pages = document->pageCount();
        // Page count and title are fetched before the next statement moves the document away.
        const QVariant title = document->metaData(QPdfDocument::MetaDataField::Title);
        std::unique_ptr<WQPDFReader> reader(new WQPDFReader(std::move(document), std::move(device), pages));
        // An empty title is left unset, so title() tells "none" in one way only.
        if (title.typeId() == QMetaType::QString && !title.toString().isEmpty())
            reader->m_title = title.toString();
        return reader;
    });
}

// The first failure wins. The document is released before the device it reads from, while the page
// count and title remain available.
NativeReadError WQPDFReader::stopWithError(NativeReadError error)
{
    if (!m_failure) {
        m_failure = std::move(error);
        m_document.reset();
        m_device.reset();
    }
    return *m_failure;
}

std::expected<WQExtractedDocument, NativeReadError>
WQPDFReader::readWithMaxCharacters(quint64 maxCharacters, quint64 maxPages, const std::function<bool()>& cancelled)
{
    if (m_failure)
        return std::unexpected(*m_failure);
    try {
        // A cancellation is stored like any other failure, so a cancelled reader cannot be used
        // again.
        const auto cancel = [&] { return stopWithError(NativeReadError::file(NativeReadError::userCancelled)); };
        if (cancelled())
            return std::unexpected(cancel());
        WQExtractedDocument result;
        result.pageCount = m_pageCount;
        result.title = m_title;
        // Never above the page count, which came from an int, so the casts of `i` below lose
        // nothing.
        const quint64 limit = std::min<quint64>(maxPages, quint64(m_pageCount));
        QString text;
        for (quint64 i = 0; i < limit; ++i) {
            if (cancelled())
                return std::unexpected(cancel());
            // Recorded before the page's text is added. Pages "abc" and "de" give "abc\n\nde\n\n"
            // with starts 0 and 5.
            result.pageStarts.push_back(quint64(text.size()));
            const QString page = m_document->getAllText(int(i)).text();
            // Whitespace alone also marks a page as scanned, but its text is still added, so
            // starts and pages stay in step.
            if (isBlank(page))
                result.scannedPageIndexes.push_back(i);
            // The subtraction cannot wrap, as the loop ends as soon as the text reaches
            // maxCharacters.
            const QString kept = NativeRead::boundedText(page, maxCharacters - quint64(text.size()));
            const bool cut = kept.size() < page.size();
            text += kept;
            if (quint64(text.size()) < maxCharacters)
                text += NativeRead::boundedText(QStringLiteral("\n\n"), maxCharacters - quint64(text.size()));
            // With a limit of 4 and pages "abc" and "de", the first page fits and its separator is
            // cut to one line feed. The text is then full, and truncated is set because a page
            // remains. Had "abc" been the only page, it would not be set: a shortened separator
            // alone does not count.
            if (cut || quint64(text.size()) >= maxCharacters) {
                result.truncated = cut || i + 1 < quint64(m_pageCount);
                break;
            }
        }
        // Catches a cancellation that came during the last page, or when maxPages is 0 and the
        // loop never ran.
        if (cancelled())
            return std::unexpected(cancel());
        result.text = std::move(text);
        // Pages left out by maxPages count as truncation even when the characters sufficed.
        if (limit < quint64(m_pageCount))
            result.truncated = true;
        return result;
    } catch (...) {
        return std::unexpected(stopWithError(NativeRead::failureOfCurrentException("PDF text extraction")));
    }
}

std::expected<std::optional<WQDecodedImage>, NativeReadError> WQPDFReader::imageForPage(quint64 index)
{
    if (m_failure)
        return std::unexpected(*m_failure);
    try {
        // Checked before the index is narrowed to int, where a huge value could turn into a valid
        // page.
        if (index >= quint64(m_pageCount))
            return std::unexpected(stopWithError(NativeReadError::file(NativeReadError::fileCorrupt)));
        const QSizeF box = m_document->pagePointSize(int(index));
        const double w = box.width();
        const double h = box.height();
        if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
            return std::nullopt;
        // At most two pixels per point, and less for large pages. 612×792 points gives 1224×1584
        // pixels; 4400×1000 gets the factor 0.5 and becomes 2200×500. A very thin page keeps at
        // least one pixel on its short side.
        const double factor = std::min(2.0, kLongestSide / std::max(w, h));
        const QSize size(std::max(1, int(w * factor)), std::max(1, int(h * factor)));
        QPdfDocumentRenderOptions options;
        const QImage page = m_document->render(int(index), size, options);
        // A page that cannot be drawn does not stop the reader, so its other pages stay usable.
        if (page.isNull())
            return std::nullopt;
        std::optional<QImage> drawn = WQBoundedRedraw(page, quint64(kLongestSide));
        if (!drawn)
            return std::nullopt;
        return WQDecodedImage(std::move(*drawn));
    } catch (...) {
        return std::unexpected(stopWithError(NativeRead::failureOfCurrentException("PDF thumbnail")));
    }
}

} // namespace vf
