#include "PlansView/PlanRowGeometry.h"

#include <algorithm>
#include <cmath>

namespace vf {

PlanRowGeometry PlanRowGeometry::of(QSizeF size)
{
    const qreal height = size.height();
    const qreal width = size.width();
    // The old name gets a little less than half of what the names share, so the new one,
    // which is what the user checks, keeps the larger part.
    const qreal share = std::round((width - namesLeft - 14) * 0.46);
    PlanRowGeometry geometry;
    geometry.checkbox = QRectF(12, (height - 16) / 2, 16, 16);
    geometry.icon = QRectF(36, (height - 16) / 2, 18, 16);
    geometry.before = QRectF(namesLeft, (height - 17) / 2, std::max<qreal>(0, share - 8), 17);
    geometry.arrow = QRectF(namesLeft + share, (height - 12) / 2, 14, 12);
    geometry.after = QRectF(namesLeft + share + 24, (height - 17) / 2,
                            std::max<qreal>(0, width - namesLeft - share - 24 - 14), 17);
    return geometry;
}

} // namespace vf
