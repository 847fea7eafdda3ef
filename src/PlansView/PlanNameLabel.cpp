/*
 * Draws one line of styled text at a frame that may start between pixels: the widget covers the
 * whole pixels around the frame, and painting shifts the text by the fraction that rounding took
 * away.
 */
#include "PlansView/PlanNameLabel.h"

#include <QPainter>

namespace vf {

PlanNameLabel::PlanNameLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlanNameLabel::setStyledText(StyledText text)
{
    m_text = std::move(text);
    setAccessibleName(m_text.text);
    update();
}

void PlanNameLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

void PlanNameLabel::setFrame(const QRectF& frame)
{
    m_frame = frame;
    setGeometry(frame.toAlignedRect());
    update();
}

// A frame at y 6.5 puts the widget at y 6, so the text starts at 0.5 inside it.
QRectF PlanNameLabel::textRect() const { return m_frame.translated(-QPointF(pos())); }

StyledText PlanNameLabel::shownText() const
{
    if (m_elide == Qt::ElideMiddle)
        return elidedInTheMiddle(m_text, m_frame.width());
    return m_text;
}

void PlanNameLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_elide == Qt::ElideMiddle) {
        paintStyledText(painter, m_text, textRect());
        return;
    }
    // Without cutting, the text runs to the frame's edge and is clipped there.
    StyledText whole = m_text;
    // Room for the full width leaves nothing to cut. The clip is set before the rect is widened,
    // so it still ends at the frame.
    const qreal wide = whole.naturalWidth() + 1;
    QRectF rect = textRect();
    painter.setClipRect(rect);
    rect.setWidth(wide);
    paintStyledText(painter, whole, rect);
}

} // namespace vf
