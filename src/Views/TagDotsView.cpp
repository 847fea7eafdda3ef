/*
 * Shows tags as a row of overlapping dots, either as a widget or through the static `draw` for
 * callers with their own painter. Both the size hint and the drawing layer come from `size`, so
 * the space asked for matches what is drawn. The setters ask for a new layout and repaint only
 * when their value really changes.
 */
#include "Views/TagDotsView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vf {

TagDotsView::TagDotsView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TagDotsView::setTags(const std::vector<FinderTag>& tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    updateGeometry();
    update();
    if (m_tags.empty()) {
        // The names of the previous tags must not stay behind for assistive tools.
        setAccessibleName(QString());
        return;
    }
    QStringList names;
    for (const FinderTag& tag : m_tags)
        names << tag.shownName();
    setAccessibleName(tr("Tags: %1", "Accessibility; the placeholder is a list of tag names").arg(names.join(QStringLiteral(", "))));
}

void TagDotsView::setDiameter(double diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    updateGeometry();
    update();
}

QSizeF TagDotsView::size(std::size_t count, double diameter)
{
    const std::size_t n = std::min<std::size_t>(count, 3);
    // The added 2 leaves one unit around the dots for the gap. Three dots of diameter 9 take 9 + 2
    // + 9 × 2 × 0.55 = 20.9 by 11. Zero is handled apart because n - 1 would wrap around.
    return {n == 0 ? 0.0 : diameter + 2 + diameter * double(n - 1) * 0.55, diameter + 2};
}

QSize TagDotsView::sizeHint() const
{
    const QSizeF exact = size(m_tags.size(), m_diameter);
    return {int(std::ceil(exact.width())), int(std::ceil(exact.height()))};
}

void TagDotsView::draw(QPainter& painter, const std::vector<FinderTag>& tags, QPointF origin, double diameter,
                       double alpha)
{
    if (tags.empty() || !painter.isActive())
        return;
    // With five tags this is 2, so the tags at 2, 3 and 4 are drawn.
    const std::size_t first = tags.size() > 3 ? tags.size() - 3 : 0;
    const QSizeF extent = size(tags.size(), diameter);
    // The group is drawn into a layer of its own, so cutting gaps never erases what lies below
    // it and the opacity applies once to the whole group.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // One spare unit on each side, matched by the translation below and the offset when the layer
    // is drawn. Scaling by the device's pixel ratio keeps the dots sharp.
    QImage layer((extent + QSizeF(2, 2)).toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Lives in its own block so that it has finished with the layer before the layer is drawn.
        QPainter group(&layer);
        group.setRenderHint(QPainter::Antialiasing);
        group.translate(1, 1);
        const QColor ring = QApplication::palette().color(QPalette::PlaceholderText);
        for (std::size_t i = first; i < tags.size(); ++i) {
            const QRectF dot(1 + double(i - first) * diameter * 0.55, 0, diameter, diameter);
            // Erases by the brush's opacity alone, so the black never shows. The hole is one unit
            // larger than the dot all round, which makes the gap in its neighbour.
            group.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            group.setPen(Qt::NoPen);
            group.setBrush(Qt::black);
            group.drawEllipse(dot.adjusted(-1, -1, 1, 1));
            group.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (const std::optional<QColor> colour = tags[i].displayColor()) {
                group.setBrush(*colour);
                group.drawEllipse(dot);
            } else {
                group.setBrush(Qt::NoBrush);
                group.setPen(QPen(ring, 1.5));
                // Inset by half the pen width, so the outline's outer edge matches a filled dot.
                group.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
            }
        }
    }
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(origin - QPointF(1, 1), layer);
    painter.restore();
}

void TagDotsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, m_tags, QPointF(0, (height() - m_diameter) / 2), m_diameter, 1.0);
}

} // namespace vf
