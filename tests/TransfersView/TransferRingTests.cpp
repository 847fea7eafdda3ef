#include "TransfersView/TransferRing.h"

#include "Theme/SystemColors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using TransferRing::Key;

TEST(TransferRing, ProgressIsQuantisedTo48Steps)
{
    struct Case {
        std::optional<double> progress;
        std::optional<int> step;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {nan, 0},
        {infinity, 0},
        {-infinity, 0},
        {-0.3, 0},
        {0.0, 0},
        {0.01, 0},
        // 0.5 / 48 and 1.5 / 48: halves go away from zero.
        {0.5 / 48, 1},
        {1.5 / 48, 2},
        {0.5, 24},
        {1.0, 48},
        {1.2, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress ? std::to_string(*c.progress) : "none");
        EXPECT_EQ(Key(c.progress, false).step, c.step);
        EXPECT_EQ(Key(c.progress, true).hasFailures, true);
    }
}

TEST(TransferRing, KeysAreEqualByStepAndFailureFlag)
{
    EXPECT_EQ(Key(std::nullopt, false), Key(std::nullopt, false));
    EXPECT_EQ(Key(0.5, false), Key(0.501, false));
    EXPECT_NE(Key(0.5, false), Key(0.5, true));
    EXPECT_NE(Key(std::nullopt, false), Key(0.0, false));
    EXPECT_NE(Key(0.5, false), Key(0.53, false));
}

// The image at 18 by 18 points on a screen of density 2, as the toolbar would draw it.
QImage render(const Key& key)
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TransferRing::image(key).paint(&painter, QRect(0, 0, 18, 18));
    painter.end();
    return image;
}

bool near(QColor seen, QColor wanted, int tolerance = 40)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
        && std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// How many pixels of the picture are opaque and close to the colour, within a region.
int count(const QImage& image, QColor wanted, const QRect& region, int minimumAlpha = 160)
{
    int found = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y)).toRgb();
            if (pixel.alpha() >= minimumAlpha && near(pixel, wanted))
                ++found;
        }
    }
    return found;
}

TEST(TransferRing, TheRingShowsTheProgressClockwiseFromTheTop)
{
    const QPalette palette = QApplication::palette();
    const QColor accent = palette.color(QPalette::Highlight);
    // The ring runs near the edge: bands along the left and right sides, away from the arrow.
    const QRect rightBand(28, 8, 6, 20);
    const QRect leftBand(2, 8, 6, 20);
    const QRect topRight(18, 0, 12, 7);
    const QRect topLeft(6, 0, 12, 7);

    const QImage half = render(Key(0.5, false));
    EXPECT_GT(count(half, accent, rightBand), 10) << "the right half is covered";
    EXPECT_EQ(count(half, accent, leftBand), 0) << "the left half shows only the track";
    // The track: the label colour faint, everywhere the arc is not.
    int faint = 0;
    for (int y = leftBand.top(); y <= leftBand.bottom(); ++y) {
        for (int x = leftBand.left(); x <= leftBand.right(); ++x) {
            const int alpha = qAlpha(half.pixel(x, y));
            if (alpha > 20 && alpha < 110)
                ++faint;
        }
    }
    EXPECT_GT(faint, 5);

    const QImage full = render(Key(1.0, false));
    EXPECT_GT(count(full, accent, leftBand), 10);
    EXPECT_GT(count(full, accent, rightBand), 10);

    // Just started: a short arc at the top, right of the middle, and nothing further round.
    const QImage started = render(Key(0.01, false));
    EXPECT_GT(count(started, accent, topRight), 0);
    EXPECT_EQ(count(started, accent, topLeft.adjusted(0, 0, -4, 0)), 0);
    EXPECT_EQ(count(started, accent, rightBand), 0);
    // The failure flag does not change an active picture.
    EXPECT_EQ(render(Key(0.5, true)), half);
}

TEST(TransferRing, AnIdleItemShowsACheckMarkOrAnOrangeExclamationMark)
{
    const QColor label = QApplication::palette().color(QPalette::WindowText);
    const QRect all(0, 0, 36, 36);
    const QImage done = render(Key(std::nullopt, false));
    const QImage failed = render(Key(std::nullopt, true));
    EXPECT_GT(count(done, label, all), 20);
    EXPECT_EQ(count(done, SystemColors::orange(), all), 0);
    EXPECT_GT(count(failed, SystemColors::orange(), all), 20);
    EXPECT_EQ(count(failed, QApplication::palette().color(QPalette::Highlight), all), 0);
    EXPECT_NE(done, failed);
}

} // namespace
} // namespace vf
