#pragma once

#include "Markdown/MarkdownDocument.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QPalette>
#include <QString>

class QTextDocument;

namespace vf::MarkdownLoader {

// The size of the code font a document over the Markdown limits is shown in.
inline constexpr double sourceFontSize = 11.5;

// The file's text made safe for the text system: an object replacement character would be taken
// for a picture and a paragraph separator for a block break, so they become U+FFFD and "¶".
QString cleaned(QString text);

// Reads, parses and renders the file (at most the text reader's limit) into a document whose
// storage belongs to the main thread; a document over a Markdown limit comes back as its source.
// Blocks: runs on the preview's own thread. Throws PreviewError (empty, unsupported), the text
// reader's errors, the word counter's error, or the token's cancellation.
// `palette` gives the first colours (taken on the main thread; a palette change recolours later).
MarkdownDocument load(const URL& url, const QPalette& palette, const CancelToken& token);

// The same for text already read: `isTruncated` tells that it is the first part of a longer file;
// `folder` is where the document's links and pictures are taken from.
MarkdownDocument render(const QString& text, bool isTruncated, const URL& folder, const QPalette& palette,
                        const CancelToken& token);

// Takes Qt's square fill off inline code: the view paints it rounded, narrower than the line.
// Again after every recolouring, which gives the fill back.
void unfillInlineCode(QTextDocument& document);

} // namespace vf::MarkdownLoader
