#include "PreviewsView/VideoPlayerView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVideoSink>

#include <utility>

namespace vf {

VideoPlayerView::VideoPlayerView(QWidget* parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    // Frames become pictures on the processor. The converter's other way, through OpenGL, takes
    // longer to set up on a software renderer than the decoder waits for a frame to be taken,
    // and the program draws with the raster engine only.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoPlayerView::receive);
}

void VideoPlayerView::receive(const QVideoFrame& frame)
{
    // The decoder waits for this slot with a short deadline, past which it stops the film as
    // broken: the slot only keeps the frame, and the newest kept one is converted afterwards.
    if (!frame.isValid())
        return;
    m_waiting = frame;
    if (m_conversionQueued)
        return;
    m_conversionQueued = true;
    QMetaObject::invokeMethod(this, &VideoPlayerView::convertWaiting, Qt::QueuedConnection);
}

void VideoPlayerView::convertWaiting()
{
    m_conversionQueued = false;
    const QVideoFrame frame = std::exchange(m_waiting, QVideoFrame());
    if (!frame.isValid())
        return;
    QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    m_frame = std::move(picture);
    update();
}

void VideoPlayerView::clear()
{
    m_waiting = QVideoFrame();
    m_frame = QImage();
    update();
}

void VideoPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void VideoPlayerView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (onTogglePlay)
        onTogglePlay();
}

} // namespace vf
