#pragma once

#include "Previews/WQPreviewError.h"

#include <QString>
#include <QTextDocumentFragment>
#include <QTextTableCell>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QTextTable;

namespace vf {

// Text operations of the styled-text previews that may run on any thread, guarded like the text
// view: nothing they call may throw past them. Each fills `error` (and logs) only when given one.
namespace WQPreviewTextBuilder {

// The drawing width of the styled text; none (code 2, "text measurement") for a width that is
// negative or not finite. An empty text is 0 wide.
std::optional<double> widthOfString(const QTextDocumentFragment& text, PreviewTextError* error = nullptr);
// The number of words in the text.
std::optional<std::size_t> wordCountInString(const QString& text, PreviewTextError* error = nullptr);
// The text with its inline Markdown (emphasis, code, strikethrough, links made absolute against
// `baseURL`) styled by InlineMarkdown and its line breaks and leading spaces kept; block syntax
// (headings, lists, quotes, rules) and HTML stay text, pictures show their alternative text.
// Text the parser makes nothing of stays plain. None ("inline Markdown") when parsing failed.
std::optional<QTextDocumentFragment> inlineMarkdown(const QString& text, const QUrl& baseURL,
                                                     PreviewTextError* error = nullptr);
// Fits a table into `available` points: the table that wide, and the column each listed cell
// starts in as wide as that column's given width less 18 (at least 1). False, with nothing
// changed, for a width or column width that is not finite and positive or a cell outside the
// widths (code 2, "table dimensions"), or when the text system failed ("table fitting").
bool fitTable(QTextTable& table, const std::vector<QTextTableCell>& cells, const std::vector<double>& widths,
              double available, PreviewTextError* error = nullptr);

} // namespace WQPreviewTextBuilder

// A new document holding the styled text, with undo off; none when making it failed (logged as
// "text storage creation").
std::unique_ptr<QTextDocument> WQCreatePreviewTextStorage(const QTextDocumentFragment& text);

} // namespace vf
