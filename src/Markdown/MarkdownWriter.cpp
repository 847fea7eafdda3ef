/*
 * Writes paragraphs, frames and tables into a document through one cursor. `m_fresh` says whether
 * the cursor's block is still free: begin() takes such a block or inserts a new one, and the frame
 * and table calls turn a free one into a spacer. A frame is filled between openFrame() and
 * closeFrame(), a table through openTable(), enterCell() for its cells and then leaveFrame().
 * finish() comes last.
 */
#include "Markdown/MarkdownWriter.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace vf {

MarkdownRenderer::Writer::Writer(QTextDocument& document)
    : m_document(&document)
    , m_cursor(&document)
{
}

void MarkdownRenderer::Writer::begin(const QTextBlockFormat& style, const QTextCharFormat& end)
{
    if (m_fresh) {
        m_cursor.setBlockFormat(style);
        if (!m_inCell)
            m_cursor.setBlockCharFormat(end);
        m_fresh = false;
        // Cleared with the first paragraph: later ones in the same cell are inserted with their
        // own end format.
        m_inCell = false;
    } else {
        m_cursor.insertBlock(style, end);
    }
    m_last = m_cursor.block();
    ++m_written;
}

void MarkdownRenderer::Writer::text(const QString& text, const QTextCharFormat& format)
{
    if (!text.isEmpty())
        m_cursor.insertText(text, format);
}

void MarkdownRenderer::Writer::makeSpacer()
{
    QTextBlockFormat spacer;
    spacer.setLineHeight(0, QTextBlockFormat::FixedHeight);
    spacer.setTopMargin(0);
    spacer.setBottomMargin(0);
    QTextCharFormat tiny;
    tiny.setFontPointSize(0.75);
    m_cursor.setBlockFormat(spacer);
    m_cursor.setBlockCharFormat(tiny);
}

QTextFrame* MarkdownRenderer::Writer::openFrame(const QTextFrameFormat& format)
{
    if (m_fresh)
        makeSpacer();
    QTextFrame* frame = m_cursor.insertFrame(format);
    m_fresh = true;
    return frame;
}

QTextTable* MarkdownRenderer::Writer::openTable(int rows, int columns, const QTextTableFormat& format)
{
    if (m_fresh)
        makeSpacer();
    return m_cursor.insertTable(rows, columns, format);
}

void MarkdownRenderer::Writer::closeFrame(QTextFrame* frame)
{
    if (m_fresh)
        makeSpacer();
    leaveFrame(frame);
}

void MarkdownRenderer::Writer::enterCell(const QTextCursor& cell)
{
    m_cursor = cell;
    m_fresh = true;
    m_inCell = true;
}

void MarkdownRenderer::Writer::leaveFrame(QTextFrame* frame)
{
    // One past the frame's last position is the block that follows it.
    m_cursor.setPosition(frame->lastPosition() + 1);
    // The block stays free although it becomes a spacer, so a following begin() can still restyle
    // it.
    m_fresh = true;
    m_inCell = false;
    // The block after a frame starts with the format of the one before it.
    makeSpacer();
}

void MarkdownRenderer::Writer::setTrailingSpacing(double spacing, int since)
{
    // `since` is an earlier written(): if nothing was written after it, the last paragraph belongs
    // to older content and keeps its spacing.
    if (m_written <= since || !m_last.isValid())
        return;
    QTextBlockFormat style = m_last.blockFormat();
    style.setBottomMargin(spacing);
    // A cursor of its own, so the writing position does not move.
    QTextCursor(m_last).setBlockFormat(style);
}

void MarkdownRenderer::Writer::finish()
{
    if (m_fresh && m_written > 0)
        makeSpacer();
}

} // namespace vf
