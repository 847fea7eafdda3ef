/*
 * Wraps a base style and adds lines where high contrast needs them. The focus frame is replaced
 * entirely, on light and dark alike. For the rest, the base style paints first and, only when the
 * style was made for a dark look, a frame or tab outline goes on top in the palette's mid colour.
 * redrawn() decides from the element and its state whether a frame is due and in which shape, and
 * frame() paints it.
 */
#include "ThemeView/HighContrastFrames.h"

#include <QPainter>
#include <QStyleOption>
#include <QTabBar>

#include <optional>

namespace vf {

namespace {

enum class Shape { rectangle, rounded, ellipse };

// A one-pixel line on the pixel centres just inside the rectangle.
void frame(QPainter& painter, const QRect& rect, const QColor& colour, Shape shape)
{
    // Half a pixel inwards puts the one-pixel pen fully on the outermost pixels: a rectangle 10
    // wide at x = 0 gets its sides at 0.5 and 9.5, filling columns 0 and 9. On whole coordinates
    // the pen would straddle two pixels.
    const QRectF line = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    // Only the curved shapes need smoothing; straight lines stay sharp without it.
    painter.setRenderHint(QPainter::Antialiasing, shape != Shape::rectangle);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    if (shape == Shape::rounded)
        painter.drawRoundedRect(line, 2, 2);
    else if (shape == Shape::ellipse)
        painter.drawEllipse(line);
    else
        painter.drawRect(line);
    painter.restore();
}

// The frame the dark look draws again over the base style's, if any.
std::optional<Shape> redrawn(QStyle::PrimitiveElement element, const QStyleOption& option)
{
    // Focus alone is enough for fields and buttons to keep the base frame, but check boxes and
    // radio buttons also need the keyboard flag. One focused by a mouse click still gets the
    // mid-coloured frame.
    const bool focused = option.state & QStyle::State_HasFocus;
    // Focused fields and buttons, and check boxes reached by a key, keep the base style's
    // selection-coloured frame.
    const bool keyFocused = focused && (option.state & QStyle::State_KeyboardFocusChange);
    switch (element) {
    case QStyle::PE_FrameLineEdit:
        return focused ? std::nullopt : std::optional(Shape::rounded);
    case QStyle::PE_PanelButtonCommand: {
        // The cast gives null for an option of another type; then focus alone decides. Flat and
        // default buttons are left as the base style paints them.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
        if (focused || (button && (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::DefaultButton))))
            return std::nullopt;
        return Shape::rounded;
    }
    case QStyle::PE_IndicatorCheckBox:
        return keyFocused ? std::nullopt : std::optional(Shape::rectangle);
    case QStyle::PE_IndicatorRadioButton:
        return keyFocused ? std::nullopt : std::optional(Shape::ellipse);
    case QStyle::PE_Frame:
    case QStyle::PE_FrameMenu:
    case QStyle::PE_FrameDockWidget:
    case QStyle::PE_FrameGroupBox:
    case QStyle::PE_FrameTabWidget:
    case QStyle::PE_FrameWindow:
        return Shape::rectangle;
    default:
        return std::nullopt;
    }
}

// A tab's outline, as Fusion draws it: the selected tab open on the side along the bar, the others
// closed there and 2 pixels lower.
void tabOutline(QPainter& painter, const QStyleOptionTab& tab, const QColor& colour)
{
    const bool selected = tab.state & QStyle::State_Selected;
    const int lower = selected ? 0 : 2;
    QRectF r = QRectF(tab.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPolygonF line;
    switch (tab.shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
        r.adjust(0, 0, 0, -lower);
        // In each case the points begin and end on the side along the bar. A polyline does not
        // join its ends, so that side stays open unless the first point is added again below.
        line << r.topLeft() << r.bottomLeft() << r.bottomRight() << r.topRight();
        break;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        r.adjust(lower, 0, 0, 0);
        line << r.topRight() << r.topLeft() << r.bottomLeft() << r.bottomRight();
        break;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        r.adjust(0, 0, -lower, 0);
        line << r.topLeft() << r.topRight() << r.bottomRight() << r.bottomLeft();
        break;
    // Takes the two north shapes, whose bar side is the bottom.
    default:
        r.adjust(0, lower, 0, 0);
        line << r.bottomLeft() << r.topLeft() << r.topRight() << r.bottomRight();
        break;
    }
    if (!selected)
        line << line.front();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    painter.restore();
}

} // namespace

HighContrastFrames::HighContrastFrames(QStyle* base, bool onDark) : QProxyStyle(base), m_onDark(onDark) {}

void HighContrastFrames::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    // Handled before the base style is called and always returned from, so the base style's faint
    // frame is never painted underneath.
    if (element == PE_FrameFocusRect) {
        // Shown only after a key moved the focus, as the base style does.
        if (!(option->state & State_KeyboardFocusChange))
            return;
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const QColor selection = option->palette.color(QPalette::Highlight);
        // On the selection itself the frame takes the selected text's colour.
        const bool onSelection = focus && focus->backgroundColor.isValid() && focus->backgroundColor == selection;
        frame(*painter, option->rect, onSelection ? option->palette.color(QPalette::HighlightedText) : selection,
              Shape::rectangle);
        return;
    }
    // The base style has to paint first, or its own panel and frame would cover the new line.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (!m_onDark)
        return;
    if (const std::optional<Shape> shape = redrawn(element, *option))
        frame(*painter, option->rect, option->palette.color(QPalette::Mid), *shape);
}

void HighContrastFrames::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // Other controls, and tabs in the light look, are left wholly to the base style. Only the
    // tab's shape is outlined, not its label, which is a separate element.
    if (!m_onDark || element != CE_TabBarTabShape)
        return;
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
        tabOutline(*painter, *tab, option->palette.color(QPalette::Mid));
}

} // namespace vf
