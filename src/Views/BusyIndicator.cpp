/*
 * Paints a 270 degree arc that a timer turns by 30 degrees every 50 ms, so a full turn takes 12
 * ticks or 0.6 s.
 */
#include "Views/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

namespace vf {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    resize(sizeHint());
    hide();
}

void BusyIndicator::start()
{
    if (!m_timer->isActive())
        m_timer->start();
    show();
    raise();
}

void BusyIndicator::stop()
{
    m_timer->stop();
    hide();
}

bool BusyIndicator::isAnimating() const noexcept
{
    return m_timer->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::PlaceholderText), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The margin of 2 pixels on each side keeps the 2 pixel pen inside the widget.
    const int side = std::min(width(), height()) - 4;
    const QRectF arc((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negated start makes the arc
    // turn clockwise.
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

} // namespace vf
