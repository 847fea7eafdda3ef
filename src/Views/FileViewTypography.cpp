/*
 * Derives both fonts from the application font on the first request for a point size and serves
 * later requests from a static cache, which keeps the fonts of that first request.
 */
#include "Views/FileViewTypography.h"

#include <QApplication>
#include <QHash>

namespace vf {

FileViewTypography FileViewTypography::standard()
{
    return fonts(13);
}

FileViewTypography FileViewTypography::fonts(double pointSize)
{
    static QHash<double, FileViewTypography> cache;
    if (const auto it = cache.constFind(pointSize); it != cache.constEnd())
        return *it;
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    QFont bold = font;
    bold.setBold(true);
    const FileViewTypography typography {font, bold};
    cache.insert(pointSize, typography);
    return typography;
}

} // namespace vf
