#include "PreviewsView/MediaTimelineView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vf {

MediaTimelineView::MediaTimelineView(QWidget* parent)
    : QWidget(parent)
{
}

bool MediaTimelineView::isUsableDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 && seconds <= durationLimit;
}

void MediaTimelineView::setDuration(double seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    update();
}

void MediaTimelineView::setPlayhead(double seconds)
{
    if (seconds == m_playhead)
        return;
    m_playhead = seconds;
    update();
}

QRectF MediaTimelineView::trackRect() const
{
    return QRectF(rect());
}

void MediaTimelineView::cancelTracking()
{
    m_isTracking = false;
    m_isDragging = false;
    update();
}

std::optional<double> MediaTimelineView::timeAt(QPointF position) const
{
    const QRectF track = trackRect();
    if (!isEnabled() || !isUsableDuration(m_duration) || !std::isfinite(track.width()) || track.width() <= 0
        || !std::isfinite(track.left()) || !std::isfinite(position.x()))
        return std::nullopt;
    double fraction = (position.x() - track.left()) / track.width();
    if (!(fraction >= 0))
        fraction = 0;
    else if (fraction > 1)
        fraction = 1;
    return m_duration * fraction;
}

std::optional<double> MediaTimelineView::playheadX(const QRectF& rect) const
{
    if (!isUsableDuration(m_duration) || !std::isfinite(m_playhead) || m_playhead < 0 || m_playhead > m_duration
        || !std::isfinite(rect.width()) || rect.width() <= 0 || !std::isfinite(rect.left()))
        return std::nullopt;
    return rect.left() + rect.width() * (m_playhead / m_duration);
}

void MediaTimelineView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const std::optional<double> time = timeAt(event->position());
    if (!time)
        return;
    m_isTracking = true;
    m_isDragging = false;
    setPlayhead(*time);
    update();
    if (onBeginTracking)
        onBeginTracking();
    if (onSeek)
        onSeek(*time);
}

void MediaTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_isTracking)
        return;
    const std::optional<double> time = timeAt(event->position());
    if (!time)
        return;
    m_isDragging = true;
    setPlayhead(*time);
    if (onSeek)
        onSeek(*time);
}

void MediaTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_isTracking)
        return;
    const std::optional<double> time = timeAt(event->position());
    m_isTracking = false;
    m_isDragging = false;
    update();
    if (time && std::abs(*time - m_playhead) > releaseTolerance) {
        setPlayhead(*time);
        if (onSeek)
            onSeek(*time);
    }
    if (onEndTracking)
        onEndTracking();
}

void MediaTimelineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    endTracking();
}

void MediaTimelineView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelTracking();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

void MediaTimelineView::endTracking()
{
    if (!m_isTracking)
        return;
    m_isTracking = false;
    m_isDragging = false;
    update();
    if (onEndTracking)
        onEndTracking();
}

MediaScrubber::MediaScrubber(QWidget* parent)
    : MediaTimelineView(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QRectF MediaScrubber::trackRect() const
{
    const QRectF bounds(rect());
    return bounds.width() > 2 * inset ? bounds.adjusted(inset, 0, -inset, 0) : bounds;
}

QSize MediaScrubber::sizeHint() const
{
    return QSize(-1, barHeight);
}

void MediaScrubber::paintEvent(QPaintEvent*)
{
    const QRectF track = trackRect();
    const QRectF bounds(rect());
    if (!std::isfinite(track.width()) || track.width() <= 0 || bounds.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF groove(track.left(), bounds.center().y() - 2, track.width(), 4);
    painter.setBrush(palette().color(QPalette::Mid));
    painter.drawRoundedRect(groove, 2, 2);
    const std::optional<double> x = playheadX(track);
    if (!isEnabled() || !x)
        return;
    const QColor accent = palette().color(QPalette::Highlight);
    painter.setBrush(accent);
    const double played = std::clamp(*x - groove.left(), 0.0, groove.width());
    if (played > 0)
        painter.drawRoundedRect(QRectF(groove.left(), groove.top(), played, groove.height()), 2, 2);
    const double radius = isTracking() ? 6 : 5;
    painter.drawEllipse(QPointF(*x, bounds.center().y()), radius, radius);
}

} // namespace vf
