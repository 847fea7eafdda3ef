/*
 * Paints one line of status text, led by a dot, a symbol or nothing, depending on the constructor
 * and its arguments. sizeHint() and paintEvent() share the font and the 12 reserved for the mark,
 * so they must change together.
 */
#include "DevInspector/StatusItem.h"

#include "DevInspector/CardText.h"
#include "Icons/SymbolPixmap.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vf {

namespace {

constexpr int kHeight = 16;
constexpr int kSymbolSize = 11;

QFont itemFont()
{
    return CardText::font(11.5);
}

} // namespace

StatusItem::StatusItem(std::optional<QColor> dot, const QString& text, const QColor& textColor, QWidget* parent)
    : QWidget(parent), m_dot(std::move(dot)), m_text(text), m_textColor(textColor)
{
    setAccessibleName(text);
}

// Leaves the text colour unset, so paintEvent() falls back to the secondary tone.
StatusItem::StatusItem(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_text(text)
{
    setAccessibleName(text);
}

QSize StatusItem::sizeHint() const
{
    // Rounded up so that the text is not cut: 40.3 plus 12 for a mark gives 53.
    const double marked = m_dot || !m_symbol.isEmpty() ? 12 : 0;
    return {int(std::ceil(QFontMetricsF(itemFont()).horizontalAdvance(m_text) + marked)), kHeight};
}

void StatusItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    double textX = 0;
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        // At the preferred height of 16 the dot spans 1 to 7 across and 5 to 11 down.
        painter.drawEllipse(QRectF(1, middle - 3, 6, 6));
        textX = 12;
    } else if (!m_symbol.isEmpty()) {
        const QPixmap image = symbolPixmap(m_symbol, kSymbolSize, CardText::color(CardText::Tone::secondary, *this));
        if (!image.isNull()) {
            const QSizeF size = image.deviceIndependentSize();
            // Centred on x = 4, the same axis as the dot.
            painter.drawPixmap(QPointF((8 - size.width()) / 2, middle - size.height() / 2), image);
        }
        // Applies even if the symbol gave no image, in line with sizeHint().
        textX = 12;
    }
    const QFontMetricsF metrics(itemFont());
    painter.setFont(itemFont());
    painter.setPen(m_textColor ? *m_textColor : CardText::color(CardText::Tone::secondary, *this));
    // drawText() expects the baseline, hence the top of the centred line plus the ascent.
    painter.drawText(QPointF(textX, middle - metrics.height() / 2 + metrics.ascent()), m_text);
}

} // namespace vf
