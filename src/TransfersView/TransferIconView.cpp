/*
 * Paints a translucent disc and, over it, a symbol recoloured through its own alpha. The setters
 * store a value and schedule a repaint; paintEvent() works from the stored values alone.
 */
#include "TransfersView/TransferIconView.h"

#include "Icons/Symbols.h"
#include "Theme/SystemColors.h"

#include <QPainter>

#include <cmath>

namespace vf {

TransferIconView::TransferIconView(QWidget* parent)
    : QWidget(parent)
    , m_tint(palette().color(QPalette::Highlight))
{
    setFixedSize(30, 30);
}

void TransferIconView::setSymbolName(const QString& name)
{
    if (name == m_symbolName)
        return;
    m_symbolName = name;
    update();
}

void TransferIconView::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void TransferIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withAlpha(m_tint, 0.15 * m_tint.alphaF()));
    painter.drawEllipse(QRectF(rect()));
    // A name without an image leaves only the disc.
    constexpr double points = 13;
    // The image is requested in device pixels and drawn at 13 logical ones to stay sharp: at a
    // ratio of 2 the request is for 26.
    const int pixels = int(std::lround(points * devicePixelRatioF()));
    std::optional<QImage> image = Symbols::image(m_symbolName, QSize(pixels, pixels));
    if (!image)
        return;
    QPainter tint(&*image);
    // SourceIn keeps the image's alpha and replaces its colour, so the flat fill takes the
    // symbol's shape.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image->rect(), m_tint);
    tint.end();
    const QPointF centre = QRectF(rect()).center();
    painter.drawImage(QRectF(centre.x() - points / 2, centre.y() - points / 2, points, points), *image);
}

} // namespace vf
