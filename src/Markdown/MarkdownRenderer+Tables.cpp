/*
 * Builds a QTextTable cell by cell and records beside it what column sizing needs later. The
 * limits are checked and the budget charged before Qt creates anything, so an oversized table
 * costs no layout. Each row writes its cells through the shared writer, then measures the styled
 * text just inserted and raises the column's preferred width to fit. The header travels the same
 * path as row 0, differing in weight and background.
 */
#include "Markdown/MarkdownRenderer.h"

#include "Markdown/MarkdownTextFailure.h"
#include "Markdown/MarkdownWriter.h"
#include "Previews/WQPreviewTextBuilder.h"

#include <QTextDocumentFragment>
#include <QTextTable>

#include <cmath>

namespace vf {

namespace {

constexpr int columnLimit = 20;
// Counts body rows; the header comes on top of it.
constexpr qsizetype rowLimit = 200;

QTextTableCellFormat cellFormat(std::optional<MarkdownColorRole> background, const QPalette& palette)
{
    QTextTableCellFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setTopPadding(5);
    format.setBottomPadding(5);
    format.setLeftPadding(8);
    format.setRightPadding(8);
    MarkdownColors::setCell(format, background, palette);
    return format;
}

} // namespace

void MarkdownRenderer::table(const QStringList& header, const std::vector<Qt::AlignmentFlag>& alignments,
                             const std::vector<QStringList>& rows, Writer& out, const Context& context)
{
    const qsizetype columns = header.size();
    // The header alone decides the column count, so without one the body rows are dropped as well.
    if (columns == 0)
        return;
    if (columns > columnLimit || qsizetype(rows.size()) > rowLimit)
        throw MarkdownLimitExceeded();
    MarkdownBudget::charge(budget.tables);
    // The header row is paid for too: 3 columns and 4 body rows cost 15 cells, even where a row is
    // short.
    MarkdownBudget::charge(budget.cells, columns * (qint64(rows.size()) + 1));

    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorder(1);
    MarkdownColors::setBorder(format, MarkdownColorRole::separator, m_palette);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setLeftMargin(context.indent);
    format.setTopMargin(2);
    format.setBottomMargin(blockSpacing);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setProperty(MarkdownAttributes::blockKind, int(FrameKind::table));
    QTextTable* made = out.openTable(int(rows.size()) + 1, int(columns), format);
    tables.emplace_back(made, std::size_t(columns));
    // The reference holds while nothing is appended to `tables`; the rows below write inline text,
    // which adds no table.
    MarkdownTable& record = tables.back();
    // For a table directly in a top-level quote this is 12 of indent plus 4 of frame padding, 16
    // in total.
    record.availableInset = context.indent + context.frameInset;

    tableRow(header, 0, alignments, out, context, record);
    for (std::size_t row = 0; row < rows.size(); ++row)
        tableRow(rows[row], int(row) + 1, alignments, out, context, record);
    out.leaveFrame(made);
}

void MarkdownRenderer::tableRow(const QStringList& cells, int row, const std::vector<Qt::AlignmentFlag>& alignments,
                                Writer& out, const Context& context, MarkdownTable& record)
{
    checkCancelled();
    QTextTable* made = record.table();
    const int columns = made->columns();
    const MarkdownColorRole role = context.quoted ? MarkdownColorRole::secondary : MarkdownColorRole::label;
    const QFont::Weight weight = row == 0 ? QFont::DemiBold : QFont::Normal;
    constexpr double size = 12;
    // Surplus cells are dropped. Cells missing from a short row stay empty and get neither a
    // record entry nor a cell format.
    for (int column = 0; column < std::min<int>(columns, int(cells.size())); ++column) {
        QTextTableCell cell = made->cellAt(row, column);
        record.add(cell);

        QTextBlockFormat style;
        style.setAlignment(std::size_t(column) < alignments.size() ? alignments[std::size_t(column)] : Qt::AlignLeft);
        style.setLineHeight(110, QTextBlockFormat::ProportionalHeight);
        out.enterCell(cell.firstCursorPosition());
        const QTextCharFormat end = charFormat(size, weight, role);
        out.begin(style, end);
        // Taken after begin() and before the text, so the selection below spans just this cell's
        // content.
        const int start = out.position();
        inlineText(cells[column], size, weight, role, out);

        QTextCursor text(&out.document());
        text.setPosition(start);
        text.setPosition(out.position(), QTextCursor::KeepAnchor);
        PreviewTextError error;
        // Measuring after insertion counts the fonts of the styled runs, which the raw Markdown in
        // `cells` would not show.
        const std::optional<double> width = WQPreviewTextBuilder::widthOfString(text.selection(), &error);
        if (!width)
            throw MarkdownTextFailure(std::move(error));
        QTextTableCellFormat format =
            cellFormat(row == 0 ? std::optional(MarkdownColorRole::tableHeader) : std::nullopt, m_palette);
        format.setFont(end.font());
        cell.setFormat(format);
        // Keeps the widest cell so far: texts of 31.2 and 48.5 leave 49 plus cellChrome, whichever
        // comes first.
        double& preferred = record.preferredWidths[std::size_t(column)];
        preferred = std::max(preferred, std::ceil(*width) + MarkdownTable::cellChrome);
    }
}

} // namespace vf
