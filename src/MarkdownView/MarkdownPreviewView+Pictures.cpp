#include "MarkdownView/MarkdownPreviewView.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownRenderer.h"
#include "MarkdownView/MarkdownTextView.h"
#include "MarkdownView/MathTextAttachment.h"
#include "PreviewsView/PreviewTextSearch.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vf {

namespace {

// What one placeholder becomes: its picture's format, and whether it stands in a line of its own.
struct Replacement {
    PreviewTextRange range;
    QTextCharFormat format;
    // The placeholder's format without its asset: for the line breaks put around a block picture.
    QTextCharFormat plain;
    bool block = false;
};

QTextCharFormat formatAt(QTextDocument& document, qint64 location)
{
    QTextCursor cursor(&document);
    cursor.setPosition(int(location) + 1);
    return cursor.charFormat();
}

// The picture's format on top of the placeholder's, shown at most `widest` points wide; none when
// the picture has no usable size or a formula's descent does not fit it.
std::optional<QTextCharFormat> pictureFormat(const MarkdownAsset::Image& picture, const QTextCharFormat& base,
                                             const QString& name, double widest)
{
    const QSizeF size = picture.size;
    if (!(std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0))
        return std::nullopt;
    const double width = std::min(widest, size.width());
    if (picture.placeholder.isEquation()) {
        std::optional<QTextCharFormat> format = MathTextAttachment::make(size, picture.descent, name, base);
        if (format)
            MathTextAttachment::setShownWidth(*format, width);
        return format;
    }
    QTextCharFormat format = base;
    format.setObjectType(QTextFormat::ImageObject);
    format.setProperty(QTextFormat::ImageName, name);
    format.setProperty(QTextFormat::ImageWidth, width);
    format.setProperty(QTextFormat::ImageHeight, size.height() * width / size.width());
    return format;
}

void writeBlockPicture(QTextCursor& cursor, const Replacement& replacement)
{
    const QTextBlockFormat around = cursor.blockFormat();
    if (!cursor.atBlockStart())
        cursor.insertBlock(around, replacement.plain);
    const bool rest = !cursor.atBlockEnd();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), replacement.format);
    if (rest) {
        cursor.insertBlock(around, replacement.plain);
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    // The picture's own line: as high as the picture, centred.
    QTextBlockFormat line = around;
    line.setLineHeight(0, QTextBlockFormat::SingleHeight);
    line.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(line);
    // A picture drawn for a code block loses the block's fill and padding.
    QTextFrame* frame = cursor.currentFrame();
    if (frame && frame->frameFormat().intProperty(MarkdownAttributes::blockKind)
                     == int(MarkdownRenderer::FrameKind::code)) {
        QTextFrameFormat box = frame->frameFormat();
        box.clearProperty(MarkdownAttributes::blockKind);
        box.setPadding(0);
        frame->setFrameFormat(box);
    }
}

} // namespace

void MarkdownPreviewView::applyPictures(const std::vector<MarkdownAsset::Image>& pictures)
{
    if (retired() || !m_document || pictures.empty())
        return;
    QTextDocument& document = *m_document;
    const qint64 length = m_textView->textLength();
    const double widest = std::max(MarkdownTextView::availableWidth(m_textView->viewport()->width()) - 20, 1.0);
    std::vector<Replacement> replacements;
    std::vector<PreviewTextRange> ranges;
    std::vector<std::pair<QUrl, QImage>> resources;
    for (const MarkdownAsset::Image& picture : pictures) {
        const MarkdownAsset::Placeholder& placeholder = picture.placeholder;
        const PreviewTextRange range = placeholder.range;
        // The text must still hold every placeholder where it was found, or nothing changes.
        if (range.location < 0 || range.length < 1 || range.location >= length || range.end() > length)
            return;
        const QTextCharFormat base = formatAt(document, range.location);
        const QVariant id = base.property(MarkdownAttributes::assetID);
        if (id.metaType().id() != QMetaType::QString || id.toString() != placeholder.id)
            return;
        const QUrl name(QStringLiteral("vellfiles-asset:") + placeholder.id);
        std::optional<QTextCharFormat> format = pictureFormat(picture, base, name.toString(), widest);
        if (!format)
            return;
        QTextCharFormat plain = base;
        for (int property : {MarkdownAttributes::assetID, MarkdownAttributes::mermaidSource,
                             MarkdownAttributes::mathSource})
            plain.clearProperty(property);
        QImage image = picture.image;
        if (image.width() > 0)
            image.setDevicePixelRatio(image.width() / picture.size.width());
        resources.emplace_back(name, std::move(image));
        replacements.push_back({range, std::move(*format), std::move(plain), placeholder.isBlock()});
        ranges.push_back(range);
    }
    MathTextAttachment::install(document);
    for (auto& [name, image] : resources)
        document.addResource(QTextDocument::ImageResource, name, image);
    const bool written = m_textView->editRanges(ranges, [&](QTextCursor& cursor, std::size_t index) {
        const Replacement& replacement = replacements[index];
        cursor.removeSelectedText();
        if (replacement.block)
            writeBlockPicture(cursor, replacement);
        else
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), replacement.format);
    });
    if (!written)
        return;
    // Every picture now in the text, drawn by this pass or kept from an earlier one.
    m_textView->assets.clear();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(MarkdownAttributes::assetID) && format.hasProperty(QTextFormat::ImageName))
                m_textView->assets.push_back(fragment.position());
        }
    }
    ++m_picturesApplied;
    m_search->find(m_query);
}

} // namespace vf
