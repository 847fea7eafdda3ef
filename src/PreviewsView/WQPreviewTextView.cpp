#include "PreviewsView/WQPreviewTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <cmath>

namespace vf {

WQPreviewTextView::WQPreviewTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

template<class Body>
bool WQPreviewTextView::guarded(const char* operation, Body body)
{
    if (m_renderingError)
        return false;
    try {
        body();
    } catch (...) {
        retireAfterException(std::current_exception(), QString::fromLatin1(operation));
    }
    return !m_renderingError;
}

bool WQPreviewTextView::refuse(const char* operation)
{
    retireWithError(WQPreviewError(QString::fromLatin1(operation)));
    return false;
}

void WQPreviewTextView::retireWithError(PreviewTextError error)
{
    if (m_renderingError)
        return;
    m_renderingError = error;
    auto callback = std::exchange(renderingFailed, nullptr);
    if (!callback)
        return;
    // Never from inside the failing call: the owner may tear the view down in the callback.
    QMetaObject::invokeMethod(
        this, [callback = std::move(callback), error = std::move(error)] { callback(error); }, Qt::QueuedConnection);
}

void WQPreviewTextView::retireAfterException(std::exception_ptr exception, const QString& operation)
{
    if (m_renderingError)
        return;
    retireWithError(WQPreviewError(operation, exception));
}

bool WQPreviewTextView::useTextStorage(QTextDocument* document, bool allowNonContiguousLayout)
{
    // Qt's text document lays out by block on demand: the flag needs no switch of its own.
    (void)allowNonContiguousLayout;
    return guarded("text storage installation", [&] {
        document->setUndoRedoEnabled(false);
        setDocument(document);
    });
}

bool WQPreviewTextView::applyWrapping(bool wrap)
{
    return guarded("line wrapping", [&] {
        setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });
}

bool WQPreviewTextView::setFrameSize(double width, double height)
{
    if (m_renderingError)
        return false;
    const auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    if (bad(width) || bad(height))
        return refuse("view dimensions");
    return guarded("view resizing", [&] { resize(int(std::lround(width)), int(std::lround(height))); });
}

bool WQPreviewTextView::sizeToFit()
{
    return guarded("text sizing", [&] {
        QTextDocument* text = document();
        text->setTextWidth(viewport()->width());
        const int chrome = height() - viewport()->height();
        resize(width(), int(std::ceil(text->size().height())) + chrome);
    });
}

bool WQPreviewTextView::containsRange(PreviewTextRange range) const
{
    const qint64 length = textLength();
    return range.location >= 0 && range.length >= 0 && range.location <= length
        && range.length <= length - range.location;
}

QString WQPreviewTextView::string() const
{
    return document()->toPlainText();
}

qint64 WQPreviewTextView::textLength() const
{
    // The document counts one more position than its text: the final block's separator.
    return std::max(0, document()->characterCount() - 1);
}

bool WQPreviewTextView::replaceCharactersInRange(PreviewTextRange range, const QString& text)
{
    if (m_renderingError)
        return false;
    if (!containsRange(range))
        return refuse("replacement range");
    return guarded("document replacement", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    });
}

bool WQPreviewTextView::replaceRanges(const std::vector<PreviewTextRange>& ranges, const QStringList& strings)
{
    if (m_renderingError)
        return false;
    if (qsizetype(ranges.size()) != strings.size())
        return refuse("replacement batch");
    qint64 limit = textLength();
    for (const PreviewTextRange& range : ranges) {
        if (!containsRange(range) || range.location > limit || range.end() > limit)
            return refuse("replacement ranges");
        limit = range.location;
    }
    return guarded("document replacement batch", [&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (std::size_t i = 0; i < ranges.size() && !m_renderingError; ++i) {
            cursor.setPosition(int(ranges[i].location));
            cursor.setPosition(int(ranges[i].end()), QTextCursor::KeepAnchor);
            cursor.insertText(strings[qsizetype(i)]);
        }
        cursor.endEditBlock();
    });
}

bool WQPreviewTextView::writePlainText(const QString& text, QClipboard* clipboard)
{
    return guarded("equation copying", [&] {
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data);
    });
}

