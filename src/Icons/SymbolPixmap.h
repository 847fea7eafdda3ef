#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace vf {

// A symbol drawn in one colour at a square pixel size; a null pixmap when no image exists for
// the name (offscreen runs have no icon theme). Main thread.
QPixmap symbolPixmap(const QString& symbol, int size, const QColor& tint);

} // namespace vf
