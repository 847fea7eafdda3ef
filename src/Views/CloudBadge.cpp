/*
 * Reduces a cloud status to the one worth showing and paints its symbol centred in the given
 * bounds. setStatus works out the shown status once, and the name, label, size and painting all
 * follow from it.
 */
#include "Views/CloudBadge.h"

#include "Icons/SymbolPixmap.h"

#include <QPainter>
#include <QPalette>

namespace vf {

void CloudBadge::setStatus(std::optional<CloudStatus> status)
{
    if (status == m_status)
        return;
    m_status = status;
    m_shown = status && *status != CloudStatus::local && *status != CloudStatus::downloaded ? status : std::nullopt;
}

QString CloudBadge::symbolName() const
{
    return m_shown ? CloudStatuses::symbolName(*m_shown) : QString();
}

QString CloudBadge::label() const
{
    return m_shown ? CloudStatuses::label(*m_shown) : QString();
}

void CloudBadge::paint(QPainter& painter, const QRectF& bounds, const QPalette& palette) const
{
    if (!m_shown)
        return;
    const QPixmap symbol =
        symbolPixmap(symbolName(), symbolSize,
                     palette.color(emphasized ? QPalette::HighlightedText : QPalette::PlaceholderText));
    // Leaves before the backing is drawn, so a missing symbol does not leave an empty plate.
    if (symbol.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawsBacking) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Base));
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 6, 6);
    }
    // The size in device-independent units keeps the symbol centred on high-density screens, where
    // the pixmap can hold more pixels than it covers.
    const QSizeF size = QSizeF(symbol.deviceIndependentSize());
    painter.drawPixmap(QPointF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2), symbol);
    painter.restore();
}

} // namespace vf
