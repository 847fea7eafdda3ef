#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Prefs/Prefs.h"
#include "Theme/ColorTheme.h"
#include "Theme/ColorThemeOptions.h"
#include "ThemeView/ThemeStyleView.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>

#include <gtest/gtest.h>

namespace vf {
namespace {

class WindowTextSizeTest : public test::WindowFixture {
protected:
    void TearDown() override { ThemeStyleView::apply(ColorThemeOptions(), {}, Appearance {}); }

    // Whether the row's size text fits its column as the list draws it, margins included.
    static bool sizeFits(FileOutlineView& outline)
    {
        const int size = ListColumns::indexOf(QStringLiteral("size"));
        const QString text = outline.model()->index(0, size).data().toString();
        const int margins = 2 * (outline.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        const int needed = QFontMetrics(outline.font()).horizontalAdvance(text) + margins;
        EXPECT_FALSE(text.isEmpty());
        return needed <= outline.header()->sectionSize(size);
    }
};

// The list opens at the stored text size, not the application's, with columns wide enough for
// it; a live switch to dark and then to a colour theme leaves both as they are.
TEST_F(WindowTextSizeTest, TheListKeepsTheStoredTextSizeAtLaunchAndThroughThemeChanges)
{
    tree.file("shown/a.txt", std::string(573, 'x'));
    for (const double stored : {16.0, 11.0}) {
        prefs.setNameTextSize(stored);
        auto window = open(folder("shown"));
        ASSERT_TRUE(test::paneShows(*window, folder("shown"), {"a.txt"}));
        FileOutlineView& outline = *window->pane().browser().outline();
        EXPECT_EQ(outline.font().pointSizeF(), stored) << "at launch";
        EXPECT_TRUE(sizeFits(outline)) << stored;

        // As the settings' Dark does: the preference, then the application applying the appearance.
        prefs.setTheme(2);
        ThemeStyleView::apply(ColorThemeOptions(), {window->window()}, Appearance {true, false});
        QApplication::processEvents();
        EXPECT_EQ(outline.font().pointSizeF(), stored) << "after the switch to dark";
        ThemeStyleView::apply(ColorThemeOptions(ColorTheme::blue(), true), {window->window()}, Appearance {true, false});
        QApplication::processEvents();
        EXPECT_EQ(outline.font().pointSizeF(), stored) << "after a colour theme";
        EXPECT_TRUE(sizeFits(outline)) << stored;
        prefs.setTheme(0);
    }
}

// A new size from the settings reaches an open list and its columns follow it both ways.
TEST_F(WindowTextSizeTest, AStoredSizeChangeReachesTheOpenListAndItsColumns)
{
    tree.file("shown/a.txt", std::string(573, 'x'));
    prefs.setNameTextSize(11);
    auto window = open(folder("shown"));
    ASSERT_TRUE(test::paneShows(*window, folder("shown"), {"a.txt"}));
    FileOutlineView& outline = *window->pane().browser().outline();
    const int size = ListColumns::indexOf(QStringLiteral("size"));
    const int small = outline.header()->sectionSize(size);
    prefs.setNameTextSize(16);
    EXPECT_EQ(outline.font().pointSizeF(), 16);
    EXPECT_TRUE(sizeFits(outline));
    EXPECT_GT(outline.header()->sectionSize(size), small);
    prefs.setNameTextSize(11);
    EXPECT_EQ(outline.font().pointSizeF(), 11);
    EXPECT_EQ(outline.header()->sectionSize(size), small) << "back to the width it had";
}

} // namespace
} // namespace vf
