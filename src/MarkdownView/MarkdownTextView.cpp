/*
 * Shows rendered Markdown and keeps its tables and pictures in step with the viewport's width. New
 * tables and resizes both go through one refit, which remembers the last fitted width and skips
 * repeated work. Painting puts fills, bars and lines on the viewport first, then lets the base
 * class draw the text over them. A press stores the link under it, and the release reports that
 * link if the pointer hardly moved. Once a rendering error is recorded, fitting, backgrounds,
 * formula copying and link clicks stop, while the base handlers for painting, copying and the
 * mouse still run.
 */
#include "MarkdownView/MarkdownTextView.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownColors.h"
#include "Markdown/MarkdownMath.h"
#include "Markdown/MarkdownRenderer.h"
#include "Markdown/MarkdownTextFailure.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// Inline code gets a background at most this high, centred on its line.
constexpr double inlineCodeHeight = 16;
constexpr double inlineCodeRadius = 3.5;

constexpr double codeRadius = 6;
constexpr double quoteBarWidth = 3;
// Half the bar's width, so the bar ends in half circles.
constexpr double quoteBarRadius = 1.5;

using FrameKind = MarkdownRenderer::FrameKind;

// What Qt's frames cannot draw: the rounded code fill, the quote bar, and the one edge of a
// heading's underline (bottom) or a rule (top), in the frame's recorded border colour. Qt's box
// of a frame holds its margins: the drawing goes inside them.
void paintFrame(QPainter& painter, const QTextFrame& frame, const QRectF& outer, const QPalette& palette)
{
    const QTextFrameFormat format = frame.frameFormat();
    const QRectF box = MarkdownRenderer::contentFrame(format, outer);
    // A kind not listed here draws nothing itself, but paintFrames still goes on to the frames
    // inside it.
    switch (FrameKind(format.intProperty(MarkdownAttributes::blockKind))) {
    case FrameKind::code:
        painter.setBrush(MarkdownColors::color(MarkdownColorRole::codeBlock, palette));
        painter.drawRoundedRect(box, codeRadius, codeRadius);
        break;
    case FrameKind::quote: {
        QColor bar = MarkdownColors::color(MarkdownColorRole::tertiary, palette);
        bar.setAlphaF(0.35f);
        painter.setBrush(bar);
        painter.drawRoundedRect(QRectF(box.left(), box.top(), quoteBarWidth, box.height()), quoteBarRadius,
                                quoteBarRadius);
        break;
    }
    case FrameKind::heading:
        // The strip lies inside the box: a box from 10 to 40 gets its line from 39 to 40.
        painter.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), format.borderBrush());
        break;
    case FrameKind::rule:
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), 1), format.borderBrush());
        break;
    default:
        break;
    }
}

} // namespace

MarkdownTextView::MarkdownTextView(QWidget* parent)
    : WQPreviewTextView(parent)
{
    document()->setDocumentMargin(inset);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over a link.
    viewport()->setMouseTracking(true);
}

// The floor of 1 keeps the result positive in a very narrow view: 500 gives 472, while 20 would
// give -8 and gives 1.
double MarkdownTextView::availableWidth(double width)
{
    return std::max(width - 2 * inset, 1.0);
}

void MarkdownTextView::setTables(std::vector<MarkdownTable> tables)
{
    m_tables = std::move(tables);
    // No viewport is -1 wide, so the refit below cannot be skipped even though the width itself
    // has not changed.
    m_fittedWidth = -1;
    refit(viewport()->width());
}

// The widths are compared exactly, which works because callers here pass the viewport's whole
// pixels. A change to `assets` alone does not cause a new fit at the same width.
bool MarkdownTextView::refit(double width)
{
    if (renderingError())
        return false;
    if (width == m_fittedWidth)
        return true;
    if (!fitAll(width))
        return false;
    // Stored only after everything fitted, so a failed fit is never remembered as done.
    m_fittedWidth = width;
    return true;
}

