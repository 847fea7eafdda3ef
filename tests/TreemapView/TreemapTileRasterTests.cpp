#include "TreemapView/TreemapTileRaster.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <numbers>

namespace vf {
namespace {

using TreemapTileRaster::coverage;

// Summed over every pixel, the coverage is the rounded rectangle's area, wherever it lies on the
// pixel grid; a pixel wholly inside or outside is covered wholly or not at all.
TEST(TreemapTileRaster, CoverageAddsUpToTheShapesArea)
{
    struct Case {
        QRectF rect;
        double radius;
    };
    const Case cases[] = {
        {{0, 0, 12, 12}, 6},            // a disc
        {{3.3, 7.6, 40.2, 17.9}, 6},    // off the grid
        {{0.5, 0.5, 9.1, 30.4}, 3.03},
        {{10.77, 2.13, 5.2, 5.9}, 1.73},
        {{1.25, 1.25, 100, 50}, 0},     // square corners
        {{2.9, 4.1, 24, 16}, 8},        // round ends: the radius is half the shorter side
    };
    for (const Case& c : cases) {
        const double r = std::min({c.radius, c.rect.width() / 2, c.rect.height() / 2});
        const double exact = c.rect.width() * c.rect.height() - (4 - std::numbers::pi) * r * r;
        double sum = 0;
        for (int y = -1; y < 130; ++y) {
            for (int x = -1; x < 130; ++x) {
                const double covered = coverage(c.rect, r, x, y);
                EXPECT_GE(covered, 0);
                EXPECT_LE(covered, 1 + 1e-12);
                sum += covered;
            }
        }
        EXPECT_NEAR(sum, exact, 1e-6) << c.rect.x() << "," << c.rect.y() << " r " << r;
    }
    const QRectF rect(10.25, 20, 30, 30);
    EXPECT_DOUBLE_EQ(coverage(rect, 6, 10, 30), 0.75) << "a straight edge a quarter into the pixel";
    EXPECT_DOUBLE_EQ(coverage(rect, 6, 20, 30), 1);
    EXPECT_DOUBLE_EQ(coverage(rect, 6, 9, 30), 0);
    EXPECT_DOUBLE_EQ(coverage(rect, 6, 10, 20), 0) << "the corner's pixel lies outside its circle";
    EXPECT_NEAR(coverage(QRectF(0, 0, 2, 2), 1, 0, 0), std::numbers::pi / 4, 1e-12) << "a quarter disc";
}

QImage backdrop(QSize size)
{
    // Colours that vary from pixel to pixel, some translucent, so blending shows its rounding.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QColor color((x * 37) % 256, (y * 53) % 256, ((x + y) * 29) % 256, 160 + (x * y) % 96);
            image.setPixel(x, y, qPremultiply(color.rgba()));
        }
    }
    return image;
}

std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

std::uint32_t over(std::uint32_t pixel, const QColor& color, double covered)
{
    const int level = std::clamp(int(covered * 255 + 0.5), 0, 255);
    if (!color.isValid() || level == 0)
        return pixel;
    const std::uint32_t source = byteMul(std::uint32_t(color.rgba64().premultiplied().toArgb32()), level);
    return source + byteMul(pixel, 255 - (source >> 24));
}

// Tiles in points, painted at a device pixel ratio.
struct TileCase {
    QRectF rect;
    double ratio;
    QColor fill;
    QColor border;
};

std::vector<TileCase> tileCases()
{
    const QColor blue = QColor::fromHsvF(0.585f, 0.78f, 0.85f);
    QColor translucent = QColor::fromRgbF(0.3f, 0.5f, 0.7f);
    translucent.setAlphaF(0.45f);
    QColor faint = blue;
    faint.setAlphaF(0.42f);
    return {
        {{4.3, 5.7, 80.4, 41.2}, 1, blue, faint},
        {{4.3, 5.7, 80.4, 41.2}, 2, blue, faint},
        {{10, 10, 30, 20}, 1, translucent, faint},
        {{7.61, 3.38, 9.5, 4.2}, 1, translucent, faint},   // a radius of 1.4
        {{2.2, 9.9, 33.3, 11.1}, 1.5, QColor(), faint},    // no fill: a fading tile's outline
        {{-12.4, -6.6, 60, 40}, 1, blue, faint},           // over the top left edge
        {{70.5, 60.25, 60, 40}, 2, translucent, faint},    // over the bottom right edge
        {{30.2, 20.7, 3.1, 50.5}, 1, translucent, faint},  // as narrow as is painted here
        {{98.3, 30.2, 40, 20}, 1, blue, faint},            // only its left corners' edge on the canvas
        {{-38.6, 70.4, 40, 20}, 2, translucent, faint},    // only its right edge on the canvas
    };
}

