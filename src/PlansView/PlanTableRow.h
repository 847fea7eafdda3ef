#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace vf {

// What a list row of plan steps draws behind its parts: no background, and a hairline along its
// bottom that starts under the names, except on the last row.
struct PlanTableRow {
    bool isLast = false;

    // `rect` is the row's rectangle in the painter's coordinates.
    void drawBackground(QPainter& painter, const QRectF& rect, const QPalette& palette) const;
    // The line's colour.
    static QColor separatorColor(const QPalette& palette);
};

} // namespace vf
