#include "Inspector/BulletRow.h"
#include "Inspector/CardView.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/ShimmerView.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A 200-wide placeholder: the title bar and three text bars at their lengths and places.
TEST(ShimmerView, BarsOfAPlaceholderTwoHundredWide)
{
    ShimmerView shimmer(nullptr, [] { return false; });
    shimmer.resize(200, ShimmerView::fixedHeight);
    EXPECT_EQ(shimmer.height(), 66);
    const std::vector<QRectF> bars = shimmer.barFrames();
    EXPECT_EQ(bars, (std::vector<QRectF> {QRectF(0, 1, 110, 11), QRectF(0, 24, 200, 8), QRectF(0, 41, 184, 8),
                                          QRectF(0, 58, 140, 8)}));
    EXPECT_EQ(bars.back().bottom(), shimmer.height());
}

// The sweep runs only while the view is shown, one per view however often it is shown, and never
// when the desktop turned animations off.
TEST(ShimmerView, OneSweepWhileShownAndNoneWithAnimationsOff)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "animations on" : "animations off");
        int asked = 0;
        ShimmerView shimmer(nullptr, [&] {
            ++asked;
            return enabled;
        });
        shimmer.resize(200, 66);
        EXPECT_FALSE(shimmer.isAnimating());
        shimmer.show();
        EXPECT_EQ(shimmer.isAnimating(), enabled);
        shimmer.hide();
        EXPECT_FALSE(shimmer.isAnimating());
        shimmer.show();
        EXPECT_EQ(shimmer.isAnimating(), enabled);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(shimmer.findChildren<QAbstractAnimation*>().size(), 1);
        EXPECT_EQ(shimmer.animation().duration(), 1400);
        EXPECT_EQ(shimmer.animation().loopCount(), -1);
    }
}

// The sheen's stops move from beyond the left edge to beyond the right.
TEST(ShimmerView, SheenSweepsFromBeyondTheLeftToBeyondTheRight)
{
    ShimmerView shimmer(nullptr, [] { return true; });
    const std::array<double, 3> start = shimmer.highlightLocations();
    EXPECT_DOUBLE_EQ(start[0], -0.6);
    EXPECT_DOUBLE_EQ(start[1], -0.3);
    EXPECT_DOUBLE_EQ(start[2], 0.0);
    shimmer.show();
    ASSERT_TRUE(test::waitUntil([&] { return shimmer.highlightLocations()[0] > -0.5; }));
}

// A card's frame is a one-pixel line across its whole top and nothing else.
TEST(CardView, DrawsOnlyAOnePixelSeparatorAlongItsTop)
{
    CardView card;
    card.resize(120, 40);
    card.setAutoFillBackground(true);
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, Qt::white);
    card.setPalette(palette);
    const QImage image = card.grab().toImage();
    const QColor background = image.pixelColor(5, 20);
    EXPECT_EQ(background, QColor(Qt::white));
    for (int x = 0; x < image.width(); ++x)
        EXPECT_NE(image.pixelColor(x, 0), background) << "x " << x;
    for (int y = 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), background) << x << ", " << y;
}

// Every collapsible card of the inspector stands in the same frame: its top row is the separator.
TEST(CardView, FramesEveryInspectorCard)
{
    test::TempTree tree;
    UserDefaults defaults(QString::fromStdString(tree.path("defaults")));
    InspectorCard card(QStringLiteral("info"), QStringLiteral("Information"), QStringLiteral("info.circle"),
                       new QLabel(QStringLiteral("rows")), nullptr, defaults);
    card.resize(200, 80);
    const QImage image = card.grab().toImage();
    for (const int x : {0, 100, 199})
        EXPECT_NE(image.pixelColor(x, 0), image.pixelColor(x, 4)) << "x " << x;
}

// A bullet's text is plain and selectable beside a dot in the accent colour, which a new palette
// recolours.
TEST(BulletRow, PlainSelectableTextBesideAnAccentDot)
{
    BulletRow row(QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(row.label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row.label()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(row.label()->wordWrap());
    EXPECT_EQ(row.wrapWidth, 200);
    EXPECT_EQ(row.dot()->size(), QSize(5, 5));
    row.resize(200, 40);
    row.show();
    EXPECT_EQ(row.dot()->x(), 1);
    EXPECT_EQ(row.label()->x(), 14);
    EXPECT_NEAR(row.dotColor().alphaF(), 0.85, 0.001);
    const QColor before = row.dotColor();
    QPalette palette = row.palette();
    palette.setColor(QPalette::Highlight, before.rgb() == qRgb(200, 0, 0) ? Qt::blue : QColor(200, 0, 0));
    row.setPalette(palette);
    EXPECT_NE(row.dotColor().rgb(), before.rgb());
}

} // namespace
} // namespace vf
