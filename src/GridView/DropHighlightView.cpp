/*
 * Draws a rounded outline in the palette's highlight colour, starting hidden and letting mouse
 * events through to what lies beneath.
 */
#include "GridView/DropHighlightView.h"

#include <QPainter>

namespace vf {

DropHighlightView::DropHighlightView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void DropHighlightView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(float(accentAlpha));
    painter.setPen(QPen(accent, lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path: at 3 wide it needs an inset of 1.5 to stay unclipped.
    const double inset = lineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}

} // namespace vf
