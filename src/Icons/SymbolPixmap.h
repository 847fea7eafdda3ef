#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vf {

// A symbol drawn in one colour at a square pixel size; a null pixmap when no image exists for
// the name (offscreen runs have no icon theme). Main thread.
QPixmap symbolPixmap(const QString& symbol, int size, const QColor& tint);

// The same drawing as an icon that is drawn only when first shown (a menu's items are made long
// before the menu opens); null when no image exists for the name. Main thread.
QIcon symbolIcon(const QString& symbol, int size, const QColor& tint);

} // namespace vf
