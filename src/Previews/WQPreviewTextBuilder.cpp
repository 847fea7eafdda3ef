#include "Previews/WQPreviewTextBuilder.h"

#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace vf {

namespace WQPreviewTextBuilder {

namespace {

template<class T>
std::optional<T> failWith(PreviewTextError* error, const char* operation, std::exception_ptr exception = nullptr)
{
    if (error)
        *error = WQPreviewError(QString::fromLatin1(operation), exception);
    return std::nullopt;
}

} // namespace

std::optional<double> widthOfString(const QTextDocumentFragment& text, PreviewTextError* error)
{
    try {
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        document.setDocumentMargin(0);
        QTextCursor(&document).insertFragment(text);
        const double width = document.isEmpty() ? 0.0 : document.idealWidth();
        if (!std::isfinite(width) || width < 0)
            return failWith<double>(error, "text measurement");
        return width;
    } catch (...) {
        return failWith<double>(error, "text measurement", std::current_exception());
    }
}

std::optional<std::size_t> wordCountInString(const QString& text, PreviewTextError* error)
{
    try {
        std::size_t words = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            // A word ends here: a boundary that closes a run of letters or digits.
            if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
                ++words;
        }
        return words;
    } catch (...) {
        return failWith<std::size_t>(error, "word counting", std::current_exception());
    }
}

} // namespace WQPreviewTextBuilder

std::unique_ptr<QTextDocument> WQCreatePreviewTextStorage(const QTextDocumentFragment& text)
{
    try {
        auto document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        QTextCursor(document.get()).insertFragment(text);
        return document;
    } catch (...) {
        WQPreviewError(QStringLiteral("text storage creation"), std::current_exception());
        return nullptr;
    }
}

} // namespace vf
