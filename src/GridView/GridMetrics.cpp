/*
 * Derives the sizes of an icon-grid cell. The icon size is rounded and limited first, because the
 * padding and the name's width are worked out from it.
 */
#include "GridView/GridMetrics.h"

#include <QApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vf {

QFont FileViewStyle::detailFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    return font;
}

double GridMetrics::clampedIconSize(double size)
{
    if (!std::isfinite(size))
        return 64;
    return std::clamp(std::round(size), 32.0, 256.0);
}

GridMetrics::GridMetrics(double size, FileViewTypography fonts)
    : typography(std::move(fonts)), iconSize(clampedIconSize(size))
{
    // A 64 point icon gets 4 (4.48 rounded), while 256 would get 18 and stops at 10.
    iconPad = std::clamp(std::round(iconSize * 0.07), 3.0, 10.0);
    const QFontMetricsF names(typography.font);
    lineHeight = std::ceil(names.ascent() + names.descent() + names.leading()) + 1;
    const QFontMetricsF detail(FileViewStyle::detailFont());
    detailHeight = std::ceil(detail.ascent() + detail.descent()) + 2;
}

double GridMetrics::nameWidth() const
{
    return std::max(iconSize + 34, 94.0);
}

} // namespace vf
