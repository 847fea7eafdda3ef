#pragma once

#include "Previews/WQPreviewError.h"

#include <QString>
#include <QTextDocumentFragment>

#include <memory>
#include <optional>

class QTextDocument;

namespace vf {

// Text operations of the styled-text previews that may run on any thread, guarded like the text
// view: nothing they call may throw past them. Each fills `error` (and logs) only when given one.
namespace WQPreviewTextBuilder {

// The drawing width of the styled text; none (code 2, "text measurement") for a width that is
// negative or not finite. An empty text is 0 wide.
std::optional<double> widthOfString(const QTextDocumentFragment& text, PreviewTextError* error = nullptr);
// The number of words in the text.
std::optional<std::size_t> wordCountInString(const QString& text, PreviewTextError* error = nullptr);

} // namespace WQPreviewTextBuilder

// A new document holding the styled text, with undo off; none when making it failed (logged as
// "text storage creation").
std::unique_ptr<QTextDocument> WQCreatePreviewTextStorage(const QTextDocumentFragment& text);

} // namespace vf
