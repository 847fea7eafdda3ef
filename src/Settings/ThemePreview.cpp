/*
 * Paints a checkable tile showing a colour theme as a miniature window, with the theme's name
 * below it and a check mark when it is chosen. The palette and options are kept as given, and
 * colors() turns them into concrete colours for the current appearance on each paint, so a change
 * of theme or options needs no more than a repaint. Painting runs from back to front: the window's
 * parts clipped to a rounded shape, then the border, the caption and the focus frame. The size
 * hint and the painting share one caption font and must keep agreeing on the height.
 */
#include "Settings/ThemePreview.h"

#include "Theme/SystemColors.h"
#include "Theme/ThemeStyle.h"
#include "Theme/ThemeSurfaceRole.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace vf {

namespace {

QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Bars of the miniature: rounded, filling the width they are given.
void bar(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// A surface laid over the window background, as translucent surfaces show on screen.
void surface(QPainter& painter, const QRectF& rect, const QColor& window, const QColor& color)
{
    painter.fillRect(rect, window);
    painter.fillRect(rect, color);
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A 10 pt base gives 8.5 pt.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

} // namespace

ThemePreview::Colors ThemePreview::colors(const ColorTheme& palette, const ColorThemeOptions& options,
                                          const Appearance& appearance)
{
    // The tile's own theme with the user's tint flag.
    ColorThemeOptions own = options;
    // Only the copy's palette is replaced, so each tile shows its own theme while the other
    // options still apply.
    own.palette = palette;
    const bool high = appearance.isHighContrast;
    const auto surfaceOf = [&](ThemeSurfaceRole role) { return own.surfaceColor(appearance, false, high, role); };
    // The values are given by position, so their order has to follow the members of Colors.
    return {
        surfaceOf(ThemeSurfaceRole::chrome),
        surfaceOf(ThemeSurfaceRole::sidebar),
        surfaceOf(ThemeSurfaceRole::content),
        surfaceOf(ThemeSurfaceRole::inspector),
        SystemColors::windowBackground(appearance),
        own.accentColor(high).resolve(appearance),
        own.selectionColor(high).resolve(appearance),
    };
}

ThemePreview::ThemePreview(ColorTheme palette, bool selected, ColorThemeOptions options, QWidget* parent)
    : QAbstractButton(parent), m_palette(std::move(palette)), m_options(std::move(options))
{
    setCheckable(true);
    setChecked(selected);
    // Read from m_palette because the parameter has been moved from. paintEvent() draws this text
    // as the caption.
    setText(m_palette.title());
    setAccessibleName(m_palette.title());
    setObjectName(QStringLiteral("VellFiles.ThemePreview.") + m_palette.rawValue());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tile is reached with Tab; a click checks it without giving it the focus.
    setFocusPolicy(Qt::TabFocus);
}

void ThemePreview::setSelected(bool selected)
{
    setChecked(selected);
}

void ThemePreview::setOptions(const ColorThemeOptions& options)
{
    // Equal options return early, which spares a repaint when nothing has changed.
    if (options == m_options)
        return;
    m_options = options;
    update();
}

QSize ThemePreview::sizeHint() const
{
    // Miniature, gap and one caption line make up the height, with 2 pixels to spare. The width is
    // only a preference, as the size policy lets the tile expand.
    return {140, miniatureHeight + captionSpacing + QFontMetrics(captionFont(font())).height() + 2};
}

QSize ThemePreview::minimumSizeHint() const
{
    // Tiles can be squeezed to almost no width but keep their height; paintEvent() clamps its
    // widths for that case.
    return {10, sizeHint().height()};
}

void ThemePreview::updateColorTheme()
{
    update();
}

void ThemePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ThemeStyle::appearance();
    const Colors c = colors(m_palette, m_options, appearance);
    const QColor secondary = SystemColors::secondaryLabel(appearance);

    const QRectF mini(0, 0, width(), miniatureHeight);
    QPainterPath shape;
    shape.addRoundedRect(mini, cornerRadius, cornerRadius);
    painter.save();
    // The parts below are filled as plain rectangles, and this clip is what rounds the miniature's
    // outer corners.
    painter.setClipPath(shape);

    // Title bar with its three dots.
    surface(painter, QRectF(0, 0, mini.width(), titleBarHeight), c.window, c.chrome);
    for (int i = 0; i < 3; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(secondary, 0.35));
        // The dots start at x 7, 14 and 21 and are 4 wide, leaving gaps of 3.
        painter.drawEllipse(QRectF(7 + i * 7, 7, 4, 4));
    }

