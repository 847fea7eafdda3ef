/*
 * Shows code in a read-only plain text widget with an optional ruler in its left margin.
 * Installing a document, wrapping, drawing and layout run inside m_guard under a named operation,
 * while highlighting, selecting, revealing and copying go to PreviewTextOps with that same guard.
 * The horizontal range is widened from a measured text width, and this is repeated whenever Qt
 * resets the range, the wrapping changes or the view resizes.
 */
#include "PreviewsView/WQPreviewCodeTextView.h"

#include "PreviewsView/PreviewTextOps.h"
#include "PreviewsView/WQPreviewLineNumberRuler.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace vf {

WQPreviewCodeTextView::WQPreviewCodeTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Qt sets the range again whenever the laid-out part grows or the view resizes.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyMinimumTextWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!m_ruler)
            return;
        // A vertical scroll moves the ruler's pixels by the same distance; otherwise only the
        // strip beside the changed rectangle is repainted.
        if (dy != 0)
            m_ruler->scroll(0, dy);
        else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });
}

void WQPreviewCodeTextView::retireAfterException(std::exception_ptr exception, const QString& operation)
{
    m_guard.retireAfterException(exception, operation);
}

void WQPreviewCodeTextView::retireWithError(PreviewTextError error)
{
    m_guard.retire(std::move(error));
}

bool WQPreviewCodeTextView::useTextStorage(QTextDocument* document, bool allowNonContiguousLayout)
{
    // The plain layout lays out by block on demand: the flag needs no switch of its own.
    (void)allowNonContiguousLayout;
    if (!document)
        return m_guard.refuse("text storage installation");
    return m_guard.run("text storage installation", [&] {
        document->setUndoRedoEnabled(false);
        // QPlainTextEdit accepts only documents with this layout, so it has to be in place before
        // setDocument.
        if (!qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout()))
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        setDocument(document);
    });
}

bool WQPreviewCodeTextView::applyWrapping(bool wrap)
{
    return m_guard.run("line wrapping", [&] {
        setLineWrapMode(wrap ? WidgetWidth : NoWrap);
        // Does nothing when wrapping was just turned on; when it was turned off, the measured
        // width applies again at once.
        applyMinimumTextWidth();
    });
}

void WQPreviewCodeTextView::setMinimumTextWidth(double width)
{
    // Stored even while lines wrap, so a later switch to unwrapped text can use it. Zero or less
    // leaves the range to Qt.
    m_minimumTextWidth = width;
    m_guard.run("view resizing", [&] { applyMinimumTextWidth(); });
}

void WQPreviewCodeTextView::applyMinimumTextWidth()
{
    // Qt's plain layout widens the text only as it lays out lines; the measured width says at
    // once how far the unwrapped text reaches.
    if (lineWrapMode() != NoWrap || m_minimumTextWidth <= 0)
        return;
    QScrollBar* bar = horizontalScrollBar();
    // A measured width of 1200.4 in a viewport 800 wide gives 1201 - 800 = 401, the furthest
    // scroll position needed.
    const int wanted = int(std::ceil(m_minimumTextWidth)) - viewport()->width();
    // The range is only ever widened here. setRange emits rangeChanged, which calls this method
    // again; the maximum then equals the wanted value, so the second pass stops.
    if (bar->maximum() < wanted)
        bar->setRange(0, wanted);
}

void WQPreviewCodeTextView::centerCharacterAtIndex(qint64 index)
{
    // The check comes before the index is narrowed to int, and an index outside the text leaves
    // the cursor and scroll position alone.
    if (!PreviewTextOps::contains(*this, {index, 0}))
        return;
    m_guard.run("error line positioning", [&] {
        QTextCursor cursor(document());
        cursor.setPosition(int(index));
        // This also replaces the user's selection with a bare cursor.
        setTextCursor(cursor);
        centerCursor();
    });
}

QString WQPreviewCodeTextView::string() const
{
    // Copies the whole document on each call; block separators come back as newlines and no-break
    // spaces as ordinary spaces.
    return document()->toPlainText();
}

qint64 WQPreviewCodeTextView::textLength() const
{
    return PreviewTextOps::textLength(*this);
}

PreviewTextRange WQPreviewCodeTextView::selectedRange() const
{
    return PreviewTextOps::selectedRange(*this);
}

bool WQPreviewCodeTextView::highlightRanges(const std::vector<PreviewTextRange>& ranges, PreviewTextRange clearing)
{
    return PreviewTextOps::highlightRanges(*this, m_guard, ranges, clearing);
}

std::vector<PreviewTextRange> WQPreviewCodeTextView::highlightedRanges() const
{
    return PreviewTextOps::highlightedRanges(*this);
}

bool WQPreviewCodeTextView::setSelectedRange(PreviewTextRange range)
{
    return PreviewTextOps::setSelectedRange(*this, m_guard, range);
}

bool WQPreviewCodeTextView::revealRange(PreviewTextRange range)
{
    return PreviewTextOps::revealRange(*this, m_guard, range);
}

// The view takes ownership by becoming the ruler's parent, and a replaced or removed ruler is
// deleted later from the event loop. Passing the same ruler again keeps it and reads its thickness
// anew for the margin.
void WQPreviewCodeTextView::setRuler(WQPreviewLineNumberRuler* ruler)
{
    if (m_ruler && m_ruler != ruler)
        m_ruler->deleteLater();
    m_ruler = ruler;
    if (ruler)
        ruler->setParent(this);
    setViewportMargins(ruler ? ruler->ruleThickness() : 0, 0, 0, 0);
    placeRuler();
    // setParent hides a widget, so the ruler must be shown again.
    if (ruler)
        ruler->show();
}

void WQPreviewCodeTextView::placeRuler()
{
    if (!m_ruler)
        return;
    const QRect area = contentsRect();
    m_ruler->setGeometry(area.left(), area.top(), m_ruler->ruleThickness(), area.height());
}

std::vector<WQPreviewCodeTextView::VisibleLine> WQPreviewCodeTextView::visibleLines() const
{
    std::vector<VisibleLine> lines;
    const double bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        // Block geometry is in document coordinates; contentOffset moves it into the viewport's,
        // where a partly scrolled first block has a negative top.
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom)
            break;
        if (!block.isVisible() || block.length() <= 0)
            continue;
        const QTextLayout* layout = block.layout();
        double baseline = box.top();
        // Only the first line counts, so a wrapped block gets one entry. With a top of -5, a line
        // y of 0 and an ascent of 12, the baseline is 7. A block without laid-out lines reports
        // its top.
        if (layout && layout->lineCount() > 0)
            baseline += layout->lineAt(0).y() + layout->lineAt(0).ascent();
        lines.push_back({block.position(), baseline});
    }
    return lines;
}

QMimeData* WQPreviewCodeTextView::createMimeDataFromSelection() const
{
    return PreviewTextOps::mimeDataFromSelection(m_guard, [this] { return QPlainTextEdit::createMimeDataFromSelection(); });
}

void WQPreviewCodeTextView::paintEvent(QPaintEvent* event)
{
    m_guard.run("drawing", [&] { QPlainTextEdit::paintEvent(event); });
}

void WQPreviewCodeTextView::resizeEvent(QResizeEvent* event)
{
    m_guard.run("layout", [&] {
        QPlainTextEdit::resizeEvent(event);
        // Follows the base call because the wanted range depends on the new viewport width.
        applyMinimumTextWidth();
    });
    // The ruler is not part of Qt's own layout, so its height must be set again after each resize.
    placeRuler();
}

} // namespace vf
