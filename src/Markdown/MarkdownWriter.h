#pragma once

#include "Markdown/MarkdownRenderer.h"

#include <QTextBlock>
#include <QTextCursor>

namespace vf {

// The one cursor a render writes with. A paragraph is a text block; Qt keeps an empty block
// before and after every frame, and those are made spacers of no height, or taken by the next
// paragraph when one follows. Only the renderer's own files include this.
struct MarkdownRenderer::Writer {
    explicit Writer(QTextDocument& document);

    QTextDocument& document() const { return *m_document; }
    // True while nothing has been written.
    bool isEmpty() const { return m_written == 0; }
    // Paragraphs written so far: a count to compare with, for setTrailingSpacing.
    int written() const { return m_written; }
    int position() const { return m_cursor.position(); }
    QTextCursor& cursor() { return m_cursor; }

    // Starts a paragraph with its style; `end` is the format of its end (Qt's block format).
    void begin(const QTextBlockFormat& style, const QTextCharFormat& end);
    void text(const QString& text, const QTextCharFormat& format);
    QTextFrame* openFrame(const QTextFrameFormat& format);
    void closeFrame(QTextFrame* frame);
    // A table in place of a frame; the cursor stays where it was until a cell is entered.
    QTextTable* openTable(int rows, int columns, const QTextTableFormat& format);
    // Continues at the cell's paragraph (its first block). Qt keeps a cell's format where the
    // first block's end format would be, so that paragraph leaves it to the cell.
    void enterCell(const QTextCursor& cell);
    // Continues after a frame that is already filled (a table).
    void leaveFrame(QTextFrame* frame);
    // Sets the space after the last paragraph written, when it came after `since` paragraphs.
    void setTrailingSpacing(double spacing, int since);
    // The document's last empty block becomes a spacer.
    void finish();

private:
    void makeSpacer();

    QTextDocument* m_document;
    QTextCursor m_cursor;
    bool m_fresh = true;   // the cursor's block is empty and nobody's yet
    bool m_inCell = false;
    int m_written = 0;
    QTextBlock m_last;
};

} // namespace vf
