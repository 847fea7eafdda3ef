/*
 * Computes positions in the strip and finds items by position. Items start a fixed 82 apart, so a
 * lookup is a division instead of a search.
 */
#include "GalleryView/GalleryStripLayout.h"

#include <algorithm>
#include <cmath>

namespace vf {

QSizeF GalleryStripLayout::contentSize() const
{
    // Three items take 3 * 76 + 2 * 6 = 240, or 264 with the insets; max() keeps an empty strip
    // from subtracting a gap.
    const double items = itemCount * itemSide + std::max(itemCount - 1, 0) * spacing;
    return {insets.left() + items + insets.right(), insets.top() + itemSide + insets.bottom()};
}

QRectF GalleryStripLayout::frame(int index) const
{
    return {insets.left() + index * pitch(), insets.top(), itemSide, itemSide};
}

std::optional<int> GalleryStripLayout::index(QPointF p) const
{
    if (itemCount == 0 || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    // x = 90 gives slot 0, whose cell ends at 88, so it lies in the gap and yields nothing. The
    // range is tested before the conversion, as a huge value would not fit an int.
    const double slot = std::floor((p.x() - insets.left()) / pitch());
    if (slot < 0 || slot >= itemCount)
        return std::nullopt;
    const QRectF cell = frame(int(slot));
    // Half-open, as QRectF::contains takes in the right and bottom edges too.
    if (p.x() >= cell.right() || p.y() < cell.top() || p.y() >= cell.bottom())
        return std::nullopt;
    return int(slot);
}

std::pair<int, int> GalleryStripLayout::indexes(const QRectF& r) const
{
    if (itemCount < 1 || r.isNull() || !std::isfinite(r.left()) || !std::isfinite(r.right()))
        return {0, 0};
    const double first = std::floor((r.left() - insets.left()) / pitch());
    const double last = std::floor((r.right() - insets.left()) / pitch());
    if (last < 0 || first >= itemCount)
        return {0, 0};
    // The end is exclusive: x from 100 to 300 touches slots 1 to 3 and gives {1, 4}.
    return {int(std::max(first, 0.0)), int(std::min(last + 1, double(itemCount)))};
}

} // namespace vf
