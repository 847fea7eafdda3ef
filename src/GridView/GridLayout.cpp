/*
 * Computes the icon grid's geometry. prepare() fixes the column count and cell width from the
 * width set before it, and the frames, hit tests and visible ranges are calculated from those on
 * demand. Between setWidth() and the next prepare(), only the centring offset follows the new
 * width.
 */
#include "GridView/GridLayout.h"

#include <algorithm>
#include <cmath>

namespace vf {

void GridLayout::setWidth(double width)
{
    // A width that is not finite or not positive becomes 0, for which prepare() lays out a single
    // column.
    m_width = std::isfinite(width) && width > 0 ? width : 0;
}

void GridLayout::prepare(int count)
{
    itemCount = std::max(count, 0);
    const double minimum = metrics.minimumCellWidth();
    double usable = m_width - insets.left() - insets.right();
    if (usable <= minimum)
        usable = minimum;
    const double quotient = std::floor(usable / minimum);
    // Checked before the cast, because converting an out-of-range double to int is undefined. At
    // least one column also keeps the later divisions by `columns` valid.
    columns = std::isfinite(quotient) && quotient >= 1 && quotient < 1e6 ? int(quotient) : 1;
    // With a minimum of 100 and a width of 450, 422 are usable: 4 columns of 105, and offset()
    // shares the 2 left over.
    cellWidth = std::floor(usable / columns);
    lastWidth = m_width;
}

bool GridLayout::shouldInvalidate(double newWidth) const
{
    // Compares with the width of the last prepare(), so small steps add up until they count.
    return std::abs(newWidth - lastWidth) > 0.5;
}

int GridLayout::rows() const
{
    // Rounds up: 9 items in 4 columns give 8 / 4 + 1 = 3 rows.
    return itemCount == 0 ? 0 : (itemCount - 1) / columns + 1;
}

double GridLayout::offset() const
{
    const double leftover = std::max(0.0, m_width - insets.left() - insets.right() - columns * cellWidth);
    return std::floor(leftover * 0.5);
}

QSizeF GridLayout::contentSize() const
{
    const int r = rows();
    return {m_width, insets.top() + r * metrics.cellHeight() + std::max(r - 1, 0) * rowSpacing + insets.bottom()};
}

QRectF GridLayout::frame(int index) const
{
    const double x = insets.left() + offset() + (index % columns) * cellWidth;
    const double y = insets.top() + (index / columns) * (metrics.cellHeight() + rowSpacing);
    return {x, y, cellWidth, metrics.cellHeight()};
}

std::optional<int> GridLayout::index(QPointF p) const
{
    if (itemCount == 0 || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    const double column = std::floor((p.x() - insets.left() - offset()) / cellWidth);
    if (column < 0 || column >= columns)
        return std::nullopt;
    const double row = std::floor((p.y() - insets.top()) / (metrics.cellHeight() + rowSpacing));
    if (row < 0 || row >= rows())
        return std::nullopt;
    // The last row may be short, so a valid row and column can still lie past the last item.
    const int found = int(row) * columns + int(column);
    if (found >= itemCount)
        return std::nullopt;
    // Rejects points in the spacing below a cell, which the row division assigns to the row above.
    const QRectF cell = frame(found);
    // QRectF::contains takes in the right and bottom edges as well.
    if (p.x() < cell.left() || p.x() >= cell.right() || p.y() < cell.top() || p.y() >= cell.bottom())
        return std::nullopt;
    return found;
}

std::pair<int, int> GridLayout::indexes(const QRectF& r) const
{
    if (itemCount < 1 || r.isNull() || std::isnan(r.top()) || std::isnan(r.bottom()))
        return {0, 0};
    const double pitch = metrics.cellHeight() + rowSpacing;
    const double lastRaw = std::floor((r.bottom() - insets.top()) / pitch);
    if (lastRaw < 0)
        return {0, 0};
    const double firstRaw = std::floor((r.top() - insets.top()) / pitch);
    const int rowCount = rows();
    if (firstRaw >= rowCount)
        return {0, 0};
    const int first = int(std::max(firstRaw, 0.0));
    // Clamped as doubles before the cast, so a huge rectangle cannot overflow int.
    const int last = int(std::min(std::max(lastRaw, firstRaw), double(rowCount - 1)));
    // A short last row ends at the item count: 9 items in 4 columns give 9, not 12.
    return {first * columns, last == rowCount - 1 ? itemCount : (last + 1) * columns};
}

} // namespace vf
