#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace vf {

// A line of text whose runs have their own font and colour. The runs cover the whole text in
// order, so every position has one font and one colour.
struct StyledText {
    QString text;
    QList<QTextLayout::FormatRange> formats;

    void append(const QString& part, const QFont& font, const QColor& color);
    // The font and colour at a position (in UTF-16 units); the first run's before the start.
    QFont fontAt(int position) const;
    QColor colorAt(int position) const;
    // Gives the positions from `start` on, `length` units long, another font and colour.
    void restyle(int start, int length, const QFont& font, const QColor& color);
    // The width the whole text takes on one line.
    qreal naturalWidth() const;
};

// The text cut in its middle, whole characters at a time, so that it fits `width`: the start
// and the end stay, "…" in the style of the first character cut takes the place of the rest.
// A text that fits comes back unchanged.
StyledText elidedInTheMiddle(const StyledText& text, qreal width);

// Draws the text cut to fit, at the left of `frame` and centred in its height.
void paintStyledText(QPainter& painter, const StyledText& text, const QRectF& frame);

} // namespace vf
