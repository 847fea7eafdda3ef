#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>

namespace vf {

// The geometry a collection view scrolls over: the icon grid's rows or the gallery's strip. Every
// frame, hit test and visible range is arithmetic, so its cost does not grow with the item count.
class CollectionLayout {
public:
    virtual ~CollectionLayout() = default;

    int itemCount = 0;

    // The viewport's width; a layout that scrolls sideways ignores it.
    virtual void setWidth(double width) = 0;
    virtual void prepare(int count) = 0;
    // Whether a new width re-lays the items.
    virtual bool shouldInvalidate(double newWidth) const = 0;
    virtual QSizeF contentSize() const = 0;
    virtual QRectF frame(int index) const = 0;
    // Half-open: a point on an edge shared by two items hits the later one only.
    virtual std::optional<int> index(QPointF point) const = 0;
    // The items the rectangle may touch, as [first, last).
    virtual std::pair<int, int> indexes(const QRectF& rect) const = 0;
    // One scroll-bar step, and the distance between two items along the scrolling axis.
    virtual double pitch() const = 0;
    // Items per line across the scrolling axis (a grid's columns; the strip has one line).
    virtual int perLine() const = 0;
    virtual bool scrollsSideways() const { return false; }
};

} // namespace vf
