/*
 * Keeps a hover flag for small buttons and fills a rounded background while it is set; subclasses
 * call paintHover from their own painting. Enter and leave events switch the flag and repaint.
 */
#include "PathBarView/PathBarButton.h"

#include "PathBarView/CrumbButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace vf {

PathBarButton::PathBarButton(int cornerRadius, QWidget* parent) : QAbstractButton(parent), m_cornerRadius(cornerRadius)
{
    // Clicking a button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void PathBarButton::paintHover(QPainter& painter) const
{
    if (!m_hovered)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, hoverFillColor(palette()));
}

void PathBarButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PathBarButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PathBarButton::hideEvent(QHideEvent* event)
{
    // A button hidden under the pointer must not reappear still highlighted, so the flag is not
    // left to a later leave event.
    m_hovered = false;
    QAbstractButton::hideEvent(event);
}

void PathBarButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        m_hovered = false;
    QAbstractButton::changeEvent(event);
}

} // namespace vf
