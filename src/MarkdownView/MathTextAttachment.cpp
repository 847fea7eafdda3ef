/*
 * Carries a formula's picture through a text document as a custom inline object: a character
 * format holds its resource name, shown size, natural width and descent, and the layout calls back
 * for room and painting. The natural width and descent stay as made, and what is shown is derived
 * from them and the current width. Measuring and painting both rest on the same padding, so the
 * room reserved and the place painted agree. The handler must be installed on a document before
 * its layout can ask for either.
 */
#include "MarkdownView/MathTextAttachment.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vf {

std::optional<QTextCharFormat> MathTextAttachment::make(QSizeF size, double descent, const QString& imageName,
                                                        QTextCharFormat base)
{
    const double width = size.width();
    const double height = size.height();
    // The condition is negated as a whole so that NaN is refused along with zero, negative and
    // infinite sizes. The width kept here later serves as a divisor.
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0))
        return std::nullopt;
    if (!(std::isfinite(descent) && descent >= 0 && descent <= height))
        return std::nullopt;
    base.setObjectType(objectType);
    base.setProperty(QTextFormat::ImageName, imageName);
    base.setProperty(QTextFormat::ImageWidth, width);
    base.setProperty(QTextFormat::ImageHeight, height);
    base.setProperty(naturalWidthProperty, width);
    base.setProperty(descentProperty, descent);
    base.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return base;
}

void MathTextAttachment::setShownWidth(QTextCharFormat& format, double width)
{
    const double natural = format.doubleProperty(naturalWidthProperty);
    const double height = format.doubleProperty(QTextFormat::ImageHeight);
    const double shownWidth = format.doubleProperty(QTextFormat::ImageWidth);
    if (!(natural > 0 && shownWidth > 0 && width > 0))
        return;
    // Only the shown size changes. A picture 200 wide and 40 high with descent 10, set to width
    // 100, becomes 20 high, and shownDescent then gives 10 * 100 / 200 = 5.
    format.setProperty(QTextFormat::ImageHeight, height * width / shownWidth);
    format.setProperty(QTextFormat::ImageWidth, width);
}

double MathTextAttachment::shownDescent(const QTextFormat& format)
{
    const double natural = format.doubleProperty(naturalWidthProperty);
    if (!(natural > 0))
        return 0;
    return format.doubleProperty(descentProperty) * format.doubleProperty(QTextFormat::ImageWidth) / natural;
}

void MathTextAttachment::install(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // The layout is the handler's parent and deletes it, so a repeated call must not add another.
    if (layout->handlerForObject(objectType))
        return;
    layout->registerHandler(objectType, new MathTextAttachment(layout));
}

std::pair<double, double> MathTextAttachment::padding(const QTextFormat& format)
{
    // Qt centres a middle-aligned box of height T half an x-height above the baseline: it
    // reaches (T + x/2) / 2 above and (T - x/2) / 2 below. The box must hold the picture's
    // part above the baseline and its descent.
    const double height = format.doubleProperty(QTextFormat::ImageHeight);
    const double below = shownDescent(format);
    const double above = height - below;
    const double halfX = QFontMetrics(format.toCharFormat().font()).xHeight() / 2.0;
    // The larger demand wins and the other side gets the spare room. Height 20, descent 5 and
    // x-height 8 give above 15 and halfX 4, so total is max(26, 14) = 26, top 0 and bottom 6. With
    // descent 15 total is 34, top 14 and bottom 0.
    const double total = std::max(2 * above - halfX, 2 * below + halfX);
    const double top = (total + halfX) / 2 - above;
    return {top, total - height - top};
}

QRectF MathTextAttachment::pictureRect(const QRectF& box, const QTextFormat& format)
{
    const auto [top, bottom] = padding(format);
    (void)bottom;
    return QRectF(box.left(), box.top() + top, format.doubleProperty(QTextFormat::ImageWidth),
                  format.doubleProperty(QTextFormat::ImageHeight));
}

QSizeF MathTextAttachment::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const auto [top, bottom] = padding(format);
    return QSizeF(format.doubleProperty(QTextFormat::ImageWidth),
                  top + format.doubleProperty(QTextFormat::ImageHeight) + bottom);
}

void MathTextAttachment::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                                    const QTextFormat& format)
{
    const QVariant picture =
        document->resource(QTextDocument::ImageResource, QUrl(format.stringProperty(QTextFormat::ImageName)));
    // A missing resource gives an invalid variant, which also ends here: the room stays reserved
    // but nothing is painted.
    if (picture.metaType().id() != QMetaType::QImage)
        return;
    const QImage image = picture.value<QImage>();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(pictureRect(rect, format), image);
    painter->restore();
}

} // namespace vf