    const double top = titleBarHeight;
    const double contentLeft = sidebarWidth;
    // In a tile too narrow for both side columns the content shrinks to zero width instead of
    // going negative, and the inspector starts right after the sidebar.
    const double contentRight = std::max(contentLeft, mini.width() - inspectorWidth);
    // Sidebar: the first row in the accent, as a selected place.
    surface(painter, QRectF(0, top, sidebarWidth, bodyHeight), c.window, c.sidebar);
    for (int i = 0; i < 3; ++i)
        bar(painter, QRectF(6, top + 6 + i * 9, sidebarWidth - 12, 4), 2,
            i == 0 ? faded(c.accent, 0.25) : faded(secondary, 0.15));

    // Content: a selected row, then two plain ones.
    painter.fillRect(QRectF(contentLeft, top, contentRight - contentLeft, bodyHeight), c.content);
    // A margin of 7 on each side takes 14 off: a content width of 60 leaves bars of 46, and one
    // under 14 leaves none.
    const double rowWidth = std::max(0.0, contentRight - contentLeft - 14);
    bar(painter, QRectF(contentLeft + 7, top + 7, rowWidth, 7), 2, c.selection);
    bar(painter, QRectF(contentLeft + 7, top + 19, rowWidth, 4), 2, faded(secondary, 0.15));
    bar(painter, QRectF(contentLeft + 7, top + 28, rowWidth, 4), 2, faded(secondary, 0.15));

    // Inspector: a picture block and two lines.
    surface(painter, QRectF(contentRight, top, inspectorWidth, bodyHeight), c.window, c.inspector);
    bar(painter, QRectF(contentRight + 5, top + 5, inspectorWidth - 10, 12), 2, faded(secondary, 0.2));
    bar(painter, QRectF(contentRight + 5, top + 21, inspectorWidth - 10, 3), 1, faded(secondary, 0.15));
    bar(painter, QRectF(contentRight + 5, top + 28, inspectorWidth - 10, 3), 1, faded(secondary, 0.15));

    painter.fillRect(QRectF(0, top + bodyHeight, mini.width(), bottomHeight), c.chrome);
    // Ends the clip; the caption lies below the rounded shape and would not appear with it in
    // force.
    painter.restore();

    // The border lies inside the shape.
    const double line = isChecked() ? 2 : 1;
    painter.setPen(QPen(isChecked() ? c.accent : faded(secondary, 0.3), line));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the line keeps the stroke
    // inside: 1 for the 2-pixel border, 0.5 for the thin one. The radius shrinks by the same
    // amount to stay parallel to the shape.
    const double inset = line / 2;
    painter.drawRoundedRect(mini.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);

    // Caption: the name, and the check mark on the chosen tile.
    const QFont font = captionFont(this->font());
    const QFontMetrics metrics(font);
    // The mark is 2 pixels smaller than the text line, so a line of 16 gives a circle of 14.
    const int mark = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = textWidth + (isChecked() ? 4 + mark : 0);
    const double captionTop = miniatureHeight + captionSpacing;
    // Text and mark are centred as one group: with a width of 140, text of 60 and a mark of 14,
    // the total is 78 and the text starts at 31. Unchecked, the text is centred alone.
    const double left = (width() - total) / 2.0;
    painter.setFont(font);
    // The caption stands on the real window, not on the miniature, so it takes the widget's
    // palette and not the previewed colours.
    painter.setPen(QWidget::palette().color(QPalette::WindowText));
    painter.drawText(QRectF(left, captionTop, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (isChecked()) {
        const QRectF circle(left + textWidth + 4, captionTop + (metrics.height() - mark) / 2.0, mark, mark);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accent);
        painter.drawEllipse(circle);
        QPainterPath tick;
        // The tick's points are fractions of the circle, so it grows with the font. The stroke
        // does too, 1.75 for a mark of 14, but stays at 1.2 or more for small ones.
        tick.moveTo(circle.left() + mark * 0.28, circle.top() + mark * 0.52);
        tick.lineTo(circle.left() + mark * 0.44, circle.top() + mark * 0.68);
        tick.lineTo(circle.left() + mark * 0.74, circle.top() + mark * 0.34);
        painter.setPen(QPen(Qt::white, std::max(1.2, mark / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }

    // Drawn last and around the whole tile, caption included, so nothing covers it. The rectangle
    // is set after initFrom(), which fills the option from the widget.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace vf
