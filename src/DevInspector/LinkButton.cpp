/*
 * Draws a button as a single line of link text and forwards its click to the onClick callback. The
 * size hint asks for the whole title while the minimum is much smaller, so a layout may squeeze
 * the button and shownText() then elides the middle.
 */
#include "DevInspector/LinkButton.h"

#include "Inspecting/InspectorColors.h"
#include "Theme/ThemeStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace vf {

LinkButton::LinkButton(const QString& title, const QFont& font, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), onClick(std::move(action))
{
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The base class's signal also fires for keyboard activation, so that reaches the callback
    // too. Inside the lambda, clicked() is this class's own method, not the signal.
    connect(this, &QAbstractButton::clicked, this, [this] { clicked(); });
}

void LinkButton::clicked()
{
    // An empty callback is allowed; the click then does nothing.
    if (onClick)
        onClick();
}

QColor LinkButton::linkColor() const
{
    return InspectorColors::link(ThemeStyle::appearance(), palette());
}

QString LinkButton::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, width());
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize LinkButton::minimumSizeHint() const
{
    // Three ellipsis widths is the least it asks for, whatever the title's length.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(linkColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    if (hasFocus()) {
        QPen focus(linkColor());
        focus.setStyle(Qt::DotLine);
        painter.setPen(focus);
        // A one-pixel outline of rect() would fall outside the right and bottom edges, hence the
        // -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace vf
