#pragma once

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownColors.h"
#include "Markdown/MarkdownImages.h"
#include "Markdown/MarkdownInlineText.h"
#include "Markdown/MarkdownTable.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextFrameFormat>
#include <QTextImageFormat>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTextCursor;
class QTextDocument;
class QTextFrame;

namespace vf {

// Turns the blocks of one Markdown document into a text document, on the loading thread: code,
// quotes, rules and major headings in frames, lists on tab stops, tables, task boxes and
// pictures as images, formulas and diagrams as placeholders the asset stage draws later. Every
// unit of work is charged to the budget; running out abandons the whole render with
// MarkdownLimitExceeded and the loader shows the source instead. One renderer per load.
class MarkdownRenderer {
public:
    // The kinds of frame the renderer makes (MarkdownAttributes::blockKind). The view paints what
    // Qt's frames cannot: the rounded code fill, the quote bar, the one-edge rules of headings
    // (bottom) and thematic breaks (top); tables draw their own cell borders.
    enum class FrameKind { code = 1, quote, rule, heading, table };
    // Where a frame's drawing goes: Qt's bounding rectangle of a frame includes its margins, the
    // drawn box lies inside them (the code fill, the quote bar, the heading's bottom line).
    static QRectF contentFrame(const QTextFrameFormat& format, const QRectF& bounding);

    // The placeholder properties, named as the asset stage and copying know them.
    static constexpr int assetID = MarkdownAttributes::assetID;
    static constexpr int mermaidSource = MarkdownAttributes::mermaidSource;

    static constexpr double bodySize = 13;
    static constexpr double blockSpacing = 10;
    static constexpr double listColumn = 20;
    static constexpr double codeSize = 11.5;
    static constexpr QSize maxImageSize = MarkdownImages::maxImageSize;

    static constexpr int diagramLimit = 12;
    static constexpr qsizetype diagramByteLimit = 50'000;
    static constexpr int equationLimit = 64;
    static constexpr qsizetype highlightUnitLimit = 32'768;
    static constexpr qsizetype textUnitLimit = 1'048'576;

    // `baseURL`: the Markdown file's folder, against which links and pictures resolve. `palette`
    // gives the first colours (taken on the main thread by the caller; a palette change recolours
    // later). Cancellation is tested before every block, list item and inline run.
    MarkdownRenderer(URL baseURL, QPalette palette, CancelToken cancel = {},
                     MarkdownImages::OpenBeneath openBeneath = {});
    ~MarkdownRenderer();
    MarkdownRenderer(const MarkdownRenderer&) = delete;
    MarkdownRenderer& operator=(const MarkdownRenderer&) = delete;

    // A new document of the blocks, undo off, never ending in an empty paragraph of its own.
    // Resets every counter and `tables` first. Throws MarkdownLimitExceeded, vf::Cancelled, or
    // MarkdownTextFailure when the text builder fails to measure a marker or a cell.
    std::unique_ptr<QTextDocument> render(const std::vector<MarkdownBlock>& blocks);

    const URL& baseURL() const noexcept { return m_baseURL; }
    // Every table of the last render, in document order; the loader takes them with the text.
    std::vector<MarkdownTable> tables;
    // Mermaid fences and equations given placeholders so far in this render.
    int diagrams = 0;
    int equations = 0;
    // Formulas past the allowance, shown as their source.
    int equationsLeft = 0;
    MarkdownBudget budget;
    // The pictures of the render (its tries left: `images.imageBudget`).
    MarkdownImages images;

    // Heading sizes by level, the level clamped to 1…6.
    static double headingSize(int level);
    // "•", "◦", then "▪" for every deeper level.
    static QString bullet(int listDepth);
    // The system font at a size in Qt's points, as every Markdown text size is; margins, indents
    // and widths are layout pixels.
    static QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

    // What the block tree hands down; never stored.
    struct Context {
        QTextFrame* frame = nullptr;   // the frame text goes into (the root frame at the top)
        bool quoted = false;
        int listDepth = 0;
        double indent = 0;
        // Horizontal space the enclosing frames take from the view's width (margins, borders,
        // paddings), for the tables below them.
        double frameInset = 0;
    };

private:
    struct Writer;

    void renderBlocks(std::span<const MarkdownBlock> blocks, Writer& out, const Context& context);
    void renderBlock(const MarkdownBlock& block, Writer& out, const Context& context);
    void paragraph(const QString& text, Writer& out, const Context& context);
    void heading(int level, const QString& text, Writer& out, const Context& context);
    void code(const QString& text, const QString& language, Writer& out, const Context& context);
    void quote(const std::vector<MarkdownBlock>& blocks, Writer& out, const Context& context);
    void rule(Writer& out, const Context& context);
    void list(bool ordered, int start, const std::vector<MarkdownListItem>& items, Writer& out,
              const Context& context);
    void listItem(const MarkdownListItem& item, const QString& marker, const QTextCharFormat& markerFormat,
                  const QTextBlockFormat& style, Writer& out, const Context& context, double textIndent);
    void table(const QStringList& header, const std::vector<Qt::AlignmentFlag>& alignments,
               const std::vector<QStringList>& rows, Writer& out, const Context& context);
    void tableRow(const QStringList& cells, int row, const std::vector<Qt::AlignmentFlag>& alignments, Writer& out,
                  const Context& context, MarkdownTable& table);
    // Styled runs of one piece of running text into the current block.
    void inlineText(const QString& text, double size, QFont::Weight weight, MarkdownColorRole role, Writer& out);

    // The task box of a task item: an image resource of the document, shared by every box alike.
    QTextImageFormat taskBox(bool checked, QTextDocument& document) const;
    QTextBlockFormat paragraphStyle(const Context& context, std::optional<double> after, double before) const;
    QTextCharFormat charFormat(double size, QFont::Weight weight, MarkdownColorRole role) const;
    void nodeCharge();
    void checkCancelled() const;

    URL m_baseURL;
    QPalette m_palette;
    CancelToken m_cancel;
    MarkdownInlineText m_inline;
};

// The block an HTML block renders as: a heading when it holds a non-empty h1…h6 element (its text
// only), else a paragraph of its text lines with tags and comments dropped and <br> breaking the
// line, else nothing. Works on bytes; character references stay as written.
std::optional<MarkdownBlock> htmlBlocks(const QString& html);

} // namespace vf
