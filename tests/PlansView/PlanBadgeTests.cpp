/*
 * Checks three small painted widgets from the outside. The badge that names a plan's source is
 * judged by its text, symbol and tool tip; the other two are grabbed into an image and read pixel
 * by pixel. Their colours go in through the palette before the grab, so the expected pixels do not
 * hang on the desktop's theme.
 */
#include "PlansView/AppIconBadge.h"
#include "PlansView/BadgeView.h"
#include "WindowSheets/WellView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(BadgeView, SaysWhoMadeThePlan)
{
    BadgeView badge;
    badge.set(Plan::Source::rules);
    EXPECT_FALSE(badge.isHidden());
    EXPECT_TRUE(badge.symbol().isEmpty());
    EXPECT_EQ(badge.label()->text(), QStringLiteral("Built-in rules"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Planned by VellFiles’s built-in rules — no AI involved"));

    badge.set(Plan::Source::model);
    EXPECT_EQ(badge.symbol(), QStringLiteral("sparkles"));
    EXPECT_EQ(badge.label()->text(), QStringLiteral(" On-device model"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Planned on this computer by the on-device model"));

    // No source hides the badge and leaves what it said.
    badge.set(std::nullopt);
    EXPECT_TRUE(badge.isHidden());
    EXPECT_EQ(badge.label()->text(), QStringLiteral(" On-device model"));
    // Back from hidden, the symbol the model left must be cleared again, not only the text
    // replaced.
    badge.set(Plan::Source::rules);
    EXPECT_TRUE(badge.symbol().isEmpty());
    EXPECT_EQ(badge.label()->text(), QStringLiteral("Built-in rules"));
}

TEST(AppIconBadge, GradientRunsFromLightTopLeftToDarkBottomRight)
{
    const auto [light, dark] = AppIconBadge::gradientColors(QColor(0, 122, 255));
    // The light end lies a quarter of the way to white: 122 + 133 × 0.25 = 155.25, so 155. The
    // dark end keeps 85 % of each channel: 255 × 0.85 = 216.75, so 217.
    EXPECT_EQ(light, QColor(64, 155, 255));
    EXPECT_EQ(dark, QColor(0, 104, 217));

    AppIconBadge badge;
    EXPECT_EQ(badge.size(), QSize(32, 32));
    QPalette colors = badge.palette();
    colors.setColor(QPalette::Highlight, QColor(0, 122, 255));
    badge.setPalette(colors);
    const QImage image = badge.grab().toImage();
    // The two points mirror each other in the 32-pixel square (31 − 5 = 26) and keep clear of its
    // rounded corners.
    const QColor topLeft = image.pixelColor(5, 5);
    const QColor bottomRight = image.pixelColor(26, 26);
    EXPECT_GT(topLeft.lightness(), bottomRight.lightness());
    // The rounded corner shows what lies behind.
    EXPECT_EQ(image.pixelColor(0, 0), badge.palette().color(QPalette::Window));
}

TEST(WellView, PaintsTheContentSurfaceInsideRoundedCorners)
{
    WellView well;
    QPalette colors = well.palette();
    colors.setColor(QPalette::Base, QColor(250, 240, 230));
    well.setPalette(colors);
    well.resize(200, 100);
    const QImage image = well.grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 50), QColor(250, 240, 230));
    EXPECT_NE(image.pixelColor(0, 0), QColor(250, 240, 230));
}

} // namespace
} // namespace vf
