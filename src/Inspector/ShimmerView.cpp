/*
 * Draws placeholder bars and a moving sheen from one number, m_phase, which a looping animation
 * drives from 0 to 1. Each step stores the phase and asks for a repaint, and painting works out
 * the bars and gradient stops anew from the current width, so a resize leaves nothing stale.
 * Showing the view restarts the sweep from 0 and hiding it stops the animation.
 */
#include "Inspector/ShimmerView.h"

#include "Inspecting/InspectorColors.h"
#include "Platform/DesktopMotion.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vf {

// An empty function is replaced by the desktop's setting, so showEvent can call
// m_animationsEnabled without a test.
ShimmerView::ShimmerView(QWidget* parent, AnimationsEnabled animationsEnabled)
    : QWidget(parent)
    , m_animationsEnabled(animationsEnabled ? std::move(animationsEnabled) : AnimationsEnabled(&DesktopMotion::animationsEnabled))
{
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_sweep.setParent(this);
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(sweepMilliseconds);
    m_sweep.setLoopCount(-1);
    m_sweep.setEasingCurve(QEasingCurve::Linear);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toDouble();
        update();
    });
}

std::vector<QRectF> ShimmerView::barFrames() const
{
    const double w = width();
    std::vector<QRectF> frames;
    frames.emplace_back(0, 1, w * widths[0], 11);
    // Text bars start at 24 and step by 17, so their tops are 24, 41 and 58; the last ends at 66,
    // which is fixedHeight, and a fifth width would be cut off.
    for (std::size_t i = 1; i < widths.size(); ++i)
        frames.emplace_back(0, 24 + 17 * double(i - 1), w * widths[i], 8);
    return frames;
}

std::array<double, 3> ShimmerView::highlightLocations() const
{
    // From [-0.6, -0.3, 0] to [1, 1.3, 1.6]: the sheen enters beyond the left edge and leaves beyond the right.
    const double shift = 1.6 * m_phase;
    // At phase 0.5 the shift is 0.8 and the stops are 0.2, 0.5 and 0.8: the sheen is centred.
    return {-0.6 + shift, -0.3 + shift, shift};
}

QColor ShimmerView::barColor() const
{
    QColor colour = InspectorColors::primary(ThemeStyle::appearance(), palette());
    colour.setAlphaF(colour.alphaF() * 0.1);
    return colour;
}

void ShimmerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bars;
    for (const QRectF& frame : barFrames())
        bars.addRoundedRect(frame, 4, 4);
    painter.fillPath(bars, barColor());
    // The sheen shows over the bars only.
    const std::array<double, 3> stops = highlightLocations();
    QLinearGradient sheen(stops[0] * width(), 0, stops[2] * width(), 0);
    QColor glow = InspectorColors::primary(ThemeStyle::appearance(), palette());
    glow.setAlphaF(0.06);
    // The same colour without alpha, so the ends fade out without a change of hue.
    QColor clear = glow;
    clear.setAlphaF(0);
    sheen.setColorAt(0, clear);
    sheen.setColorAt(0.5, glow);
    sheen.setColorAt(1, clear);
    painter.setClipPath(bars);
    painter.fillRect(rect(), sheen);
}

void ShimmerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // One sweep per view, started over each time it is shown.
    m_sweep.stop();
    m_phase = 0;
    // With animations off the phase stays 0, where the sheen ends at the left edge, so the bars
    // are drawn plain.
    if (m_animationsEnabled())
        m_sweep.start();
}

void ShimmerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_sweep.stop();
}

} // namespace vf
