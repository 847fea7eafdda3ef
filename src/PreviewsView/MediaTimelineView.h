#pragma once

#include "MediaProtocol/MediaProtocol.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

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

    // The playhead bar of the width, kept wholly inside the view; none while the playhead is at
    // 0 unless `includeZero`.
    std::optional<QRectF> playheadBar(double width, bool includeZero = true) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void fillPlayhead(QPainter& painter, const QColor& color, double width, bool includeZero = true) const;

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

// The storyboard: the frames side by side, each in its share of the width; the pointer resting
// on it asks for the frame under it.
class MediaStoryboardView final : public MediaTimelineView {
    Q_OBJECT
public:
    static constexpr int stripHeight = 54;

    explicit MediaStoryboardView(QWidget* parent = nullptr);

    // The frames and their duration; none empties the strip and puts the playhead at 0.
    void show(const std::optional<MediaFrames>& frames);
    // The picture of a frame's premultiplied RGBA bytes; none when they cannot make one.
    static std::optional<QImage> image(const MediaFrame& frame);
    std::size_t pictureCount() const noexcept { return m_images.size(); }

    // A time to show the frame of, or none to end the hover picture.
    std::function<void(std::optional<double>)> onInspect;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void inspect(std::optional<double> time);

    std::vector<std::pair<QImage, double>> m_images;
};

// Peak bars of a sound's waveform over the seconds it covers.
class AudioWaveformView final : public MediaTimelineView {
    Q_OBJECT
public:
    explicit AudioWaveformView(QWidget* parent = nullptr);

    const std::optional<AudioWaveform>& waveform() const noexcept { return m_waveform; }
    // Maps the width onto the covered seconds (0 without a waveform).
    void setWaveform(std::optional<AudioWaveform> waveform);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AudioWaveform> m_waveform;
};

} // namespace vf