bool WQPreviewTextView::resizeAttachments(const std::vector<qint64>& positions, double width)
{
    if (m_renderingError)
        return false;
    if (!std::isfinite(width) || width <= 0)
        return refuse("attachment dimensions");
    const double available = std::max(width - 20, 1.0);
    return guarded("attachment resizing", [&] {
        QTextDocument* text = document();
        for (const qint64 position : positions) {
            if (!containsRange({position, 1}))
                continue;
            QTextCursor cursor(text);
            cursor.setPosition(int(position));
            cursor.setPosition(int(position) + 1, QTextCursor::KeepAnchor);
            QTextCharFormat format = cursor.charFormat();
            if (!format.isImageFormat())
                continue;
            QTextImageFormat image = format.toImageFormat();
            const QSizeF size = text->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().size();
            if (!(size.width() > 0 && size.height() > 0))
                continue;
            const double shown = std::min(size.width(), available);
            image.setWidth(shown);
            image.setHeight(size.height() * shown / size.width());
            cursor.setCharFormat(image);
        }
        text->markContentsDirty(0, int(textLength()));
    });
}

bool WQPreviewTextView::highlightRanges(const std::vector<PreviewTextRange>& ranges, PreviewTextRange clearing)
{
    if (m_renderingError)
        return false;
    if (!containsRange(clearing))
        return refuse("highlight ranges");
    for (const PreviewTextRange& range : ranges) {
        if (!containsRange(range))
            return refuse("highlight ranges");
    }
    return guarded("Find highlighting", [&] {
        QList<QTextEdit::ExtraSelection> kept;
        for (const QTextEdit::ExtraSelection& selection : extraSelections()) {
            const qint64 start = selection.cursor.selectionStart();
            const qint64 end = selection.cursor.selectionEnd();
            if (end <= clearing.location || start >= clearing.end())
                kept.append(selection);
        }
        QTextCharFormat format;
        format.setBackground(palette().brush(QPalette::Highlight));
        format.setForeground(palette().brush(QPalette::HighlightedText));
        for (const PreviewTextRange& range : ranges) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(int(range.location));
            selection.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
            selection.format = format;
            kept.append(selection);
        }
        setExtraSelections(kept);
    });
}

std::vector<PreviewTextRange> WQPreviewTextView::highlightedRanges() const
{
    std::vector<PreviewTextRange> ranges;
    for (const QTextEdit::ExtraSelection& selection : extraSelections()) {
        const qint64 start = selection.cursor.selectionStart();
        ranges.push_back({start, selection.cursor.selectionEnd() - start});
    }
    return ranges;
}

PreviewTextRange WQPreviewTextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

bool WQPreviewTextView::setSelectedRange(PreviewTextRange range)
{
    if (m_renderingError)
        return false;
    if (!containsRange(range))
        return refuse("text selection");
    return guarded("text selection", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    });
}

bool WQPreviewTextView::scrollRangeToVisible(PreviewTextRange range)
{
    if (m_renderingError)
        return false;
    if (!containsRange(range))
        return refuse("Find scrolling");
    return guarded("Find scrolling", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(range.end()));
        ensureCursorVisible();
        const QRect end = cursorRect(cursor);
        cursor.setPosition(int(range.location));
        const QRect start = cursorRect(cursor);
        const QRect visible = viewport()->rect();
        if (!visible.contains(start) || !visible.contains(end)) {
            verticalScrollBar()->setValue(verticalScrollBar()->value() + start.top() - visible.height() / 3);
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + start.left() - visible.width() / 3);
        }
    });
}

bool WQPreviewTextView::revealRange(PreviewTextRange range)
{
    if (m_renderingError)
        return false;
    if (!containsRange(range))
        return refuse("Find selection range");
    return setSelectedRange(range) && scrollRangeToVisible(range);
}

void WQPreviewTextView::centerCharacterAtIndex(qint64 index)
{
    if (!containsRange({index, 0}))
        return;
    guarded("error line positioning", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(index));
        const QRect line = cursorRect(cursor);
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + line.center().y() - viewport()->height() / 2);
    });
}

QMimeData* WQPreviewTextView::createMimeDataFromSelection() const
{
    if (m_renderingError)
        return nullptr;
    QMimeData* data = nullptr;
    // Qt declares copying const; the view retiring is a change of the (non-const) view itself.
    try {
        data = QTextEdit::createMimeDataFromSelection();
    } catch (...) {
        auto* self = const_cast<WQPreviewTextView*>(this);
        self->retireAfterException(std::current_exception(), QStringLiteral("selection copying"));
    }
    return data;
}

void WQPreviewTextView::paintEvent(QPaintEvent* event)
{
    guarded("drawing", [&] { QTextEdit::paintEvent(event); });
}

void WQPreviewTextView::resizeEvent(QResizeEvent* event)
{
    guarded("layout", [&] { QTextEdit::resizeEvent(event); });
}

} // namespace vf
