/*
 * Lays lists out as plain paragraphs on two tab stops, one for the marker and one for the text,
 * instead of using Qt's own list objects. The geometry is worked out once per list from its widest
 * number and shared by its items. Each item puts its marker and first paragraph on one line, then
 * sends its remaining blocks back through renderBlocks with the indent moved to the text column.
 * Nesting comes from that recursion alone: the inherited indent places an inner list, and the list
 * depth picks its bullet and closing space.
 */
#include "Markdown/MarkdownRenderer.h"

#include "Markdown/MarkdownTextFailure.h"
#include "Markdown/MarkdownWriter.h"
#include "Previews/WQPreviewTextBuilder.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// Measures in a scratch document through the same text builder that measures table cells. A failed
// measurement throws and so ends the whole render.
double measure(const QString& text, const QFont& font)
{
    QTextDocument scratch;
    scratch.setUndoRedoEnabled(false);
    QTextCharFormat format;
    format.setFont(font);
    QTextCursor(&scratch).insertText(text, format);
    PreviewTextError error;
    const std::optional<double> width = WQPreviewTextBuilder::widthOfString(QTextDocumentFragment(&scratch), &error);
    if (!width)
        throw MarkdownTextFailure(std::move(error));
    return *width;
}

} // namespace

void MarkdownRenderer::list(bool ordered, int start, const std::vector<MarkdownListItem>& items, Writer& out,
                            const Context& context)
{
    // 64 bits keep the numbering from overflowing: a start of 999,999,999 with three items ends at
    // 1,000,000,001.
    const qint64 first = std::clamp<qint64>(start, 0, 999'999'999);
    const int listStart = out.written();
    const QFont numberFont = systemFont(bodySize);
    // Measuring the last number is enough, since it has the most digits: five items from 8 end at
    // "12.".
    const double markerWidth =
        ordered && !items.empty() ? measure(QString::number(first + qint64(items.size()) - 1) + QLatin1Char('.'), numberFont)
                                  : 0;
    // A marker 15.2 wide gives 16 + 8 = 24, with numbers ending at 18. One 9 wide gives 17, so
    // listColumn's 20 wins and numbers end at 14.
    const double column = std::max(std::ceil(markerWidth) + 8, listColumn);
    const double textIndent = context.indent + column;
    // Qt measures tab stops from where the first line starts, the context's indent.
    const double markerStop = ordered ? column - 6 : column * 0.5 - 2;

    QTextBlockFormat style = paragraphStyle(context, 4, 0);
    // Qt measures the first line's indent from the others'.
    style.setLeftMargin(textIndent);
    // The negative indent makes a hanging paragraph: with a context indent of 20 and a column of
    // 20, wrapped lines start at 40 and the marker line at 20.
    style.setTextIndent(context.indent - textIndent);
    style.setTabPositions({QTextOption::Tab(markerStop, ordered ? QTextOption::RightTab : QTextOption::CenterTab),
                           QTextOption::Tab(column, QTextOption::LeftTab)});
    QTextCharFormat markerFormat;
    markerFormat.setFont(ordered ? numberFont : systemFont(bodySize));
    MarkdownColors::setForeground(markerFormat, MarkdownColorRole::secondary, m_palette);

    for (std::size_t index = 0; index < items.size(); ++index) {
        const MarkdownListItem& item = items[index];
        checkCancelled();
        nodeCharge();
        budget.reserveText(QString());
        const QString marker = ordered ? QString::number(first + qint64(index)) + QLatin1Char('.') : bullet(context.listDepth);
        listItem(item, marker, markerFormat, style, out, context, textIndent);
    }
    // Replaces the last item's spacing: a nested list closes with the 4 used between items, so the
    // outer list keeps an even rhythm.
    out.setTrailingSpacing(context.listDepth > 0 ? 4 : blockSpacing, listStart);
}

void MarkdownRenderer::listItem(const MarkdownListItem& item, const QString& marker, const QTextCharFormat& markerFormat,
                                const QTextBlockFormat& style, Writer& out, const Context& context, double textIndent)
{
    const MarkdownColorRole role = context.quoted ? MarkdownColorRole::secondary : MarkdownColorRole::label;
    QTextCharFormat tab;
    tab.setFont(systemFont(bodySize));
    out.begin(style, charFormat(bodySize, QFont::Normal, role));
    out.text(QStringLiteral("\t"), tab);
    // This tests whether the item has a box at all; its value picks which one. A box replaces the
    // number in ordered lists too, but numbering follows the index, so the item after a boxed
    // second one still shows 3.
    if (item.checked)
        out.cursor().insertImage(taskBox(*item.checked, out.document()));
    else
        out.text(marker, markerFormat);
    out.text(QStringLiteral("\t"), tab);
    auto rest = item.blocks.begin();
    // This paragraph bypasses renderBlocks, so its node is charged here. An item that opens with
    // another kind, such as code, keeps the marker alone on its line.
    if (rest != item.blocks.end() && rest->kind == MarkdownBlock::Kind::paragraph) {
        nodeCharge();
        inlineText(rest->text, bodySize, QFont::Normal, role, out);
        ++rest;
    }
    if (rest == item.blocks.end())
        return;
    Context inner = context;
    ++inner.listDepth;
    // The indent is absolute within the current frame, not added to the old one: textIndent
    // already includes it.
    inner.indent = textIndent;
    const int before = out.written();
    renderBlocks(std::span(rest, item.blocks.end()), out, inner);
    out.setTrailingSpacing(4, before);
}

QTextImageFormat MarkdownRenderer::taskBox(bool checked, QTextDocument& document) const
{
    const QString name = MarkdownColors::taskBoxName(checked);
    // The name differs by state, so a document holds at most two box images however many items it
    // has.
    if (!document.resource(QTextDocument::ImageResource, QUrl(name)).isValid())
        document.addResource(QTextDocument::ImageResource, QUrl(name), MarkdownColors::taskBox(checked, m_palette));
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(MarkdownColors::taskBoxSide);
    format.setHeight(MarkdownColors::taskBoxSide);
    const QString description = checked
        ? QCoreApplication::translate("Markdown", "Done", "Accessibility: a checked task-list item in a Markdown preview")
        : QCoreApplication::translate("Markdown", "To do", "Accessibility: an unchecked task-list item in a Markdown preview");
    format.setProperty(QTextFormat::ImageAltText, description);
    format.setProperty(QTextFormat::ImageTitle, description);
    return format;
}

} // namespace vf
