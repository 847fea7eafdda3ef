/*
 * Styles, measures and counts text and fits tables for the previews, reporting failure as a value
 * and not as an exception. Functions that take an error pass a caught exception or a refused input
 * through failWith and return an empty optional or false. Styling and measuring work in a
 * temporary document with undo off, while fitTable changes the caller's table in place.
 */
#include "Previews/WQPreviewTextBuilder.h"

#include "Syntax/InlineMarkdown.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace vf {

namespace WQPreviewTextBuilder {

namespace {

// WQPreviewError does the logging, so a null error skips the log line along with the record.
// fitTable calls this for that effect alone and returns false itself.
template<class T>
std::optional<T> failWith(PreviewTextError* error, const char* operation, std::exception_ptr exception = nullptr)
{
    if (error)
        *error = WQPreviewError(QString::fromLatin1(operation), exception);
    return std::nullopt;
}

// The parsed runs as character formats; HTML is shown as typed (it could make the document load
// files) and so are pictures' alternative texts.
QTextCharFormat formatOf(const InlineRun& run, const QUrl& baseURL)
{
    QTextCharFormat format;
    if (run.intents & InlineRun::emphasized)
        format.setFontItalic(true);
    if (run.intents & InlineRun::stronglyEmphasized)
        format.setFontWeight(QFont::Bold);
    if (run.intents & InlineRun::code) {
        format.setFontFixedPitch(true);
        format.setFontFamilies({QStringLiteral("monospace")});
    }
    if (run.intents & InlineRun::strikethrough)
        format.setFontStrikeOut(true);
    if (run.link) {
        format.setAnchor(true);
        // With a base whose path is /docs/a.md, the link notes.html resolves to /docs/notes.html;
        // with an empty base it stays as written.
        format.setAnchorHref(baseURL.isEmpty() ? *run.link : baseURL.resolved(QUrl(*run.link)).toString());
        format.setFontUnderline(true);
    }
    return format;
}

} // namespace

std::optional<QTextDocumentFragment> inlineMarkdown(const QString& text, const QUrl& baseURL, PreviewTextError* error)
{
    try {
        const InlineMarkdownText parsed = InlineMarkdown::parse(text);
        QTextDocument result;
        result.setUndoRedoEnabled(false);
        QTextCursor out(&result);
        // Only text covered by a run reaches the result. The start and length count in
        // parsed.text, not in the Markdown source, and must lie within it, as sliced() requires.
        for (const InlineRun& run : parsed.runs) {
            QString shown = parsed.text.sliced(run.start, run.length);
            // A line feed would start a new paragraph.
            shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
            out.insertText(shown, formatOf(run, baseURL));
        }
        return QTextDocumentFragment(&result);
    } catch (...) {
        return failWith<QTextDocumentFragment>(error, "inline Markdown", std::current_exception());
    }
}

bool fitTable(QTextTable& table, const std::vector<QTextTableCell>& cells, const std::vector<double>& widths,
              double available, PreviewTextError* error)
{
    const auto usable = [](double width) { return std::isfinite(width) && width > 0; };
    // NaN and infinity fail here as well. An empty list of widths passes all_of, but then any
    // listed cell fails, as its column can't be below 0.
    bool valid = usable(available) && std::all_of(widths.begin(), widths.end(), usable);
    // The loop further down indexes widths by column without a check of its own, so each cell must
    // pass here first.
    for (const QTextTableCell& cell : cells)
        valid = valid && cell.isValid() && cell.column() >= 0 && std::size_t(cell.column()) < widths.size();
    if (!valid) {
        failWith<bool>(error, "table dimensions");
        return false;
    }
    try {
        QTextTableFormat format = table.format();
        format.setWidth(QTextLength(QTextLength::FixedLength, std::abs(available)));
        QList<QTextLength> columns = format.columnWidthConstraints();
        // Padded with variable-length entries until there is one for each column. A column in
        // which no listed cell starts keeps the constraint it had.
        columns.resize(std::max<qsizetype>(columns.size(), table.columns()));
        for (const QTextTableCell& cell : cells) {
            // A given width of 120 becomes 102, and one of 10 becomes 1 instead of -8. Several
            // cells starting in one column write the same value.
            const double width = std::max(widths[std::size_t(cell.column())] - 18, 1.0);
            if (cell.column() < columns.size())
                columns[cell.column()] = QTextLength(QTextLength::FixedLength, std::abs(width));
        }
        // Format and columns are copies until setFormat, so an exception before it leaves the
        // table as it was.
        format.setColumnWidthConstraints(columns);
        table.setFormat(format);
        return true;
    } catch (...) {
        failWith<bool>(error, "table fitting", std::current_exception());
        return false;
    }
}

std::optional<double> widthOfString(const QTextDocumentFragment& text, PreviewTextError* error)
{
    try {
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        // The default margin would otherwise count into the measured width.
        document.setDocumentMargin(0);
        QTextCursor(&document).insertFragment(text);
        // No text width is set, so nothing wraps and the ideal width is that of the longest line.
        const double width = document.isEmpty() ? 0.0 : document.idealWidth();
        if (!std::isfinite(width) || width < 0)
            return failWith<double>(error, "text measurement");
        return width;
    } catch (...) {
        return failWith<double>(error, "text measurement", std::current_exception());
    }
}

std::optional<std::size_t> wordCountInString(const QString& text, PreviewTextError* error)
{
    try {
        std::size_t words = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        // In "one, two" the boundaries found are 3, 4, 5 and 8; only 3 and 8 end an item, so the
        // count is 2. Past the end the finder returns -1.
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            // A word ends here: a boundary that closes a run of letters or digits.
            if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
                ++words;
        }
        return words;
    } catch (...) {
        return failWith<std::size_t>(error, "word counting", std::current_exception());
    }
}

} // namespace WQPreviewTextBuilder

std::unique_ptr<QTextDocument> WQCreatePreviewTextStorage(const QTextDocumentFragment& text)
{
    try {
        auto document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        QTextCursor(document.get()).insertFragment(text);
        return document;
    } catch (...) {
        // Called directly, as there is no error to fill and failWith would then log nothing.
        WQPreviewError(QStringLiteral("text storage creation"), std::current_exception());
        return nullptr;
    }
}

} // namespace vf
