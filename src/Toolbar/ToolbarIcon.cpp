#include "Toolbar/ToolbarIcon.h"

#include "Icons/Symbols.h"
#include "WindowView/SymbolPixmap.h"

#include <QApplication>
#include <QPalette>

namespace vf {

QIcon toolbarIcon(const QString& symbol)
{
    const QString themed = Symbols::themeName(symbol);
    if (!themed.isEmpty() && QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    // Drawn at twice the size so that it stays sharp on dense screens.
    const QPixmap drawn = symbolPixmap(symbol, 32, QApplication::palette().color(QPalette::ButtonText));
    return drawn.isNull() ? QIcon() : QIcon(drawn);
}

} // namespace vf
