/*
 * Wraps a read-only QTextEdit so that its text operations run inside one guard, which turns bad
 * input or a caught exception into a lasting retirement. Changing methods first test whether the
 * view has retired, then check their arguments, then do the work in a guarded body. Searching,
 * selection and highlighting are passed to PreviewTextOps with the same guard, so they share a
 * single error state. Painting, resizing and copying are guarded too, because Qt calls them by
 * itself.
 */
#include "PreviewsView/WQPreviewTextView.h"

#include "PreviewsView/PreviewTextOps.h"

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
    // Comes after setReadOnly, which resets the interaction flags and would drop keyboard
    // selection.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void WQPreviewTextView::retireWithError(PreviewTextError error)
{
    m_guard.retire(std::move(error));
}

void WQPreviewTextView::retireAfterException(std::exception_ptr exception, const QString& operation)
{
    m_guard.retireAfterException(exception, operation);
}

bool WQPreviewTextView::useTextStorage(QTextDocument* document, bool allowNonContiguousLayout)
{
    // Qt's text document lays out by block on demand: the flag needs no switch of its own.
    (void)allowNonContiguousLayout;
    return guarded("text storage installation", [&] {
        // With undo off, the replacements made by this class leave no history behind in the
        // document.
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
    if (m_guard.retired())
        return false;
    // Zero is allowed, but NaN and infinity are not, since lround has no meaningful result for
    // them.
    const auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    if (bad(width) || bad(height))
        return refuse("view dimensions");
    return guarded("view resizing", [&] { resize(int(std::lround(width)), int(std::lround(height))); });
}

bool WQPreviewTextView::sizeToFit()
{
    return guarded("text sizing", [&] {
        QTextDocument* text = document();
        // The width has to be set first, because the height read below depends on where lines
        // break.
        text->setTextWidth(viewport()->width());
        // What the widget needs around its viewport. With a widget 200 high, a viewport of 196 and
        // text 350.2 high, the new height is 351 + 4 = 355.
        const int chrome = height() - viewport()->height();
        resize(width(), int(std::ceil(text->size().height())) + chrome);
    });
}

bool WQPreviewTextView::containsRange(PreviewTextRange range) const
{
    return PreviewTextOps::contains(*this, range);
}

QString WQPreviewTextView::string() const
{
    return document()->toPlainText();
}

qint64 WQPreviewTextView::textLength() const
{
    return PreviewTextOps::textLength(*this);
}

bool WQPreviewTextView::replaceCharactersInRange(PreviewTextRange range, const QString& text)
{
    if (m_guard.retired())
        return false;
    if (!containsRange(range))
        return refuse("replacement range");
    // The cursor selects the range and insertText writes over the selection, so an empty range is
    // a plain insertion and an empty text a deletion.
    return guarded("document replacement", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    });
}

bool WQPreviewTextView::replaceRanges(const std::vector<PreviewTextRange>& ranges, const QStringList& strings)
{
    if (qsizetype(ranges.size()) != strings.size())
        return m_guard.retired() ? false : refuse("replacement batch");
    return editRanges(ranges, [&](QTextCursor& cursor, std::size_t i) { cursor.insertText(strings[qsizetype(i)]); });
}

bool WQPreviewTextView::editRanges(const std::vector<PreviewTextRange>& ranges,
                                   const std::function<void(QTextCursor&, std::size_t)>& edit)
{
    if (m_guard.retired())
        return false;
    // The whole batch is checked before the first edit, so a refused batch changes nothing. In a
    // text of 20, {12, 3} lowers the limit to 12; {5, 7} then ends at 12 and passes, while {5, 8}
    // ends at 13 and is refused. Working from the end keeps the positions of the remaining ranges
    // valid, whatever length each replacement has.
    qint64 limit = textLength();
    for (const PreviewTextRange& range : ranges) {
        if (!containsRange(range) || range.location > limit || range.end() > limit)
            return refuse("replacement ranges");
        limit = range.location;
    }
    return guarded("document replacement batch", [&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        // The callback may retire the view, so this is tested before each range; the edit block is
        // still closed after an early stop.
        for (std::size_t i = 0; i < ranges.size() && !m_guard.retired(); ++i) {
            cursor.setPosition(int(ranges[i].location));
            cursor.setPosition(int(ranges[i].end()), QTextCursor::KeepAnchor);
            edit(cursor, i);
        }
        cursor.endEditBlock();
    });
}

bool WQPreviewTextView::writePlainText(const QString& text, QClipboard* clipboard)
{
    return guarded("equation copying", [&] {
        // The clipboard takes ownership of the data object, so it is not deleted here.
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data);
    });
}

