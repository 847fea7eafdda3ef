#pragma once

#include "Views/FileViewTypography.h"

namespace vf {

// The vertical measures of one icon-grid cell, from an icon size and the name fonts.
struct GridMetrics {
    FileViewTypography typography;
    double iconSize = 64;
    double iconPad = 4;
    double topPad = 6;
    double nameGap = 4;
    double lineHeight = 0;
    double detailHeight = 0;
    double bottomPad = 6;

    GridMetrics(double iconSize = 64, FileViewTypography typography = FileViewTypography::standard());

    // Sizes outside 32...256 are pulled in; one that is not finite is 64.
    static double clampedIconSize(double size);
    // The side of the square behind the icon.
    double squareSide() const { return iconSize + 2 * iconPad; }
    // Two name lines are always reserved.
    double cellHeight() const
    {
        return squareSide() + topPad + nameGap + 2 * lineHeight + 2 + detailHeight + bottomPad;
    }
    double nameWidth() const;
    double minimumCellWidth() const { return nameWidth() + 16; }

    friend bool operator==(const GridMetrics& a, const GridMetrics& b)
    {
        return a.typography.font == b.typography.font && a.typography.bold == b.typography.bold
            && a.iconSize == b.iconSize && a.iconPad == b.iconPad && a.lineHeight == b.lineHeight
            && a.detailHeight == b.detailHeight;
    }
};

// The fonts and colours of the grid's text beyond the names.
struct FileViewStyle {
    // The detail line: the system font at 11 points.
    static QFont detailFont();
};

} // namespace vf
