#pragma once

#include "GridView/CollectionLayout.h"
#include "GridView/GridMetrics.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>

namespace vf {

// The icon grid's geometry: rows of equal cells sharing the width. Every frame, hit test and
// visible range is arithmetic on a few fields, so its cost does not grow with the item count.
class GridLayout final : public CollectionLayout {
public:
    GridMetrics metrics;
    const QMarginsF insets {14, 10, 14, 18};
    const double rowSpacing = 2;
    int columns = 1;
    double cellWidth = 100;
    double lastWidth = 0;

    // The width now available; frames follow it at once, columns only at the next prepare().
    void setWidth(double width) override;
    double width() const noexcept { return m_width; }
    void prepare(int count) override;
    // Whether a new width re-lays the columns.
    bool shouldInvalidate(double newWidth) const override;

    QSizeF contentSize() const override;
    QRectF frame(int index) const override;
    // Half-open cells: a point on an edge shared by two cells hits the later one only.
    std::optional<int> index(QPointF point) const override;
    // The items of every row the rectangle touches vertically, as [first, last).
    std::pair<int, int> indexes(const QRectF& rect) const override;
    double pitch() const override { return metrics.cellHeight() + rowSpacing; }
    int perLine() const override { return columns; }
    int rows() const;

private:
    double offset() const;
    double m_width = 0;
};

} // namespace vf
