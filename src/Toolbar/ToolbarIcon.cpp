#include "Toolbar/ToolbarIcon.h"

#include "Icons/SymbolPixmap.h"
#include "Icons/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace vf {

namespace {

// Drawn at twice the toolbar's size so that it stays sharp on dense screens.
constexpr int drawnSize = 32;

// The style's own disabled look leaves dark symbolic icons dark; a faded copy reads as off.
QIcon withFadedDisabled(const QPixmap& normal)
{
    QPixmap faded(normal.size());
    faded.setDevicePixelRatio(normal.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, normal);
    painter.end();
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(faded, QIcon::Disabled);
    return icon;
}

} // namespace

QIcon toolbarIcon(const QString& symbol)
{
    const QString themed = Symbols::themeName(symbol);
    if (!themed.isEmpty() && QIcon::hasThemeIcon(themed)) {
        const QPixmap pixmap = QIcon::fromTheme(themed).pixmap(QSize(drawnSize, drawnSize));
        if (!pixmap.isNull())
            return withFadedDisabled(pixmap);
    }
    const QPixmap drawn = symbolPixmap(symbol, drawnSize, QApplication::palette().color(QPalette::ButtonText));
    return drawn.isNull() ? QIcon() : withFadedDisabled(drawn);
}

} // namespace vf
