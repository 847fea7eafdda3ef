/*
 * Checks that a theme can be put on a whole window and taken off again without a trace, and that
 * high contrast keeps theme colours out. Each test records the native look first, by pixels, icon
 * keys or a full image, then applies the seed theme and compares.
 */
#include "ThemedWindow.h"

#include <QImage>

namespace vf {
namespace {

using test::ThemedWindow;

class ThemeRoundTrip : public test::ThemeTest {};

TEST_F(ThemeRoundTrip, aThemeColoursTheWindowAndSystemGivesTheNativeImageBackExactly)
{
    ThemedWindow window;
    ASSERT_TRUE(window.showActive());
    // The System theme is applied before the picture is taken, so both native images come from the
    // same state of the theme.
    test::applyTheme(ColorTheme::system(), {&window});
    EXPECT_EQ(window.windowPixel(), QColor("#efefef"));
    EXPECT_EQ(window.rowPixel(0), QColor("#ffffff"));
    EXPECT_EQ(window.rowPixel(1), QColor("#f7f7f7"));
    const QImage native = window.grab().toImage();

    test::applyTheme(test::seedTheme(), {&window});
    EXPECT_EQ(window.sidebarPixel(), QColor("#cdd3ea"));
    EXPECT_EQ(window.rowPixel(1), QColor("#dbe0f0"));
    EXPECT_EQ(window.rowPixel(3), QColor("#dbe0f0"));
    EXPECT_EQ(window.rowPixel(0), QColor("#ffffff"));
    EXPECT_EQ(window.fieldPixel(), QColor("#eaecf6"));
    EXPECT_EQ(window.rowPixel(2), QColor("#afb6d1"));
    // The plate stands 4 pixels in from the row's end: the row's own colour shows there.
    const QRect last = window.table->visualRect(window.model->index(2, 1));
    // With the plate ending 4 pixels in, right - 1 falls in the free strip and right - 5 falls on
    // the plate.
    EXPECT_EQ(window.pixel(window.table->viewport(), QPoint(last.right() - 1, last.center().y())), QColor("#ffffff"));
    EXPECT_EQ(window.pixel(window.table->viewport(), QPoint(last.right() - 5, last.center().y())), QColor("#afb6d1"));
    EXPECT_NE(window.grab().toImage(), native);

    test::applyTheme(ColorTheme::system(), {&window});
    // The whole image is compared, so a leftover in a place that no single probe covers fails too.
    EXPECT_EQ(window.grab().toImage(), native);
}

TEST_F(ThemeRoundTrip, highContrastShowsNoThemeColourAndBordersBackAndForward)
{
    ThemedWindow window;
    ASSERT_TRUE(window.showActive());
    test::applyTheme(ColorTheme::system(), {&window});
    // Cache keys show later whether the icons were replaced, even by ones that look the same.
    const qint64 backIcon = window.back->icon().cacheKey();
    const qint64 forwardIcon = window.forward->icon().cacheKey();
    const QColor lightSelection = window.rowPixel(2);
    ASSERT_TRUE(test::buttonOf(window.toolbar, window.back)->autoRaise());

    // The native high-contrast look, which a theme chosen then must leave exactly as it is.
    const Appearance highContrast {.isDark = false, .isHighContrast = true};
    test::applyTheme(ColorTheme::system(), {&window}, highContrast);
    const QColor sidebar = window.sidebarPixel();
    const QColor field = window.fieldPixel();
    const QColor alternate = window.rowPixel(1);
    const QColor selection = window.rowPixel(2);
    // Were both selections equal, the comparison after the theme could not tell high contrast from
    // the normal look.
    EXPECT_NE(selection, lightSelection) << "high contrast has a selection of its own";

    test::applyTheme(test::seedTheme(), {&window}, highContrast);
    EXPECT_EQ(window.sidebarPixel(), sidebar);
    EXPECT_EQ(window.fieldPixel(), field);
    EXPECT_EQ(window.rowPixel(1), alternate);
    EXPECT_EQ(window.rowPixel(2), selection);
    // A tool button without auto-raise draws its border all the time, not just under the pointer.
    EXPECT_FALSE(test::buttonOf(window.toolbar, window.back)->autoRaise());
    EXPECT_FALSE(test::buttonOf(window.toolbar, window.forward)->autoRaise());
    EXPECT_EQ(window.back->icon().cacheKey(), backIcon);
    EXPECT_EQ(window.forward->icon().cacheKey(), forwardIcon);

    test::applyTheme(ColorTheme::system(), {&window});
    EXPECT_TRUE(test::buttonOf(window.toolbar, window.back)->autoRaise());
}

} // namespace
} // namespace vf
