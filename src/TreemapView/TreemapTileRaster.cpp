#include "TreemapView/TreemapTileRaster.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vf::TreemapTileRaster {

namespace {

struct Box {
    double x0, y0, x1, y1, r;
};

double overlap(double from, double to, int pixel)
{
    return std::max(0.0, std::min(to, double(pixel + 1)) - std::max(from, double(pixel)));
}

// The area under the quarter circle of radius r (centred at the origin) within [a, b] × [c, d],
// all four in [0, r].
double discArea(double a, double b, double c, double d, double r)
{
    const double rr = r * r;
    if (a * a + c * c >= rr)
        return 0;
    if (b * b + d * d <= rr)
        return (b - a) * (d - c);
    const double ud = d < r ? std::sqrt(rr - d * d) : 0;   // up to here the circle is above d
    const double uc = c < r ? std::sqrt(rr - c * c) : 0;   // from here it is below c
    double area = 0;
    if (std::min(b, ud) > a)
        area += (d - c) * (std::min(b, ud) - a);
    const double lo = std::max(a, ud);
    const double hi = std::min(b, uc);
    if (hi > lo) {
        // The area under sqrt(r² - u²) from lo to hi, less the strip below c; the difference of
        // the two arcsines taken as one.
        const double sLo = std::sqrt(std::max(rr - lo * lo, 0.0));
        const double sHi = std::sqrt(std::max(rr - hi * hi, 0.0));
        const double angle = std::asin(std::clamp((hi * sLo - lo * sHi) / rr, 0.0, 1.0));
        area += 0.5 * (hi * sHi - lo * sLo + rr * angle) - c * (hi - lo);
    }
    return area;
}

// What a corner cuts off pixel (x, y): the part of the corner's square outside its circle. The
// square runs from the circle's centre (cx, cy) towards the corner, by r in each direction;
// left/up tell which way.
double notch(double cx, double cy, double r, bool left, bool up, int x, int y)
{
    const double px0 = left ? std::max(double(x), cx - r) : std::max(double(x), cx);
    const double px1 = left ? std::min(double(x + 1), cx) : std::min(double(x + 1), cx + r);
    const double py0 = up ? std::max(double(y), cy - r) : std::max(double(y), cy);
    const double py1 = up ? std::min(double(y + 1), cy) : std::min(double(y + 1), cy + r);
    if (px1 <= px0 || py1 <= py0)
        return 0;
    // Distances from the centre, outwards.
    const double a = left ? cx - px1 : px0 - cx;
    const double b = left ? cx - px0 : px1 - cx;
    const double c = up ? cy - py1 : py0 - cy;
    const double d = up ? cy - py0 : py1 - cy;
    return (b - a) * (d - c) - discArea(a, b, c, d, r);
}

double boxCoverage(const Box& box, int x, int y)
{
    const double ox = overlap(box.x0, box.x1, x);
    const double oy = overlap(box.y0, box.y1, y);
    double area = ox * oy;
    if (area <= 0 || box.r <= 0)
        return area;
    const double left = box.x0 + box.r;
    const double right = box.x1 - box.r;
    const double top = box.y0 + box.r;
    const double bottom = box.y1 - box.r;
    const bool nearLeft = x < left;
    const bool nearRight = x + 1 > right;
    const bool nearTop = y < top;
    const bool nearBottom = y + 1 > bottom;
    if (nearTop && nearLeft)
        area -= notch(left, top, box.r, true, true, x, y);
    if (nearTop && nearRight)
        area -= notch(right, top, box.r, false, true, x, y);
    if (nearBottom && nearLeft)
        area -= notch(left, bottom, box.r, true, false, x, y);
    if (nearBottom && nearRight)
        area -= notch(right, bottom, box.r, false, false, x, y);
    return std::max(area, 0.0);
}

// As the raster engine multiplies each channel of a premultiplied pixel by an 8-bit factor.
std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// A solid colour laid over a pixel with the given coverage, source over, as the engine does.
std::uint32_t over(std::uint32_t pixel, std::uint32_t color, int coverage)
{
    if (coverage <= 0)
        return pixel;
    const std::uint32_t source = coverage >= 255 ? color : byteMul(color, std::uint32_t(coverage));
    return source + byteMul(pixel, 255 - (source >> 24));
}

using Channels16 = std::uint16_t __attribute__((vector_size(32)));
using Channels8 = std::uint8_t __attribute__((vector_size(16)));

// A premultiplied colour over a run of pixels, as over() with full coverage, four pixels at a time
// in vector registers. Fading tiles cover most of a transition's frame.
// The clones' resolver runs while the program is being loaded, before a sanitizer's runtime is
// ready: a sanitizer build (which instruments it) keeps the one default version.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void overRun(std::uint32_t* pixels, int count, std::uint32_t color)
{
    if ((color >> 24) == 255) {
        std::fill(pixels, pixels + count, color);
        return;
    }
    const auto inverse = std::uint16_t(255 - (color >> 24));
    Channels8 channels;
    for (int k = 0; k < 4; ++k)
        std::memcpy(reinterpret_cast<char*>(&channels) + 4 * k, &color, 4);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Channels8 block;
        std::memcpy(&block, pixels + i, 16);
        Channels16 wide = __builtin_convertvector(block, Channels16) * inverse;
        wide = (wide + (wide >> 8) + 128) >> 8;
        block = __builtin_convertvector(wide, Channels8) + channels;
        std::memcpy(pixels + i, &block, 16);
    }
    for (; i < count; ++i)
        pixels[i] = color + byteMul(pixels[i], inverse);
}

