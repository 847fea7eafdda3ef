/*
 * Draws the hairline between plan rows, in the theme's separator colour at half its opacity.
 */
#include "PlansView/PlanTableRow.h"

#include "PlansView/PlanRowGeometry.h"
#include "Theme/SystemColors.h"

#include <QPainter>

namespace vf {

QColor PlanTableRow::separatorColor(const QPalette& palette)
{
    QColor color = SystemColors::separator(palette);
    color.setAlphaF(color.alphaF() * 0.5F);
    return color;
}

void PlanTableRow::drawBackground(QPainter& painter, const QRectF& rect, const QPalette& palette) const
{
    if (isLast)
        return;
    const qreal left = rect.left() + PlanRowGeometry::namesLeft;
    // QRectF's bottom() is top plus height, so in a row from 0 to 24 the line fills 23.5 to 24 and
    // stays inside.
    const QRectF line(left, rect.bottom() - 0.5, rect.right() - left, 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(line, separatorColor(palette));
    painter.restore();
}

} // namespace vf
