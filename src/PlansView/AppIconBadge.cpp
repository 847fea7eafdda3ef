/*
 * Paints a rounded square with a diagonal gradient of the palette's highlight colour, under a
 * label holding a white symbol. The colours are taken from the palette at every paint, so a new
 * accent shows at the next repaint, while the symbol is made once in the constructor.
 */
#include "PlansView/AppIconBadge.h"

#include "Icons/SymbolPixmap.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace vf {

namespace {

QColor blended(const QColor& from, const QColor& toward, double fraction)
{
    const QColor a = from.toRgb();
    const QColor b = toward.toRgb();
    // Moves a channel by the given share of the distance: 100 toward 255 by 0.25 is 138.75,
    // rounded to 139.
    auto mix = [fraction](int x, int y) { return qRound(x + (y - x) * fraction); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), a.alpha());
}

} // namespace

AppIconBadge::AppIconBadge(QWidget* parent)
    : QWidget(parent)
    , m_stars(new QLabel(this))
{
    setFixedSize(side, side);
    m_stars->setAlignment(Qt::AlignCenter);
    m_stars->setPixmap(symbolPixmap(QStringLiteral("sparkles"), 15, Qt::white));
}

std::pair<QColor, QColor> AppIconBadge::gradientColors(const QColor& accent)
{
    // An invalid colour is handed back as it is, since blending would turn it into a valid one.
    if (!accent.isValid())
        return {accent, accent};
    return {blended(accent, Qt::white, 0.25), blended(accent, Qt::black, 0.15)};
}

void AppIconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const auto [light, dark] = gradientColors(palette().color(QPalette::Highlight));
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, light);
    gradient.setColorAt(1, dark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
}

void AppIconBadge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_stars->setGeometry(rect());
    update();
}

} // namespace vf