bool MarkdownTextView::fitAll(double width)
{
    ++m_refits;
    const double available = availableWidth(width);
    // One edit for all tables: the text is laid out again once, not once per table.
    QTextCursor batch(document());
    batch.beginEditBlock();
    // The guard closes the edit block on the early returns below as well; an edit block left open
    // would hold back the document's layout.
    const auto done = qScopeGuard([&] { batch.endEditBlock(); });
    for (MarkdownTable& table : m_tables) {
        // No exception leaves this loop: a failure retires the view with its error, and the tables
        // after it are not fitted.
        try {
            table.fit(available);
        } catch (const MarkdownTextFailure& failure) {
            retireWithError(failure.error);
            return false;
        } catch (...) {
            retireAfterException(std::current_exception(), QStringLiteral("table fitting"));
            return false;
        }
    }
    // Pictures are resized after the tables, inside the same edit block, and to the same available
    // width.
    return assets.empty() || resizeAttachments(assets, available);
}

// The fit comes before the base handler, so that one already meets tables of the new width. If the
// view has retired, the base handler is not called.
void MarkdownTextView::resizeEvent(QResizeEvent* event)
{

    // The viewport's resizes come here too: a scroll bar that appears narrows the text.
    if (!refit(viewport()->width()))
        return;
    WQPreviewTextView::resizeEvent(event);
}

void MarkdownTextView::paintEvent(QPaintEvent* event)
{
    if (!renderingError()) {
        // The painter lives only in this block: it must be gone before the base class opens its
        // own painter on the same viewport.
        QPainter painter(viewport());
        paintBackgrounds(painter, event->rect());
    }
    WQPreviewTextView::paintEvent(event);
}

// Works in document coordinates: the exposed rectangle is moved by the scroll offset to be
// compared with layout boxes, and each shape is moved back by the same offset when drawn. With the
// view scrolled down by 300, an exposed top of 10 stands for 310 in the document.
void MarkdownTextView::paintBackgrounds(QPainter& painter, const QRect& exposed)
{
    QTextDocument* text = document();
    QAbstractTextDocumentLayout* layout = text->documentLayout();
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(exposed).translated(scrolled);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    paintFrames(painter, *text->rootFrame(), text->textWidth() - text->documentMargin(), visible, scrolled);
    // Set after the frames are painted, since they leave their own brush in the painter.
    painter.setBrush(MarkdownColors::color(MarkdownColorRole::inlineCode, palette()));
    // Starts at the block shown at the viewport's top rather than at the document's start, so the
    // cost does not grow with the text scrolled past.
    QTextBlock block = cursorForPosition(QPoint(0, 0)).block();
    for (; block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.top() > visible.bottom())
            break;
        const QTextLayout* lines = block.layout();
        if (!lines || box.bottom() < visible.top())
            continue;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.charFormat().boolProperty(MarkdownAttributes::inlineCode))
                continue;
            // Fragment positions count from the document's start and line positions from the
            // block's, so the fragment is made relative to the block first.
            const int from = piece.position() - block.position();
            const int to = from + piece.length();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const int start = std::max(from, line.textStart());
                const int end = std::min(to, line.textStart() + line.textLength());
                if (start >= end)
                    continue;
                const double left = line.cursorToX(start);
                const double right = line.cursorToX(end);
                // The line as laid out: its font's height stretched by the block's line height.
                const double height = block.blockFormat().lineHeight(line.height(), 1.0);
                // At least one pixel comes off above and below: a height of 24 gives 4 and a shape
                // 16 high, a height of 17 gives 1 and a shape 15 high.
                const double shrink = std::max((height - inlineCodeHeight) * 0.5, 1.0);
                // In right-to-left text the end can lie left of the start, hence the minimum and
                // the absolute width. The shape reaches 2 pixels past the text on both sides.
                const QRectF shape = QRectF(box.left() + std::min(left, right) - 2, box.top() + line.y() + shrink,
                                            std::abs(right - left) + 4, height - 2 * shrink)
                                         .translated(-scrolled);
                painter.drawRoundedRect(shape, inlineCodeRadius, inlineCodeRadius);
            }
        }
    }
}

