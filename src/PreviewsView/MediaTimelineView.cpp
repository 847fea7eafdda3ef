/*
 * Turns the width of a widget into the time of a sound or film, and mouse presses and drags on it
 * into seek callbacks. The base class holds duration, playhead and tracking state and does the
 * mapping both ways; the subclasses draw a slider, a row of frames or peak bars over it. A press
 * starts tracking, moves report times while it lasts, and a release or hiding ends it. Mouse input
 * moves the playhead before the owner's callback runs, and the owner moves the same playhead
 * through its setter.
 */
#include "PreviewsView/MediaTimelineView.h"

#include "Previews/VideoFrame.h"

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

// Clears the state silently, so a release that arrives later finds no tracking and reports nothing
// to the owner.
void MediaTimelineView::cancelTracking()
{
    m_isTracking = false;
    m_isDragging = false;
    update();
}

std::optional<double> MediaTimelineView::timeAt(QPointF position) const
{
    // The track is virtual, so a subclass can inset it. With a track from 6 to 206 and a duration
    // of 120 s, x = 56 gives (56 - 6) / 200 = 0.25, which is 30 s.
    const QRectF track = trackRect();
    if (!isEnabled() || !isUsableDuration(m_duration) || !std::isfinite(track.width()) || track.width() <= 0
        || !std::isfinite(track.left()) || !std::isfinite(position.x()))
        return std::nullopt;
    double fraction = (position.x() - track.left()) / track.width();
    // Points beside the track clamp to its ends, so a drag past the edge still reaches 0 or the
    // full duration. The negated test also sends a NaN to 0.
    if (!(fraction >= 0))
        fraction = 0;
    else if (fraction > 1)
        fraction = 1;
    return m_duration * fraction;
}

// The inverse of timeAt, but it works while the view is disabled too. A playhead outside 0 to the
// duration has no position and is not clamped.
std::optional<double> MediaTimelineView::playheadX(const QRectF& rect) const
{
    if (!isUsableDuration(m_duration) || !std::isfinite(m_playhead) || m_playhead < 0 || m_playhead > m_duration
        || !std::isfinite(rect.width()) || rect.width() <= 0 || !std::isfinite(rect.left()))
        return std::nullopt;
    return rect.left() + rect.width() * (m_playhead / m_duration);
}

std::optional<QRectF> MediaTimelineView::playheadBar(double width, bool includeZero) const
{
    if (!std::isfinite(width) || width <= 0 || (!includeZero && !(m_playhead > 0)))
        return std::nullopt;
    const std::optional<double> x = playheadX(trackRect());
    const QRectF bounds(rect());
    if (!x || width > bounds.width() || bounds.height() <= 0)
        return std::nullopt;
    // Centres the bar on the playhead, then pushes it inside the view. In a view 100 wide, a bar
    // of 2 at the very end starts at min(99, 98) = 98, and at time 0 it starts at 0, not -1. The
    // width check above ensures the bar fits.
    const double left = std::max(std::min(*x - width / 2, bounds.right() - width), bounds.left());
    return QRectF(left, bounds.top(), width, bounds.height());
}

void MediaTimelineView::fillPlayhead(QPainter& painter, const QColor& color, double width, bool includeZero) const
{
    if (const std::optional<QRectF> bar = playheadBar(width, includeZero))
        painter.fillRect(*bar, color);
}

void MediaTimelineView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const std::optional<double> time = timeAt(event->position());
    if (!time)
        return;
    // The flags are set before the callbacks, so an owner asking isTracking() from them already
    // sees true.
    m_isTracking = true;
    m_isDragging = false;
    setPlayhead(*time);
    // setPlayhead skips the repaint when the time is unchanged, yet the slider's knob grows while
    // tracking.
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
    // Set by the first move that yields a time, so a plain click never counts as a drag.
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
    // The last press or move has usually reported this time already. With the playhead at 30 s, a
    // release at 30.0003 s seeks no more, while one at 30.2 s does.
    if (time && std::abs(*time - m_playhead) > releaseTolerance) {
        setPlayhead(*time);
        if (onSeek)
            onSeek(*time);
    }
    // Runs after the last seek, and also when the release gave no time, so a begun tracking is
    // still closed.
    if (onEndTracking)
        onEndTracking();
}

void MediaTimelineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding in mid-drag may mean no release arrives; ending here still tells the owner that
    // tracking is over.
    endTracking();
}

void MediaTimelineView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling drops the tracking without onEndTracking, unlike hiding. An owner that disables
    // the strip must settle its own seek state.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelTracking();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

