/*
 * Paints a rounded panel in palette colours and masks the widget to rounded corners. One helper
 * builds the outline for both the painting and the mask, so they share the same corner radius.
 */
#include "WindowSheets/WellView.h"

#include "Theme/SystemColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace vf {

namespace {

QPainterPath outline(const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, WellView::cornerRadius, WellView::cornerRadius);
    return path;
}

} // namespace

WellView::WellView(QWidget* parent)
    : QWidget(parent)
{
}

QColor WellView::surfaceColor(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor WellView::borderColor(const QPalette& palette) { return SystemColors::separator(palette); }

void WellView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so each side moves in by half the 0.5 pen width, 0.25;
    // otherwise the outer half of the border would fall outside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.fillPath(outline(bounds), surfaceColor(palette()));
    painter.setPen(QPen(borderColor(palette()), borderWidth));
    painter.drawPath(outline(bounds));
}

void WellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Children are clipped to the rounded corners, as the list's rows scroll under them.
    setMask(QRegion(outline(QRectF(rect())).toFillPolygon().toPolygon()));
}

} // namespace vf
