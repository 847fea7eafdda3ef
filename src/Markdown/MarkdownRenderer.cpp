/*
 * Walks the parsed block tree and writes it into one new QTextDocument through a single writer.
 * render() resets the counters and opens one edit; renderBlocks() then charges and dispatches each
 * block, and quotes, list items and HTML blocks call back into it. What a nested block must know,
 * such as indent, quoting and frame, travels down in a copied Context, so siblings never see each
 * other's changes. Budget and formula counts are shared by the whole render, and text other than
 * code passes through inlineText(). Diagrams and formulas from fences are marked with character
 * properties on their source text rather than drawn here.
 */
#include "Markdown/MarkdownRenderer.h"

#include "Markdown/MarkdownMath.h"
#include "Markdown/MarkdownTextFailure.h"
#include "Markdown/MarkdownWriter.h"
#include "Previews/CodeTheme.h"
#include "Previews/WQPreviewTextBuilder.h"
#include "Syntax/Languages.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>

namespace vf {

namespace {

// A fresh ID per placeholder keeps two diagrams with identical source apart.
QString newAssetID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The common base of the frames here: full width, with the indent as left margin and the kind
// stored as a property. Callers add their own padding and spacing.
QTextFrameFormat blockFrame(MarkdownRenderer::FrameKind kind, double indent)
{
    QTextFrameFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setBorder(0);
    format.setPadding(0);
    format.setLeftMargin(indent);
    format.setProperty(MarkdownAttributes::blockKind, int(kind));
    return format;
}

// What a frame takes from the width of the text its content can use.
double horizontalChrome(const QTextFrameFormat& format)
{
    // Border and padding count on both sides, margins once each: a quote at indent 12 with padding
    // 2 takes 12 + 0 + 2 × 2 = 16.
    return format.leftMargin() + format.rightMargin() + 2 * (format.border() + format.padding());
}

// The code colours count their sizes in pixels; Markdown sizes are Qt points.
constexpr double codeThemeSize = MarkdownRenderer::codeSize * 96.0 / 72.0;

// Compares exactly, so the caller must pass the word in lower case.
bool isMathFence(const QString& word)
{
    return word == QLatin1String("math") || word == QLatin1String("latex");
}

} // namespace

// Members are built in the order the class declares them, not the order listed here. `images` is
// declared before m_baseURL and so copies the URL before it is moved from; m_cancel likewise
// copies the token before m_inline takes it. Reordering the declarations could hand on an emptied
// value.
MarkdownRenderer::MarkdownRenderer(URL baseURL, QPalette palette, CancelToken cancel,
                                   MarkdownImages::OpenBeneath openBeneath)
    : images(baseURL, std::move(openBeneath))
    , m_baseURL(std::move(baseURL))
    , m_palette(std::move(palette))
    , m_cancel(cancel)
    , m_inline(budget, images, std::move(cancel))
{
    // The lambda holds `this`, which stays valid because the class can be neither copied nor
    // moved.
    m_inline.colors = [this](MarkdownColorRole role) { return MarkdownColors::color(role, m_palette); };
}

MarkdownRenderer::~MarkdownRenderer() = default;

QRectF MarkdownRenderer::contentFrame(const QTextFrameFormat& format, const QRectF& bounding)
{
    return bounding.adjusted(format.leftMargin(), format.topMargin(), -format.rightMargin(), -format.bottomMargin());
}

double MarkdownRenderer::headingSize(int level)
{
    // Indexed by level minus one after clamping: level 0 gives 21 and level 9 gives 12.
    static constexpr std::array<double, 6> sizes{21, 17, 15, 13, 12, 12};
    return sizes[std::size_t(std::clamp(level, 1, 6) - 1)];
}

QString MarkdownRenderer::bullet(int listDepth)
{
    if (listDepth <= 0)
        return QStringLiteral("\u2022");
    return listDepth == 1 ? QStringLiteral("\u25E6") : QStringLiteral("\u25AA");
}

QFont MarkdownRenderer::systemFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

std::unique_ptr<QTextDocument> MarkdownRenderer::render(const std::vector<MarkdownBlock>& blocks)
{
    // Allowances are per render: without these resets a second call would start with what the
    // first had used up.
    budget = MarkdownBudget();
    images.imageBudget = MarkdownImages::imageTries;
    diagrams = 0;
    equations = 0;
    equationsLeft = 0;
    tables.clear();

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    Writer out(*document);
    Context root;
    root.frame = document->rootFrame();
    // One edit: Qt rescans the whole frame tree at the end of every edit that added a frame.
    QTextCursor edit(document.get());
    edit.beginEditBlock();
    // If this throws, the unique_ptr frees the half-built document, so a caller never receives
    // part of one.
    renderBlocks(blocks, out, root);
    out.finish();
    edit.endEditBlock();
    // Qt's count includes paragraph separators as well as text. It is tested once, at the end, on
    // the finished document.
    if (document->characterCount() > textUnitLimit)
        throw MarkdownLimitExceeded();
    return document;
}

void MarkdownRenderer::checkCancelled() const
{
    m_cancel.throwIfCancelled();
}

void MarkdownRenderer::nodeCharge()
{
    MarkdownBudget::charge(budget.nodes);
}

void MarkdownRenderer::renderBlocks(std::span<const MarkdownBlock> blocks, Writer& out, const Context& context)
{
    for (const MarkdownBlock& block : blocks) {
        checkCancelled();
        // Charged at each level of nesting: a quote holding two paragraphs costs three nodes.
        nodeCharge();
        renderBlock(block, out, context);
    }
}

void MarkdownRenderer::renderBlock(const MarkdownBlock& block, Writer& out, const Context& context)
{
    switch (block.kind) {
    case MarkdownBlock::Kind::heading:
        heading(block.level, block.text, out, context);
        break;
    case MarkdownBlock::Kind::paragraph:
        paragraph(block.text, out, context);
        break;
    case MarkdownBlock::Kind::code:
        code(block.text, block.language, out, context);
        break;
    case MarkdownBlock::Kind::quote:
        quote(block.blocks, out, context);
        break;
    case MarkdownBlock::Kind::list:
        list(block.ordered, block.start, block.items, out, context);
        break;
    case MarkdownBlock::Kind::table:
        table(block.header, block.alignments, block.rows, out, context);
        break;
    case MarkdownBlock::Kind::html:
        // The reduced block goes through renderBlocks and is charged as a second node. It is a
        // heading or a paragraph, so the recursion ends there. Without a result nothing is drawn.
        if (std::optional<MarkdownBlock> reduced = htmlBlocks(block.text))
            renderBlocks(std::span(&*reduced, 1), out, context);
        break;
    case MarkdownBlock::Kind::rule:
        rule(out, context);
        break;
    }
}

QTextBlockFormat MarkdownRenderer::paragraphStyle(const Context& context, std::optional<double> after,
                                                  double before) const
{
    QTextBlockFormat style;
    style.setLeftMargin(context.indent);
    style.setTextIndent(0);
    style.setLineHeight(118, QTextBlockFormat::ProportionalHeight);
    // An absent value means the default spacing, while 0 really means no space.
    style.setBottomMargin(after.value_or(blockSpacing));
    style.setTopMargin(before);
    return style;
}

QTextCharFormat MarkdownRenderer::charFormat(double size, QFont::Weight weight, MarkdownColorRole role) const
{
    QTextCharFormat format;
    format.setFont(systemFont(size, weight));
    MarkdownColors::setForeground(format, role, m_palette);
    return format;
}

void MarkdownRenderer::paragraph(const QString& text, Writer& out, const Context& context)
{
    const MarkdownColorRole role = context.quoted ? MarkdownColorRole::secondary : MarkdownColorRole::label;
    out.begin(paragraphStyle(context, blockSpacing, 0), charFormat(bodySize, QFont::Normal, role));
    inlineText(text, bodySize, QFont::Normal, role, out);
}

void MarkdownRenderer::heading(int level, const QString& text, Writer& out, const Context& context)
{
    const double size = headingSize(level);
    const bool major = level < 3;
    // The first heading of a document gets no space above, so the text starts at the top.
    const double before = out.isEmpty() ? 0 : major ? 12 : 8;
    QTextBlockFormat style = paragraphStyle(context, major ? 10 : 6, before);
    style.setLineHeight(105, QTextBlockFormat::ProportionalHeight);
    const MarkdownColorRole role = level >= 6 || context.quoted ? MarkdownColorRole::secondary : MarkdownColorRole::label;
    const QFont::Weight weight = major ? QFont::Bold : QFont::DemiBold;
    QTextFrame* underline = nullptr;
    if (major) {
        // The underline sits 6 below the text, then the heading's own space follows the frame.
        QTextFrameFormat frame = blockFrame(FrameKind::heading, context.indent);
        MarkdownColors::setBorder(frame, MarkdownColorRole::separator, m_palette);
        frame.setTopMargin(before);
        // Must be read before the paragraph's bottom margin is overwritten with 6 below.
        frame.setBottomMargin(style.bottomMargin());
        underline = out.openFrame(frame);
        style.setLeftMargin(0);
        style.setTopMargin(0);
        style.setBottomMargin(6);
    }
    out.begin(style, charFormat(size, weight, role));
    inlineText(text, size, weight, role, out);
    if (underline)
        out.closeFrame(underline);
}

void MarkdownRenderer::rule(Writer& out, const Context& context)
{
    budget.reserveText(QString());
    QTextFrameFormat frame = blockFrame(FrameKind::rule, context.indent);
    MarkdownColors::setBorder(frame, MarkdownColorRole::separator, m_palette);
    frame.setTopMargin(6);
    frame.setBottomMargin(14);
    QTextFrame* line = out.openFrame(frame);
    QTextBlockFormat style;
    // A fixed height of 1 keeps the paragraph in the frame from opening a full text line around
    // the rule.
    style.setLineHeight(1, QTextBlockFormat::FixedHeight);
    QTextCharFormat tiny;
    tiny.setFont(systemFont(1));
    out.begin(style, tiny);
    // A zero-width space gives the paragraph content without showing anything.
    out.text(QStringLiteral("\u200B"), tiny);
    out.closeFrame(line);
}

void MarkdownRenderer::quote(const std::vector<MarkdownBlock>& blocks, Writer& out, const Context& context)
{
    const int before = out.written();
    QTextFrameFormat frame = blockFrame(FrameKind::quote, context.indent);
    frame.setPadding(2);
    frame.setBottomMargin(blockSpacing);
    // Only the copy is changed, so blocks after the quote keep the outer settings. The list depth
    // is inherited: a list in a quote inside a list item still counts as nested.
    Context inner = context;
    inner.frame = out.openFrame(frame);
    inner.quoted = true;
    // The bar and its gap: 14 from the frame's edge to the text, 2 of it the frame's padding.
    inner.indent = 12;
    // Adds up over nesting: a top-level quote takes 4, and one directly inside it adds 12 + 4,
    // giving 20.
    inner.frameInset = context.frameInset + horizontalChrome(frame);
    renderBlocks(blocks, out, inner);
    // The frame's bottom margin already separates the quote from what follows; the last
    // paragraph's own spacing would add to it inside the bar.
    out.setTrailingSpacing(0, before);
    out.closeFrame(inner.frame);
}

void MarkdownRenderer::code(const QString& text, const QString& language, Writer& out, const Context& context)
{
    // Charged before the frame and its lines are built, so code past the budget stops the render
    // early.
    budget.reserveText(text);
    QTextFrameFormat frame = blockFrame(FrameKind::code, context.indent);
    frame.setPadding(9);
    frame.setTopMargin(2);
    frame.setBottomMargin(blockSpacing);
    QTextFrame* box = out.openFrame(frame);

    QTextBlockFormat style;
    style.setLineHeight(16, QTextBlockFormat::FixedHeight);
    // Qt pads frames evenly: the two more of each side go to the lines.
    style.setLeftMargin(2);
    style.setRightMargin(2);
    QTextCharFormat format = CodeTheme::baseFormat(codeThemeSize);
    // An empty fence still gets one line, so its box has height. The placeholders below store the
    // original text, not this space.
    const QString body = text.isEmpty() ? QStringLiteral(" ") : text;
    const QString word = language.toLower();

    // The size limit counts UTF-8 bytes, not QString units: 20,000 characters of three bytes each
    // exceed it. A fence past either limit is shown as ordinary code.
    if (word == QLatin1String("mermaid") && diagrams < diagramLimit && text.toUtf8().size() <= diagramByteLimit) {
        ++diagrams;
        format.setProperty(mermaidSource, text);
        // The same format is used for every line below, so the lines of one fence share one ID and
        // belong to one placeholder.
        format.setProperty(assetID, newAssetID());
    }
    const bool mathFence = isMathFence(word) && std::size_t(text.toUtf8().size()) <= MarkdownMath::sourceByteLimit;
    // Only fences within the size limit count as left over; a longer one shows its source without
    // being counted.
    if (mathFence && equations >= equationLimit)
        ++equationsLeft;
    if (mathFence && equations < equationLimit) {
        ++equations;
        // Stores the formula with its source rewritten between $$ lines, whichever fence word
        // introduced it.
        const MarkdownMath::Equation equation{text, QStringLiteral("$$\n") + text + QStringLiteral("\n$$"), true};
        format.setProperty(MarkdownMath::sourceKey, equation.attribute());
        format.setProperty(assetID, newAssetID());
    }

    int start = -1;
    // Each source line becomes its own paragraph. A paragraph break takes one document position,
    // like the line feed it replaces, so offset n in `body` lies at start + n. The colouring below
    // relies on this.
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        out.begin(style, format);
        if (start < 0)
            start = out.position();
        out.text(line, format);
    }
    // Longer code stays whole but uncoloured, which bounds the lexer's work.
    if (body.size() <= highlightUnitLimit) {
        if (const std::optional<Language> found = Languages::detectFenceInfo(language)) {
            const std::vector<Token> tokens = SyntaxHighlighter::tokens(body, found->lexer);
            // Paid before the colours are applied, since each token can add a formatting run to
            // the document.
            MarkdownBudget::charge(budget.runs, qint64(tokens.size()));
            CodeTheme::apply(tokens, out.document(), start, codeThemeSize, CodeTheme::appearance(m_palette));
        }
    }
    out.closeFrame(box);
}

void MarkdownRenderer::inlineText(const QString& text, double size, QFont::Weight weight, MarkdownColorRole role,
                                  Writer& out)
{
    // Fenced and inline formulas share one allowance per document.
    m_inline.equations = equations;
    // The counts go in before the call and come back after it. Without the copy back, each piece
    // of text would start from the old count and the limit would not hold: after 10 fenced
    // formulas, a paragraph with 3 should leave 13.
    m_inline.equationsLeft = equationsLeft;
    const std::vector<MarkdownStyledRun> runs = m_inline.inlineText(text, size, weight, role);
    equations = m_inline.equations;
    equationsLeft = m_inline.equationsLeft;
    // The runs are complete before insertion starts, so a throw while producing them leaves the
    // current paragraph without partial text.
    MarkdownInlineText::insert(out.cursor(), runs);
}

} // namespace vf
