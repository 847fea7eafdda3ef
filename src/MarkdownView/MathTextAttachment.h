#pragma once

#include <QObject>
#include <QSizeF>
#include <QTextFormat>
#include <QTextObjectInterface>

#include <optional>

class QTextDocument;

namespace vf {

// The picture of one formula in the text, sitting on the line's baseline: the part of it below
// the baseline (its descent) keeps its proportion when the view shrinks it to fit. Qt puts an
// inline object wholly above the baseline unless it is aligned to the middle; the object is
// therefore middle-aligned and padded with transparent room above or below, so that its centre
// lands where the picture's baseline does. The picture is the document's image resource named
// by the format; the sizes shown are the format's image width and height, as for Qt's images.
// Main thread only.
class MathTextAttachment final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 0x4d;
    // The picture's width in points when it was made, and its descent below the baseline then.
    static constexpr int naturalWidthProperty = QTextFormat::UserProperty + 0x4d10;
    static constexpr int descentProperty = QTextFormat::UserProperty + 0x4d11;

    // The format of a formula picture of `size` points with `descent` points below the baseline,
    // shown at its own size, on top of `base` (the placeholder's own properties stay); none when
    // the size is not finite and positive or the descent lies outside 0 to the height.
    static std::optional<QTextCharFormat> make(QSizeF size, double descent, const QString& imageName,
                                               QTextCharFormat base = {});
    // Shows the picture `width` points wide, keeping its shape.
    static void setShownWidth(QTextCharFormat& format, double width);
    // The descent at the width shown: the picture's y offset is its negative.
    static double shownDescent(const QTextFormat& format);

    // Lets the document's layout draw formula pictures; once per document.
    static void install(QTextDocument& document);

    // Where the picture goes inside the object's box, as the layout places that box.
    static QRectF pictureRect(const QRectF& box, const QTextFormat& format);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    explicit MathTextAttachment(QObject* parent) : QObject(parent) {}
    // The transparent room the box adds above (first) and below (second) the picture.
    static std::pair<double, double> padding(const QTextFormat& format);
};

} // namespace vf
