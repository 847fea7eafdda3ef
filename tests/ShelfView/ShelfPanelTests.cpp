/*
 * Checks the window that holds the shelf: which flags it takes on each windowing system, and where
 * it appears. The platform name is passed in, so the cases don't depend on the system the tests
 * run on. Positions go through a defaults store that two panels share in turn.
 */
#include "ShelfFixture.h"

#include "ShelfView/ShelfPanel.h"

#include <QScreen>

namespace vf::test {
namespace {

using ShelfPanelTest = ShelfFixture;

TEST_F(ShelfPanelTest, TheWindowFlagsFollowTheWindowingSystem)
{
    const struct {
        const char* platform;
        Qt::WindowFlags flags;
        bool placesItself;
    } cases[] = {
        {"xcb", Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus, true},
        {"wayland", Qt::Tool, false},
        {"wayland-egl", Qt::Tool, false},
    };
    UserDefaults defaults(suite + "-frames");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        ShelfPanel panel(icons, CopyProviders(), defaults, QString::fromLatin1(c.platform));
        // Compares just the window type and the two hints in question, because Qt may add other
        // flags, such as those for title bar buttons.
        const Qt::WindowFlags kept = Qt::WindowType_Mask | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        EXPECT_EQ(panel.windowFlags() & kept, c.flags);
        EXPECT_EQ(panel.testAttribute(Qt::WA_ShowWithoutActivating), c.placesItself);
        EXPECT_EQ(panel.windowTitle(), "Shelf");
    }
}

// Never placed: no saved frame and not placed yet. Then it goes 24 px from the right edge with
// its lower edge at mid-height; a frame saved before is kept; hiding keeps the items.
TEST_F(ShelfPanelTest, TheFirstShowPlacesItByTheRightEdgeUnlessAFrameWasSaved)
{
    UserDefaults defaults(suite + "-frames");
    QRect placed;
    {
        // The inner scope destroys the first panel before the second is built, so the position can
        // reach the second only through the defaults.
        ShelfPanel panel(icons, CopyProviders(), defaults, QStringLiteral("xcb"));
        panel.well().add({file("a")});
        panel.toggle();
        ASSERT_TRUE(panel.isVisible());
        const QRect visible = panel.screen()->availableGeometry();
        placed = panel.frameGeometry();
        // QRect::right() is left + width - 1, hence the + 1 on both sides. On a screen 800 px wide
        // starting at 0, the panel's outer edge lies at 776.
        EXPECT_EQ(placed.right() + 1, visible.right() + 1 - ShelfPanel::edgeMargin);
        EXPECT_EQ(placed.bottom() + 1, visible.top() + visible.height() / 2);
        // Moved away from the first placement, so a panel that was simply placed afresh would fail
        // the checks below. The window system may apply a move late, hence the wait.
        panel.move(placed.topLeft() - QPoint(100, 50));
        ASSERT_TRUE(waitUntil([&] { return panel.pos() == placed.topLeft() - QPoint(100, 50); }));
        panel.toggle();
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(panel.well().items().size(), 1u);
        panel.toggle();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.frameGeometry().topLeft(), placed.topLeft() - QPoint(100, 50));
        panel.close();
        EXPECT_EQ(panel.well().items().size(), 1u);
    }
    ShelfPanel again(icons, CopyProviders(), defaults, QStringLiteral("xcb"));
    again.toggle();
    EXPECT_EQ(again.frameGeometry().topLeft(), placed.topLeft() - QPoint(100, 50));
}

} // namespace
} // namespace vf::test
