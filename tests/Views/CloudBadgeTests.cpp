/*
 * Checks how a cloud badge turns a status into a symbol, a label and a size, and that it paints
 * nothing once hidden. The first test gives a new badge to each row of a table; the second changes
 * the status of one badge step by step and then paints it on a transparent image.
 */
#include "Views/CloudBadge.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(CloudBadge, ShowsOnlyStatesOnTheirWayOrInTheCloud)
{
    struct Case {
        std::optional<CloudStatus> status;
        const char* symbol;   // empty: hidden
        const char* label;
    };
    const Case cases[] = {
        {CloudStatus::cloudOnly, "icloud", "Only in the cloud"},
        {CloudStatus::providerOnly, "icloud", "Only in the cloud"},
        {CloudStatus::downloading, "icloud.and.arrow.down", "Downloading"},
        {CloudStatus::uploading, "icloud.and.arrow.up", "Uploading"},
        {CloudStatus::waitingToUpload, "icloud.and.arrow.up", "Waiting to upload"},
        {CloudStatus::local, "", ""},
        {CloudStatus::downloaded, "", ""},
        {std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CloudBadge badge;
        badge.setStatus(c.status);
        // An empty symbol starts with the terminating zero, so it marks the hidden cases. Width
        // alone depends on this: 18 by 14 when shown, 0 by 14 when hidden.
        const bool shown = *c.symbol != 0;
        EXPECT_EQ(badge.isVisible(), shown);
        EXPECT_EQ(badge.symbolName(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(badge.label(), QString::fromLatin1(c.label));
        EXPECT_EQ(badge.intrinsicSize(), QSizeF(shown ? 18 : 0, 14)) << "a hidden badge takes no room";
    }
}

TEST(CloudBadge, AChangeKeepsOrDropsTheSymbolAndAHiddenOneDrawsNothing)
{
    CloudBadge badge;
    badge.drawsBacking = true;
    badge.setStatus(CloudStatus::uploading);
    // Both upload states share one symbol, so the label is what shows that the second status took
    // effect.
    badge.setStatus(CloudStatus::waitingToUpload);
    EXPECT_EQ(badge.symbolName(), QStringLiteral("icloud.and.arrow.up"));
    EXPECT_EQ(badge.label(), QStringLiteral("Waiting to upload"));
    badge.setStatus(CloudStatus::downloaded);
    EXPECT_FALSE(badge.isVisible());
    // Hiding doesn't discard the status: the badge still reports the one that hid it.
    EXPECT_EQ(badge.status(), std::optional(CloudStatus::downloaded));

    // The image is larger than the 22 by 18 rectangle painted into, so drawing that strays outside
    // it would be noticed too.
    QImage canvas(30, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    badge.paint(painter, QRectF(0, 0, 22, 18), QPalette());
    painter.end();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << "not even the backing plate";
}

} // namespace
} // namespace vf
