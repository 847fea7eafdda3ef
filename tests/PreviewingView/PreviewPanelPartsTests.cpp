#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewSplitViewController.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

// Rows are 22, 26 or 32 high by density, plus what the name text is above 13 points; a density
// outside 0 to 2 takes the nearest.
TEST(PreviewOutlineRows, HeightsFollowDensityAndNameSize)
{
    const struct {
        qint64 density;
        double nameSize;
        int height;
    } cases[] = {{1, 13, 26}, {2, 15, 34}, {0, 13, 22}, {5, 13, 32}, {-1, 14.5, 24}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewOutlineView::rowHeight(c.density, c.nameSize), c.height) << c.density << " " << c.nameSize;
}

// The browser side takes its share of the width within 280 and the detail's 320; hiding it gives
// the detail everything; the panel's own layout never saves a share.
TEST(PreviewSplit, TheBrowserTakesItsShareWithinTheMinimumsAndLayoutSavesNothing)
{
    QTemporaryDir folder;
    NotificationCenter notifications;
    Prefs preferences(std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("defaults"))),
                      QStringLiteral("vf.previewsplit.test"), &notifications);
    auto* browser = new QWidget;
    auto* detail = new QWidget;
    PreviewSplitViewController split(browser, detail, preferences);
    split.show();
    const double saved = preferences.previewBrowserFraction();
    const struct {
        int width;   // one more than the space beside the 1-pixel divider
        bool browserShown;
        int browserWidth;
        int detailWidth;
    } cases[] = {
        {1001, true, 400, 600},
        {501, true, 280, 220},    // the detail may go below 320 in a narrow panel
        {2001, true, 800, 1200},
        {1001, false, 0, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        split.setBrowserVisible(c.browserShown);
        split.resize(c.width, 300);
        if (c.browserShown) {
            EXPECT_EQ(browser->width(), c.browserWidth);
        }
        EXPECT_EQ(detail->width(), c.detailWidth);
        EXPECT_EQ(split.fraction(), 0.4);
        EXPECT_EQ(preferences.previewBrowserFraction(), saved);
    }
}

} // namespace
} // namespace vf