int level(double coverage)
{
    return std::clamp(int(coverage * 255 + 0.5), 0, 255);
}

std::uint32_t premultiplied(const QColor& color)
{
    return color.isValid() ? std::uint32_t(color.rgba64().premultiplied().toArgb32()) : 0;
}

} // namespace

bool fits(const Tile& tile)
{
    return tile.radius >= tile.line && tile.rect.width() > 2 * tile.line && tile.rect.height() > 2 * tile.line;
}

double coverage(const QRectF& rect, double radius, int x, int y)
{
    return boxCoverage({rect.left(), rect.top(), rect.right(), rect.bottom(), radius}, x, y);
}

namespace {

// One tile's rows. The border's outer edge is the fill's; its inner edge is the rectangle inset by
// the line, rounded about the same centres. Only pixels an edge crosses have their coverage worked
// out; the rest of each row is one run.
class TileRows {
public:
    TileRows(const Canvas& canvas, const Tile& tile)
    {
        const double t = tile.line;
        const double r = std::min({tile.radius, tile.rect.width() / 2, tile.rect.height() / 2});
        outer = {tile.rect.left(), tile.rect.top(), tile.rect.right(), tile.rect.bottom(), r};
        inner = {outer.x0 + t, outer.y0 + t, outer.x1 - t, outer.y1 - t, std::max(r - t, 0.0)};
        fill = premultiplied(tile.fill);
        border = premultiplied(tile.border);
        xFrom = std::max(0, int(std::floor(outer.x0)));
        xTo = std::min(canvas.width, int(std::ceil(outer.x1)));
        left = outer.x0 + r;
        right = outer.x1 - r;
        top = outer.y0 + r;
        bottom = outer.y1 - r;
        straightFrom = std::clamp(int(std::ceil(inner.x0)), xFrom, xTo);
        straightTo = std::clamp(int(std::floor(inner.x1)), straightFrom, xTo);
        edgesFit = straightFrom - xFrom + xTo - straightTo <= int(std::size(edges));
        for (int x = xFrom; edgesFit && x < straightFrom; ++x)
            addEdge(x);
        for (int x = straightTo; edgesFit && x < xTo; ++x)
            addEdge(x);
    }

    void paintRow(std::uint32_t* row, int y) const
    {
        if (xFrom >= xTo)
            return;
        if (y >= top && y + 1 <= bottom)
            paintStraightRow(row, y);
        else
            paintCornerRow(row, y);
    }

private:
    struct Edge {
        int x;
        int fill;
        int border;
    };

    void addEdge(int x)
    {
        const double o = overlap(outer.x0, outer.x1, x);
        edges[edgeCount++] = {x, level(o), level(o - overlap(inner.x0, inner.x1, x))};
    }