// Goes down the frame tree and paints a parent before its children, so the background of a nested
// frame lies on top.
void MarkdownTextView::paintFrames(QPainter& painter, QTextFrame& parent, double right, const QRectF& visible,
                                   QPointF scrolled)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextFrame* frame : parent.childFrames()) {
        const QRectF box = frameBox(*layout, *frame, right);
        if (box.top() > visible.bottom())
            break;
        // An empty box also stands for a frame that could not be measured; its children are
        // skipped with it.
        if (box.isEmpty() || box.bottom() < visible.top())
            continue;
        paintFrame(painter, *frame, box.translated(-scrolled), palette());
        const QTextFrameFormat format = frame->frameFormat();
        // Children end where this frame's content ends: a right edge of 486 with margin 10, border
        // 1 and padding 5 gives them 470.
        paintFrames(painter, *frame, box.right() - format.rightMargin() - format.border() - format.padding(), visible,
                    scrolled);
    }
}

QRectF MarkdownTextView::frameBox(QAbstractTextDocumentLayout& layout, QTextFrame& frame, double right)
{
    // Qt's frameBoundingRect lays out the whole text first, which a long document pays for on
    // every paint; the frame's first and last blocks need it laid out only that far.
    const QTextBlock first = frame.firstCursorPosition().block();
    const QTextBlock last = frame.lastCursorPosition().block();
    if (!first.isValid() || !last.isValid() || !first.layout() || !last.layout())
        return {};
    const QRectF top = layout.blockBoundingRect(first);
    const QRectF bottom = layout.blockBoundingRect(last);
    if (top.isNull() || bottom.isNull())
        return {};
    // The layout's position is relative to the frame and the bounding box is in document
    // coordinates, so their difference is the frame's own corner.
    const QPointF origin = top.topLeft() - first.layout()->position();
    const QTextFrameFormat format = frame.frameFormat();
    // The last line as laid out: its font's height stretched by the block's line height.
    double end = bottom.bottom();
    if (const int lines = last.layout()->lineCount(); lines > 0) {
        const QTextLine line = last.layout()->lineAt(lines - 1);
        end = bottom.top() + line.y() + last.blockFormat().lineHeight(line.height(), 1.0);
    }
    // From the last line outwards: the block's margin, then the frame's padding, border and
    // margin. The margins stay in the box because paintFrame takes them off again.
    end += last.blockFormat().bottomMargin() + format.padding() + format.border() + format.bottomMargin();
    return QRectF(origin, QPointF(right, end));
}

// When copiedText gives a text, the clipboard data holds that plain text alone; otherwise the base
// class builds the usual data. The caller owns the returned object.
QMimeData* MarkdownTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!renderingError() && cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        if (auto text = MarkdownMath::copiedText(*document(), {{start, cursor.selectionEnd() - start}})) {
            auto* data = new QMimeData;
            data->setText(*text);
            return data;
        }
    }
    return WQPreviewTextView::createMimeDataFromSelection();
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->position().toPoint();
    // A press of another button clears the stored link, so its release cannot count as a click.
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(m_pressedAt) : QString();
    WQPreviewTextView::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event)
{
    const bool overLink = !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    WQPreviewTextView::mouseMoveEvent(event);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event)
{
    WQPreviewTextView::mouseReleaseEvent(event);
    // Taken and cleared before the checks, so one press reports at most one click, whatever the
    // release turns out to be.
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    if (event->button() != Qt::LeftButton || pressed.isEmpty() || renderingError())
        return;
    // A drag that selected text is not a click.
    const QPoint at = event->position().toPoint();
    // With a drag distance of 10, a move of 4 across and 5 down counts 9 and is still a click. The
    // release must also be over the same href.
    if ((at - m_pressedAt).manhattanLength() >= QApplication::startDragDistance() || anchorAt(at) != pressed)
        return;
    if (linkClicked)
        linkClicked(pressed);
}

} // namespace vf
