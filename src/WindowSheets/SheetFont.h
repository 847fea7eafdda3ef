#pragma once

#include <QFont>
#include <QGuiApplication>

#include <cmath>

namespace vf {

// The system font at a size in layout points (pixels at scale 1), as sheets give their sizes.
inline QFont sheetFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

} // namespace vf