    void paintPixel(std::uint32_t* row, int x, int y) const
    {
        const double o = boxCoverage(outer, x, y);
        if (o <= 0)
            return;
        const double i = boxCoverage(inner, x, y);
        std::uint32_t pixel = row[x];
        if (fill)
            pixel = over(pixel, fill, level(o));
        row[x] = over(pixel, border, level(o - i));
    }

    static void run(std::uint32_t* row, int from, int to, std::uint32_t color, int coverage)
    {
        if (color && coverage > 0 && to > from)
            overRun(row + from, to - from, coverage >= 255 ? color : byteMul(color, unsigned(coverage)));
    }

    // Between the corners a row's edge pixels are covered alike on every row.
    void paintStraightRow(std::uint32_t* row, int y) const
    {
        if (edgesFit) {
            for (int e = 0; e < edgeCount; ++e) {
                std::uint32_t& pixel = row[edges[e].x];
                if (fill)
                    pixel = over(pixel, fill, edges[e].fill);
                pixel = over(pixel, border, edges[e].border);
            }
        } else {
            for (int x = xFrom; x < straightFrom; ++x)
                paintPixel(row, x, y);
            for (int x = straightTo; x < xTo; ++x)
                paintPixel(row, x, y);
        }
        run(row, straightFrom, straightTo, fill, 255);
    }

    void paintCornerRow(std::uint32_t* row, int y) const
    {
        // The row's distances from the corners' centres, nearest and farthest.
        const double near = std::max({0.0, top - (y + 1), y - bottom});
        const double far = std::max(top - y, y + 1 - bottom);
        const double reach = near < outer.r ? std::sqrt(outer.r * outer.r - near * near) : 0;
        const int reachFrom = std::max(xFrom, int(std::floor(left - reach)));
        const int reachTo = std::min(xTo, int(std::ceil(right + reach)));
        if (reachFrom >= reachTo)
            return;   // the row's part on the canvas lies beyond the corner's reach
        int runFrom;
        int runTo;
        int fillLevel = 255;
        int borderLevel = 0;
        if (y >= inner.y0 && y + 1 <= inner.y1 && far <= inner.r) {
            // Wholly inside the inner edge from here to there.
            const double inside = std::sqrt(inner.r * inner.r - far * far);
            runFrom = std::clamp(int(std::ceil(left - inside)), reachFrom, reachTo);
            runTo = std::clamp(int(std::floor(right + inside)), runFrom, reachTo);
        } else {
            runFrom = std::clamp(int(std::ceil(left)), reachFrom, reachTo);
            runTo = std::clamp(int(std::floor(right)), runFrom, reachTo);
            const double oy = overlap(outer.y0, outer.y1, y);
            fillLevel = level(oy);
            borderLevel = level(oy - overlap(inner.y0, inner.y1, y));
        }
        for (int x = reachFrom; x < runFrom; ++x)
            paintPixel(row, x, y);
        for (int x = runTo; x < reachTo; ++x)
            paintPixel(row, x, y);
        run(row, runFrom, runTo, fill, fillLevel);
        run(row, runFrom, runTo, border, borderLevel);
    }

    Box outer {};
    Box inner {};
    std::uint32_t fill = 0;   // none when 0
    std::uint32_t border = 0;
    int xFrom = 0;
    int xTo = 0;
    double left = 0;   // the corners' centres
    double right = 0;
    double top = 0;
    double bottom = 0;
    int straightFrom = 0;
    int straightTo = 0;
    Edge edges[16] {};
    int edgeCount = 0;
    bool edgesFit = false;
};

} // namespace

void paint(const Canvas& canvas, const Tile& tile)
{
    const TileRows rows(canvas, tile);
    const int yFrom = std::max(0, int(std::floor(tile.rect.top())));
    const int yTo = std::min(canvas.height, int(std::ceil(tile.rect.bottom())));
    for (int y = yFrom; y < yTo; ++y)
        rows.paintRow(canvas.bits + std::int64_t(y) * canvas.stride, y);
}

} // namespace vf::TreemapTileRaster
