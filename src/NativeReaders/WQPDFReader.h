#pragma once

#include "NativeReaders/NativeReadError.h"
#include "NativeReaders/WQDecodedImage.h"
#include "NativeReaders/WQExtractedDocument.h"

#include <QByteArray>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QBuffer;
class QIODevice;
class QPdfDocument;

namespace vf {

// A PDF opened for bounded text extraction and page pictures. It stops for good at its first
// failure (a caught exception, a cancellation, a page out of range) and then answers every call
// with that failure. One caller at a time, on the thread that opened it.
class WQPDFReader {
public:
    ~WQPDFReader();
    WQPDFReader(const WQPDFReader&) = delete;
    WQPDFReader& operator=(const WQPDFReader&) = delete;

    // fileCorrupt for bytes that are no PDF, and for a PDF that needs a password.
    static std::expected<std::unique_ptr<WQPDFReader>, NativeReadError> openData(const QByteArray& data);
    // A document already loaded by the caller; `device` is the one it was loaded from, kept alive
    // as long as the document.
    static std::expected<std::unique_ptr<WQPDFReader>, NativeReadError>
    openDocument(std::unique_ptr<QPdfDocument> document, std::unique_ptr<QIODevice> device = nullptr);

    // The text of the first pages, at most maxCharacters units in all, each page followed by two
    // line feeds. `cancelled` is asked before and between pages; true stops the reader with
    // userCancelled and returns no partial text.
    std::expected<WQExtractedDocument, NativeReadError>
    readWithMaxCharacters(quint64 maxCharacters, quint64 maxPages, const std::function<bool()>& cancelled);

    // The page drawn at most 2200 pixels on its longer side. A page index out of range stops the
    // reader with fileCorrupt; an empty page box or a drawing that fails gives none without error.
    std::expected<std::optional<WQDecodedImage>, NativeReadError> imageForPage(quint64 index);

    const std::optional<NativeReadError>& failure() const noexcept { return m_failure; }
    std::int64_t pageCount() const noexcept { return m_pageCount; }
    const std::optional<QString>& title() const noexcept { return m_title; }

private:
    WQPDFReader(std::unique_ptr<QPdfDocument> document, std::unique_ptr<QIODevice> device, std::int64_t pageCount);

    NativeReadError stopWithError(NativeReadError error);

    // Declared first so that it goes after the document that reads from it.
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QPdfDocument> m_document;
    std::optional<NativeReadError> m_failure;
    std::int64_t m_pageCount = 0;
    std::optional<QString> m_title;
};

} // namespace vf
