/*
 * Animates by a timer that moves m_step on every 80 ms and asks for a repaint; paintEvent() draws
 * the whole ring from m_step, so a full turn takes 960 ms.
 */
#include "PreviewsView/PreviewSpinner.h"

#include <QPainter>

namespace vf {

namespace {
constexpr int ticks = 12;
}

PreviewSpinner::PreviewSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % ticks;
        update();
    });
}

void PreviewSpinner::startAnimation()
{
    m_timer.start();
}

void PreviewSpinner::stopAnimation()
{
    // m_step stays, so a restart goes on from the same tick.
    m_timer.stop();
}

void PreviewSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < ticks; ++i) {
        // The newest tick is the darkest; the others fade behind it.
        const int age = (m_step - i + ticks) % ticks;
        // Age 0 is opaque and age 11 has alpha 0.25.
        colour.setAlphaF(1.0 - 0.75 * age / (ticks - 1));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 360.0 / ticks);
        // With a side of 16 the tick runs from 4 to 7 units off the centre; the last unit leaves
        // room for the round cap.
        painter.drawLine(QPointF(0, -side / 4.0), QPointF(0, -side / 2.0 + 1));
        painter.restore();
    }
}

} // namespace vf
