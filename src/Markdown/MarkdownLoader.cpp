/*
 * Takes a Markdown file from its address to a finished document ready for the main thread. load
 * reads the text and passes it to render, which refuses blank text, cleans it, parses it into
 * blocks and has them rendered. If a Markdown limit is crossed on the way, the same cleaned text
 * is laid out as plain source instead. Words are counted on whichever document results, and the
 * move to the application's thread must stay after all work on the storage.
 */
#include "Markdown/MarkdownLoader.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownParser.h"
#include "Markdown/MarkdownRenderer.h"
#include "Markdown/MarkdownTable.h"
#include "Previews/CodeTheme.h"
#include "Previews/PreviewError.h"
#include "Previews/WQPreviewTextBuilder.h"
#include "Support/TextFile.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <optional>

namespace vf::MarkdownLoader {

namespace {

// The whole text in the code font, as the code preview shows plain text.
std::unique_ptr<QTextDocument> sourceStorage(const QString& text)
{
    auto document = std::make_unique<QTextDocument>();
    // Switched off before the insertion, so that the whole text isn't recorded as an undo step.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    QTextBlockFormat lines;
    lines.setLineHeight(CodeTheme::lineHeight(sourceFontSize), QTextBlockFormat::FixedHeight);
    // Set on the first block before the text goes in; the blocks that insertText makes at line
    // ends take over its format.
    cursor.setBlockFormat(lines);
    cursor.insertText(text, CodeTheme::baseFormat(sourceFontSize));
    return document;
}

// An empty text counts as blank too.
bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QString cleaned(QString text)
{
    // Both replacements are one character for one, so the text keeps its length.
    text.replace(QChar(0xFFFC), QChar(0xFFFD));
    text.replace(QChar(0x2029), QChar(0x00B6));
    return text;
}

void unfillInlineCode(QTextDocument& document)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            QTextCharFormat format = piece.charFormat();
            if (!format.boolProperty(MarkdownAttributes::inlineCode) || format.background().style() == Qt::NoBrush)
                continue;
            // setCharFormat replaces the whole format, so the change is made on a copy of the
            // piece's own: font, role and inline-code flag stay.
            format.clearBackground();
            cursor.setPosition(piece.position());
            cursor.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

MarkdownDocument load(const URL& url, const QPalette& palette, const CancelToken& token)
{
    token.throwIfCancelled();
    const TextFile file = TextFile::read(url);
    return render(file.text, file.isTruncated, url.deletingLastPathComponent(), palette, token);
}

MarkdownDocument render(const QString& read, bool isTruncated, const URL& folder, const QPalette& palette,
                        const CancelToken& token)
{
    if (isBlank(read))
        throw PreviewError::empty();
    const QString text = cleaned(read);
    MarkdownDocument document;
    document.isTruncated = isTruncated;
    std::unique_ptr<QTextDocument> storage;
    // Both the parser and the renderer may throw the limit error, so one handler covers them.
    // Other errors and cancellation pass through.
    try {
        const std::vector<MarkdownBlock> blocks = MarkdownParser::parse(text, token);
        token.throwIfCancelled();
        MarkdownRenderer renderer(folder, palette, token);
        storage = renderer.render(blocks);
        document.tables = std::move(renderer.tables);
        document.equations = renderer.equations;
        document.equationsLeft = renderer.equationsLeft;
        unfillInlineCode(*storage);
    } catch (const MarkdownLimitExceeded&) {
        token.throwIfCancelled();
        storage = sourceStorage(text);
        // Tables point into the storage they were rendered in, so none may go along with the
        // source storage.
        document.tables.clear();
        document.isSource = true;
    }
    token.throwIfCancelled();
    if (!storage)
        throw PreviewError::unsupported();

    PreviewTextError failure;
    // Counted on the text as shown: Markdown marks are absent from a rendered document but present
    // in a source one.
    const std::optional<std::size_t> words = WQPreviewTextBuilder::wordCountInString(storage->toPlainText(), &failure);
    if (!words)
        throw failure;
    document.wordCount = *words;
    token.throwIfCancelled();

    storage->setUndoRedoEnabled(false);
    // The last step: from here the storage is the main thread's, and nothing here touches it.
    if (QCoreApplication* app = QCoreApplication::instance())
        storage->moveToThread(app->thread());
    document.storage = std::move(storage);
    return document;
}

} // namespace vf::MarkdownLoader
