#include "Previews/WQPreviewTextBuilder.h"

#include <QRegularExpression>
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

template<class T>
std::optional<T> failWith(PreviewTextError* error, const char* operation, std::exception_ptr exception = nullptr)
{
    if (error)
        *error = WQPreviewError(QString::fromLatin1(operation), exception);
    return std::nullopt;
}

// A line that Markdown would read as the start of a block (heading, quote, list item, rule, fence)
// keeps that marker as text: a backslash escapes it.
QString inlineOnly(const QString& line)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}(?:[ \\t]|$)"));
    static const QRegularExpression bullet(QStringLiteral("^[-+*](?:[ \\t]|$)"));
    static const QRegularExpression rule(QStringLiteral("^(?:(?:\\*[ \\t]*){3,}|(?:-[ \\t]*){3,}|(?:_[ \\t]*){3,})$"));
    static const QRegularExpression fence(QStringLiteral("^(?:`{3,}|~{3,})"));
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})([.)])(?:[ \\t]|$)"));
    if (line.startsWith(QLatin1Char('>')) || heading.match(line).hasMatch() || bullet.match(line).hasMatch()
        || rule.match(line).hasMatch() || fence.match(line).hasMatch())
        return QLatin1Char('\\') + line;
    if (const QRegularExpressionMatch number = ordered.match(line); number.hasMatch())
        return number.captured(1) + QLatin1Char('\\') + line.mid(number.capturedLength(1));
    return line;
}

// A fragment keeps no base address: its links are made absolute against it.
void resolveLinks(QTextDocument& document, const QUrl& baseURL)
{
    if (baseURL.isEmpty())
        return;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor())
                continue;
            format.setAnchorHref(baseURL.resolved(QUrl(format.anchorHref())).toString());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

} // namespace

std::optional<QTextDocumentFragment> inlineMarkdown(const QString& text, const QUrl& baseURL, PreviewTextError* error)
{
    try {
        QTextDocument result;
        result.setUndoRedoEnabled(false);
        QTextCursor out(&result);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out.insertText(QString(QChar::LineSeparator));
            const QString& line = lines[i];
            // Leading spaces would make a code block; they stay as typed.
            const qsizetype lead = std::find_if(line.begin(), line.end(), [](QChar c) {
                                       return c != QLatin1Char(' ') && c != QLatin1Char('\t');
                                   }) - line.begin();
            out.insertText(line.left(lead));
            const QString rest = line.mid(lead);
            if (rest.isEmpty())
                continue;
            QTextDocument parsed;
            parsed.setUndoRedoEnabled(false);
            parsed.setBaseUrl(baseURL);
            // HTML is never interpreted: it could make the document load files.
            parsed.setMarkdown(inlineOnly(rest), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectCommonMark)
                                                     | QTextDocument::MarkdownNoHTML);
            if (parsed.isEmpty()) {
                out.insertText(rest);
                continue;
            }
            resolveLinks(parsed, baseURL);
            QTextCursor all(&parsed);
            all.select(QTextCursor::Document);
            out.insertFragment(all.selection());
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
    bool valid = usable(available) && std::all_of(widths.begin(), widths.end(), usable);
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
        columns.resize(std::max<qsizetype>(columns.size(), table.columns()));
        for (const QTextTableCell& cell : cells) {
            const double width = std::max(widths[std::size_t(cell.column())] - 18, 1.0);
            if (cell.column() < columns.size())
                columns[cell.column()] = QTextLength(QTextLength::FixedLength, std::abs(width));
        }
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
        document.setDocumentMargin(0);
        QTextCursor(&document).insertFragment(text);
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
        WQPreviewError(QStringLiteral("text storage creation"), std::current_exception());
        return nullptr;
    }
}

} // namespace vf
