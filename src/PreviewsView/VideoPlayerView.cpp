#include "PreviewsView/VideoPlayerView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

namespace vf {

VideoPlayerView::VideoPlayerView(QWidget* parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid())
            return;
        m_frame = frame.toImage();
        update();
    });
}

void VideoPlayerView::clear()
{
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
