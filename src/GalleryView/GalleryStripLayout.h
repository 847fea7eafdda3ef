/*
 * Describes a single row whose geometry depends on the item count alone, so prepare() must run
 * before positions are asked for.
 */
#pragma once

#include "GridView/CollectionLayout.h"

namespace vf {

// The gallery's strip: one row of square items scrolling sideways.
class GalleryStripLayout final : public CollectionLayout {
public:
    static constexpr double itemSide = 76;
    static constexpr double spacing = 6;
    // Left, top, right, bottom.
    const QMarginsF insets {12, 8, 12, 8};

    // One row never wraps, so the width changes nothing and shouldInvalidate() can answer false.
    void setWidth(double) override {}
    void prepare(int count) override { itemCount = count < 0 ? 0 : count; }
    bool shouldInvalidate(double) const override { return false; }
    QSizeF contentSize() const override;
    QRectF frame(int index) const override;
    std::optional<int> index(QPointF point) const override;
    std::pair<int, int> indexes(const QRectF& rect) const override;
    double pitch() const override { return itemSide + spacing; }
    int perLine() const override { return 1; }
    bool scrollsSideways() const override { return true; }
};

} // namespace vf
