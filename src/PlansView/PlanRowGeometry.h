#pragma once

#include <QRectF>
#include <QSizeF>

namespace vf {

// Where the parts of a plan step's row go. Halves are kept (a 30-high row puts its 17-high names
// at y 6.5): the names are painted at these exact places, and widgets take the whole pixels
// that hold them.
struct PlanRowGeometry {
    QRectF checkbox;
    QRectF icon;
    QRectF before;
    QRectF arrow;
    QRectF after;

    // The height rows of sheets have.
    static constexpr int rowHeight = 30;
    // Where names begin; the line between rows starts there too.
    static constexpr qreal namesLeft = 62;

    static PlanRowGeometry of(QSizeF size);
};

} // namespace vf