TreemapTileRaster::Tile deviceTile(const TileCase& c)
{
    const double radius = std::min(std::min(c.rect.width(), c.rect.height()) / 3, 6.0);
    return {QRectF(c.rect.topLeft() * c.ratio, c.rect.size() * c.ratio), radius * c.ratio, c.ratio, c.fill,
            c.border};
}

QImage paintedOver(const QImage& before, const TreemapTileRaster::Tile& tile)
{
    QImage painted = before;
    TreemapTileRaster::paint({reinterpret_cast<std::uint32_t*>(painted.bits()), painted.bytesPerLine() / 4,
                              painted.width(), painted.height()},
                             tile);
    return painted;
}

// Each pixel is the fill laid over it by its coverage, then the border by the share between the
// outer and the inner edge: the runs and the pixels skipped as wholly outside change nothing.
TEST(TreemapTileRaster, EachPixelIsTheFillAndTheBorderByTheirCoverage)
{
    for (const TileCase& c : tileCases()) {
        const QSize size(int(100 * c.ratio), int(80 * c.ratio));
        const TreemapTileRaster::Tile tile = deviceTile(c);
        ASSERT_TRUE(TreemapTileRaster::fits(tile));
        const QImage before = backdrop(size);
        const QImage painted = paintedOver(before, tile);
        const QRectF inner = tile.rect.adjusted(tile.line, tile.line, -tile.line, -tile.line);
        int wrong = 0;
        int changed = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const double o = coverage(tile.rect, tile.radius, x, y);
                const double i = coverage(inner, tile.radius - tile.line, x, y);
                const std::uint32_t expected = over(over(before.pixel(x, y), c.fill, o), c.border, o - i);
                wrong += painted.pixel(x, y) != expected ? 1 : 0;
                changed += painted.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.rect.x() << "," << c.rect.y() << " @" << c.ratio;
        EXPECT_GT(changed, 0) << "the tile is painted";
    }
}

// Against the painter filling the rounded path and stroking it inset by half a point: the same
// along the straight edges and inside, but for rounding (a level of coverage on the fill and one on
// the border). The painter lays each quarter circle out as a few straight segments, so about the
// corners the true circle covers up to about a tenth of a pixel more.
TEST(TreemapTileRaster, PaintsWhatThePainterMakesOfTheRoundedPathButForTheFlattenedCorners)
{
    for (const TileCase& c : tileCases()) {
        const QSize size(int(100 * c.ratio), int(80 * c.ratio));
        const TreemapTileRaster::Tile tile = deviceTile(c);
        const double radius = tile.radius / c.ratio;
        QImage expected = backdrop(size);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.ratio, c.ratio);
            if (c.fill.isValid()) {
                QPainterPath path;
                path.addRoundedRect(c.rect, radius, radius);
                painter.fillPath(path, c.fill);
            }
            QPainterPath border;
            border.addRoundedRect(c.rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
            painter.strokePath(border, QPen(c.border, 1));
        }
        const QImage painted = paintedOver(backdrop(size), tile);

        const QRectF r = tile.rect;
        const double k = tile.radius;
        const QRectF corners[] = {{r.left(), r.top(), k, k}, {r.right() - k, r.top(), k, k},
                                  {r.left(), r.bottom() - k, k, k}, {r.right() - k, r.bottom() - k, k, k}};
        int straight = 0;
        int corner = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = expected.pixel(x, y);
                const QRgb q = painted.pixel(x, y);
                const int difference = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                const QRectF pixel(x, y, 1, 1);
                const bool nearCorner = std::any_of(std::begin(corners), std::end(corners),
                                                    [&](const QRectF& square) { return square.adjusted(-1, -1, 1, 1).intersects(pixel); });
                (nearCorner ? corner : straight) = std::max(nearCorner ? corner : straight, difference);
            }
        }
        EXPECT_LE(straight, 3) << c.rect.x() << "," << c.rect.y() << " @" << c.ratio;
        EXPECT_LE(corner, 32) << c.rect.x() << "," << c.rect.y() << " @" << c.ratio;
    }
}

TEST(TreemapTileRaster, TilesWithoutRoomForAnInnerEdgeAreLeftToThePainter)
{
    const QColor color(Qt::blue);
    EXPECT_TRUE(TreemapTileRaster::fits({QRectF(0, 0, 3.1, 3.1), 1, 1, color, color}));
    EXPECT_FALSE(TreemapTileRaster::fits({QRectF(0, 0, 2.9, 2.9), 0.96, 1, color, color}));
    EXPECT_FALSE(TreemapTileRaster::fits({QRectF(0, 0, 5.5, 5.5), 1.8, 2, color, color})) << "at twice the density";
}

} // namespace
} // namespace vf
