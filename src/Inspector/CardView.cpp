#include "Inspector/CardView.h"

#include "Inspecting/InspectorColors.h"

#include <QPainter>

namespace vf {

CardView::CardView(QWidget* parent) : QWidget(parent) {}

QColor CardView::separatorColor() const
{
    // The system separator is a faint label colour, so it follows the theme's text.
    QColor colour = InspectorColors::primary(ThemeStyle::appearance(), palette());
    colour.setAlphaF(colour.alphaF() * 0.15);
    return colour;
}

void CardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), separatorColor());
}

} // namespace vf
