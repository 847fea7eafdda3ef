#pragma once

#include <QColor>
#include <QRectF>

#include <cstdint>

namespace vf::TreemapTileRaster {

// A premultiplied 32-bit image's pixels, written in place while a painter may hold the image.
struct Canvas {
    std::uint32_t* bits = nullptr;
    std::int64_t stride = 0;   // in pixels
    int width = 0;
    int height = 0;
};

// A tile's rounded fill and its border line, in device pixels of the canvas: the same picture as
// filling the rounded rectangle and stroking it inset by half the line, antialiased, with each
// pixel's coverage worked out from the exact area of the shape. A frame paints hundreds of tiles
// whose sizes change every frame; rasterising their paths was most of the frame.
struct Tile {
    QRectF rect;
    double radius = 0;
    double line = 1;   // the border's width
    QColor fill;       // none when invalid
    QColor border;
};

// Whether a tile is drawn here: a radius below the line's width has no concentric inner edge.
bool fits(const Tile& tile);

void paint(const Canvas& canvas, const Tile& tile);

// The share of pixel (x, y) covered by the rectangle with corners rounded by radius.
double coverage(const QRectF& rect, double radius, int x, int y);

} // namespace vf::TreemapTileRaster