bool WQPreviewTextView::resizeAttachments(const std::vector<qint64>& positions, double width)
{
    if (m_guard.retired())
        return false;
    if (!std::isfinite(width) || width <= 0)
        return refuse("attachment dimensions");
    // Takes off a margin of 20 but stays at 1 or more: a width of 300 leaves 280, and a width of
    // 10 leaves 1.
    const double available = std::max(width - 20, 1.0);
    return guarded("attachment resizing", [&] {
        QTextDocument* text = document();
        for (const qint64 position : positions) {
            // A position outside the text is skipped here and does not retire the view.
            if (!containsRange({position, 1}))
                continue;
            QTextCursor cursor(text);
            cursor.setPosition(int(position));
            cursor.setPosition(int(position) + 1, QTextCursor::KeepAnchor);
            QTextCharFormat format = cursor.charFormat();
            if (!format.isImageFormat() && !format.hasProperty(QTextFormat::ImageName))
                continue;
            QTextImageFormat image = format.toImageFormat();
            // A bitmap of a higher density shows at its size in points.
            const QSizeF size =
                text->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().deviceIndependentSize();
            // An image that is missing from the resources has no size; skipping it also avoids
            // dividing by zero below.
            if (!(size.width() > 0 && size.height() > 0))
                continue;
            // With 280 available, a 560 by 400 picture becomes 280 by 200, and one of 200 by 100
            // keeps its size.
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
    return PreviewTextOps::highlightRanges(*this, m_guard, ranges, clearing);
}

std::vector<PreviewTextRange> WQPreviewTextView::highlightedRanges() const
{
    return PreviewTextOps::highlightedRanges(*this);
}

PreviewTextRange WQPreviewTextView::selectedRange() const
{
    return PreviewTextOps::selectedRange(*this);
}

bool WQPreviewTextView::setSelectedRange(PreviewTextRange range)
{
    return PreviewTextOps::setSelectedRange(*this, m_guard, range);
}

bool WQPreviewTextView::scrollRangeToVisible(PreviewTextRange range)
{
    return PreviewTextOps::scrollRangeToVisible(*this, m_guard, range);
}

bool WQPreviewTextView::revealRange(PreviewTextRange range)
{
    return PreviewTextOps::revealRange(*this, m_guard, range);
}

void WQPreviewTextView::centerCharacterAtIndex(qint64 index)
{
    // An index outside the text is ignored and the view stays usable.
    if (!containsRange({index, 0}))
        return;
    guarded("error line positioning", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(index));
        const QRect line = cursorRect(cursor);
        QScrollBar* bar = verticalScrollBar();
        // cursorRect is relative to the viewport, so the distance is added to the current scroll
        // value: at 100, with the line's centre at 450 in a viewport 400 high, the new value is
        // 350. The scroll bar clamps it near either end of the text.
        bar->setValue(bar->value() + line.center().y() - viewport()->height() / 2);
    });
}

QMimeData* WQPreviewTextView::createMimeDataFromSelection() const
{
    // The base class method is protected, so a lambda made inside this class carries the call to
    // the helper.
    return PreviewTextOps::mimeDataFromSelection(m_guard, [this] { return QTextEdit::createMimeDataFromSelection(); });
}

void WQPreviewTextView::paintEvent(QPaintEvent* event)
{
    // Qt does not support exceptions that leave an event handler, so they are caught before
    // returning to the event loop.
    guarded("drawing", [&] { QTextEdit::paintEvent(event); });
}

void WQPreviewTextView::resizeEvent(QResizeEvent* event)
{
    guarded("layout", [&] { QTextEdit::resizeEvent(event); });
}

} // namespace vf
