#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

#include <functional>

class QVideoSink;

namespace vf {

// The picture of a playing film, drawn by a plain widget from the frames of a video sink (a
// native video window would hide whatever is drawn over it and grab as a blank). A press
// anywhere on it toggles playback. Main thread only.
class VideoPlayerView final : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerView(QWidget* parent = nullptr);

    std::function<void()> onTogglePlay;

    QVideoSink* videoSink() const noexcept { return m_sink; }
    // The frame shown now; null before the first one.
    const QImage& frame() const noexcept { return m_frame; }
    // Forgets the shown frame, and any frame still being turned into a picture.
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void receive(const QVideoFrame& frame);
    void convertWaiting();

    QVideoSink* m_sink;
    QImage m_frame;
    QVideoFrame m_waiting;   // the newest frame not turned into a picture yet
    bool m_conversionQueued = false;
};

} // namespace vf
