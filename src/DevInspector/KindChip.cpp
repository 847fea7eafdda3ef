/*
 * Paints a project kind as a rounded capsule with a symbol, a title and an optional detail. The
 * width is measured with the same fonts and the same separated() text that paintEvent() draws, so
 * the two must change together. Colours are looked up at each paint, which is why a palette change
 * needs no more than a repaint.
 */
#include "DevInspector/KindChip.h"

#include "Dev/GitStatusBadge.h"
#include "DevInspector/CardText.h"
#include "Icons/SymbolPixmap.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vf {

namespace {

constexpr int kHeight = 22;
constexpr double kTextX = 26;
constexpr int kSymbolSize = 13;

// The gap before the detail is part of the string, so measuring and drawing both include it.
QString separated(const QString& detail)
{
    return QStringLiteral("  ") + detail;
}

} // namespace

KindChip::KindChip(const ProjectKindInfo& kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    // The capsule is painted rather than built from labels, so a screen reader depends on this
    // name.
    setAccessibleName(m_kind.detail ? title() + QStringLiteral(", ") + *m_kind.detail : title());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString KindChip::title() const
{
    return vf::title(m_kind.kind);
}

QFont KindChip::titleFont() const
{
    return CardText::font(11.5, QFont::Medium);
}

QFont KindChip::detailFont() const
{
    return CardText::font(11.5);
}

double KindChip::textWidth() const
{
    double width = QFontMetricsF(titleFont()).horizontalAdvance(title());
    if (m_kind.detail)
        width += QFontMetricsF(detailFont()).horizontalAdvance(separated(*m_kind.detail));
    return width;
}

QSize KindChip::sizeHint() const
{
    // 26 is the text's left edge, the same as kTextX, and 9 the room after it. Rounding up keeps a
    // fractional text width from being cut: 60.4 gives 95.4, so 96.
    return {int(std::ceil(textWidth() + 26 + 9)), kHeight};
}

void KindChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = CardText::color(CardText::Tone::primary, *this);
    fill.setAlphaF(float(fillOpacity(GitColors::isDark(palette()))));
    QPainterPath capsule;
    // A radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, fill);

    const QPixmap symbol = symbolPixmap(symbolName(m_kind.kind), kSymbolSize, CardText::color(CardText::Tone::secondary, *this));
    if (!symbol.isNull()) {
        const QSizeF size = symbol.deviceIndependentSize();
        // Centres the symbol in a 14-wide slot that starts at 8; one 13 wide is drawn from 8.5.
        painter.drawPixmap(QPointF(8 + (14 - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

    const QFontMetricsF titleMetrics(titleFont());
    // drawText() with a point takes the baseline, not the top. The detail reuses the title's
    // baseline so both sit on one line.
    const double baseline = (height() - titleMetrics.height()) / 2 + titleMetrics.ascent();
    painter.setFont(titleFont());
    painter.setPen(CardText::color(CardText::Tone::primary, *this));
    painter.drawText(QPointF(kTextX, baseline), title());
    if (m_kind.detail) {
        painter.setFont(detailFont());
        painter.setPen(CardText::color(CardText::Tone::secondary, *this));
        painter.drawText(QPointF(kTextX + titleMetrics.horizontalAdvance(title()), baseline), separated(*m_kind.detail));
    }
}

void KindChip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
}

} // namespace vf