void MediaTimelineView::endTracking()
{
    // This guard keeps onEndTracking to one call per tracking, even if the view is hidden after
    // the release.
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
    // The inset matches the knob's largest radius, so the knob is not cut off at either end. A
    // view of 12 or less uses its full width to keep the track from vanishing.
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
    // A disabled slider, or one without a valid playhead, shows the bare groove.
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

MediaStoryboardView::MediaStoryboardView(QWidget* parent)
    : MediaTimelineView(parent)
{
    // Without this Qt sends move events only while a button is held, and hovering would never ask
    // for a frame.
    setMouseTracking(true);
}

void MediaStoryboardView::show(const std::optional<MediaFrames>& frames)
{
    // A duration of 0 is not usable, so an empty strip yields no times for hovering or seeking.
    setDuration(frames ? frames->duration : 0);
    m_images.clear();
    if (frames) {
        for (const MediaFrame& frame : frames->frames) {
            // Frames that give no picture are left out, and the rest share the width equally.
            // Cells therefore need not line up with the times that timeAt reports.
            if (std::optional<QImage> picture = image(frame))
                m_images.emplace_back(std::move(*picture), frame.actual);
        }
    } else {
        setPlayhead(0);
    }
    update();
}

std::optional<QImage> MediaStoryboardView::image(const MediaFrame& frame)
{
    return VideoFrame::image(frame);
}

void MediaStoryboardView::paintEvent(QPaintEvent*)
{
    const QRectF bounds(rect());
    if (m_images.empty() || bounds.width() <= 0 || bounds.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double cell = bounds.width() / double(m_images.size());
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        const QImage& picture = m_images[i].first;
        const QRectF box(cell * double(i) + 1, 0, std::max(cell - 2, 0.0), bounds.height());
        if (picture.width() <= 0 || picture.height() <= 0)
            continue;
        // The smaller ratio fits the whole picture without distortion. A 160 by 90 picture in a
        // box 58 by 54 scales by min(0.6, 0.3625) to 58 by about 32.6, centred.
        const double scale = std::min(box.height() / picture.height(), box.width() / picture.width());
        if (!std::isfinite(scale) || scale <= 0)
            continue;
        const QSizeF size(picture.width() * scale, picture.height() * scale);
        painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
    }
    fillPlayhead(painter, palette().color(QPalette::Highlight), 2, false);
}

void MediaStoryboardView::inspect(std::optional<double> time)
{
    if (onInspect)
        onInspect(time);
}

void MediaStoryboardView::mousePressEvent(QMouseEvent* event)
{
    // Ends the hover picture before the press starts seeking.
    inspect(std::nullopt);
    MediaTimelineView::mousePressEvent(event);
}

void MediaStoryboardView::mouseMoveEvent(QMouseEvent* event)
{
    // A held button suppresses hovering even if its press began no tracking; the base class then
    // ignores the move.
    if (isTracking() || event->buttons() != Qt::NoButton) {
        inspect(std::nullopt);
        MediaTimelineView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    inspect(timeAt(event->position()));
}

void MediaStoryboardView::mouseReleaseEvent(QMouseEvent* event)
{
    MediaTimelineView::mouseReleaseEvent(event);
    // After a release inside the strip, the next move without a button starts hovering again.
    if (!QRectF(rect()).contains(event->position()))
        inspect(std::nullopt);
}

void MediaStoryboardView::leaveEvent(QEvent* event)
{
    MediaTimelineView::leaveEvent(event);
    inspect(std::nullopt);
}

AudioWaveformView::AudioWaveformView(QWidget* parent)
    : MediaTimelineView(parent)
{
}

void AudioWaveformView::setWaveform(std::optional<AudioWaveform> waveform)
{
    m_waveform = std::move(waveform);
    setDuration(m_waveform ? m_waveform->covered : 0);
    // setDuration repaints only on a change, and a new waveform may cover the same seconds as the
    // old one.
    update();
}

void AudioWaveformView::paintEvent(QPaintEvent*)
{
    const QRectF bounds(rect());
    if (!m_waveform || m_waveform->peaks.empty() || !isUsableDuration(duration()) || bounds.width() <= 0
        || bounds.height() <= 0)
        return;
    QPainter painter(this);
    const std::vector<float>& peaks = m_waveform->peaks;
    const double step = bounds.width() / double(peaks.size());
    // Bars take 80% of their step but at least one pixel. At 400 wide, 100 peaks give bars of 3.2
    // in steps of 4, while 800 peaks give overlapping bars of 1 in steps of 0.5.
    const double barWidth = std::max(step * 0.8, 1.0);
    QPainterPath bars;
    // Overlapping bars would cancel out into gaps under the default odd-even fill.
    bars.setFillRule(Qt::WindingFill);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Leaves 8 pixels above and below a full peak of 1: at a height of 116, a peak of 0.5 is
        // 50 high. Silence still draws a line one pixel high.
        const double height = std::max((bounds.height() - 16) * double(peaks[i]), 1.0);
        bars.addRect(QRectF(step * double(i), bounds.center().y() - height / 2, barWidth, height));
    }
    painter.fillPath(bars, palette().color(QPalette::Highlight));
    fillPlayhead(painter, palette().color(QPalette::WindowText), 1, true);
}

} // namespace vf
