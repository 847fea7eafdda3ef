#pragma once

#include "MediaProtocol/MediaProtocol.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vf {

// A strip that maps its width to the moments of a sound or film: the playhead, a press and drag
// that report seeks, and a playhead marker. It never talks to a player; its owner moves the
// duration and the playhead. Main thread only.
class MediaTimelineView : public QWidget {
    Q_OBJECT
public:
    // Longest duration a strip maps, in seconds.
    static constexpr double durationLimit = MediaFrames::durationLimit;
    // A release closer than this to the playhead seeks no more.
    static constexpr double releaseTolerance = 0.0005;

    explicit MediaTimelineView(QWidget* parent = nullptr);

    // Finite, above 0 and at most the limit.
    static bool isUsableDuration(double seconds);

    double duration() const noexcept { return m_duration; }
    void setDuration(double seconds);
    double playhead() const noexcept { return m_playhead; }
    void setPlayhead(double seconds);
    bool isTracking() const noexcept { return m_isTracking; }
    bool isDragging() const noexcept { return m_isDragging; }

    std::function<void(double)> onSeek;
    std::function<void()> onBeginTracking;
    std::function<void()> onEndTracking;

    // The part of the view the time maps onto.
    virtual QRectF trackRect() const;
    // Ends tracking without calling back.
    void cancelTracking();
    // The time under a point of the view; none while disabled or without a usable duration or track.
    std::optional<double> timeAt(QPointF position) const;
    // Where the playhead lies within a rectangle.
    std::optional<double> playheadX(const QRectF& rect) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void endTracking();

    double m_duration = 0;
    double m_playhead = 0;
    bool m_isTracking = false;
    bool m_isDragging = false;
};

// The position slider of the transport bar: a groove, the played part and a knob.
class MediaScrubber final : public MediaTimelineView {
    Q_OBJECT
public:
    static constexpr int barHeight = 24;
    static constexpr double inset = 6;

    explicit MediaScrubber(QWidget* parent = nullptr);

    QRectF trackRect() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vf
