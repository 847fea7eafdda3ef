/*
 * Checks the colour arithmetic of themes against numbers written out here: surfaces, selection and
 * accent worked out from a seed, and the switch to native colours by appearance. Computed
 * components run from 0 to 1, are given to four places and compared within a tolerance, while
 * colours passed through unchanged are compared exactly. Each colour is resolved with an explicit
 * appearance, so no applied theme takes part.
 */
#include "Theme/ColorTheme.h"
#include "Theme/SystemColors.h"
#include "Theme/ThemeCatalog.h"
#include "ThemeFiles.h"

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

// Leaves room for the expected values being rounded to four places (up to 0.00005) and for
// QColor's 16-bit components, whose step is about 0.000015.
constexpr double tolerance = 1e-4;
const ThemeRGB systemSeed(0.38, 0.44, 0.67);
const Appearance light{false, false};
const Appearance dark{true, false};
const Appearance highContrast{false, true};

// A macro, so that a failure is reported at the line of the test that uses it. The argument is
// evaluated once, and do-while makes the whole a single statement.
#define EXPECT_RGB(actual, r, g, b)                  \
    do {                                             \
        const ThemeRGB rgb_ = (actual);              \
        EXPECT_NEAR(rgb_.red(), (r), tolerance);     \
        EXPECT_NEAR(rgb_.green(), (g), tolerance);   \
        EXPECT_NEAR(rgb_.blue(), (b), tolerance);    \
    } while (false)

ThemeRGB rgbOf(const QColor& color)
{
    return ThemeRGB(color.redF(), color.greenF(), color.blueF());
}

struct SurfaceCase {
    ThemeRGB seed;
    ThemeSurfaceRole role;
    bool dark;
    double shift;
    double r, g, b;
};

// Half the sum of a row's largest and smallest component is its lightness. Content in light has
// (0.8880 + 0.9520) / 2 = 0.92, as the grey and the red row have. Preview in dark has (0.1742 +
// 0.3458) / 2 = 0.26; the grey seed takes off 0.1 and the shift 0.12, which leaves 0.04. With a
// shift of -0.3 it would be -0.04, hence black.
const SurfaceCase surfaceCases[] = {
    {systemSeed, ThemeSurfaceRole::content, false, 0, 0.8880, 0.9012, 0.9520},
    {systemSeed, ThemeSurfaceRole::content, true, 0, 0.1943, 0.2339, 0.3857},
    {systemSeed, ThemeSurfaceRole::chrome, false, 0, 0.7480, 0.7778, 0.8920},
    {systemSeed, ThemeSurfaceRole::chrome, true, 0, 0.2211, 0.2662, 0.4389},
    {systemSeed, ThemeSurfaceRole::preview, false, 0, 0.9160, 0.9259, 0.9640},
    {systemSeed, ThemeSurfaceRole::preview, true, 0, 0.1742, 0.2097, 0.3458},
    // A nearly grey seed gives neutral greys, 0.1 darker in the dark appearance.
    {ThemeRGB(0.5, 0.5, 0.51), ThemeSurfaceRole::content, false, 0, 0.92, 0.92, 0.92},
    {ThemeRGB(0.5, 0.5, 0.51), ThemeSurfaceRole::content, true, 0, 0.19, 0.19, 0.19},
    {ThemeRGB(0.5, 0.5, 0.51), ThemeSurfaceRole::preview, true, -0.12, 0.04, 0.04, 0.04},
    // A shift below black clamps to black.
    {systemSeed, ThemeSurfaceRole::preview, true, -0.3, 0, 0, 0},
    // Red the largest component: a hue just below red, wrapped past 1.
    {ThemeRGB(0.8, 0.2, 0.3), ThemeSurfaceRole::content, false, 0, 0.9520, 0.8880, 0.8987},
};

TEST(ThemeColors, SurfacesDerivedFromASeed)
{
    for (const SurfaceCase& c : surfaceCases) {
        SCOPED_TRACE(testing::Message() << int(c.role) << (c.dark ? " dark" : " light") << " shift " << c.shift);
        EXPECT_RGB(c.seed.surfaceRGB(c.role, c.dark, 1, c.shift), c.r, c.g, c.b);
    }
}

TEST(ThemeColors, SelectionAndAccentOfTheSeed)
{
    const ThemeRGB selection = systemSeed.selectionRGB();
    // All three components shrink by one factor, about 0.83 (0.38 to 0.3156), so the hue stays. A
    // seed that is dark enough comes back exactly as it was.
    EXPECT_RGB(selection, 0.3156, 0.3655, 0.5565);
    EXPECT_NEAR(selection.luminance(), 0.1154, tolerance);
    const ThemeRGB darkEnough(0.2, 0.2, 0.2);
    EXPECT_EQ(darkEnough.selectionRGB(), darkEnough);

    const ColorTheme theme = ThemeCatalog::load({fileOf(derivedTheme("x", 1))}).at(0);
    const ThemeColor accent = theme.accentColor();
    // Both accents follow from the selection above: in light 0.3156 x 0.8 = 0.2525, in dark a
    // tenth of it with nine tenths of white, 0.03156 + 0.9 = 0.9316.
    EXPECT_RGB(rgbOf(accent.resolve(light)), 0.2525, 0.2924, 0.4452);
    EXPECT_RGB(rgbOf(accent.resolve(dark)), 0.9316, 0.9365, 0.9556);
    EXPECT_EQ(accent.resolve(highContrast), SystemColors::label(highContrast));
    // The argument true has the effect of high contrast even in an appearance without it.
    EXPECT_EQ(theme.accentColor(true).resolve(dark), SystemColors::label(dark));

    const ThemeColor themedSelection = theme.selectionColor();
    EXPECT_RGB(rgbOf(themedSelection.resolve(dark)), 0.3156, 0.3655, 0.5565);
    // In light the selection is the chrome surface darkened to 0.92 of each component, 0.7480 x
    // 0.92 = 0.6882, which is why its text is black there and white in dark.
    EXPECT_RGB(rgbOf(themedSelection.resolve(light)), 0.7480 * 0.92, 0.7778 * 0.92, 0.8920 * 0.92);
    EXPECT_EQ(themedSelection.resolve(highContrast), SystemColors::selectedContentBackground(highContrast));
    EXPECT_EQ(theme.selectedTextColor().resolve(dark), QColor(Qt::white));
    EXPECT_EQ(theme.selectedTextColor().resolve(light), QColor(Qt::black));
}

TEST(ThemeColors, TheSystemThemeGivesNativeColours)
{
    const ColorTheme system = ColorTheme::system();
    for (const Appearance& appearance : {light, dark}) {
        EXPECT_EQ(system.accentColor().resolve(appearance), SystemColors::controlAccent(appearance));
        EXPECT_EQ(system.selectionColor().resolve(appearance), SystemColors::selectedContentBackground(appearance));
        EXPECT_EQ(system.selectedTextColor().resolve(appearance), SystemColors::alternateSelectedControlText(appearance));
    }
    EXPECT_EQ(ColorTheme::fromRawValue("system"), system);
    EXPECT_FALSE(ColorTheme::fromRawValue("no-such-theme"));
    // The system theme has a seed too: this is the light content row of systemSeed, though its
    // accent and selection above are native.
    EXPECT_RGB(system.surfaceRGB(ThemeSurfaceRole::content, false), 0.8880, 0.9012, 0.9520);
}

// Order and seed differ and the themes still compare equal, so equality says nothing about their
// colours.
TEST(ThemeColors, ThemesAreEqualByID)
{
    QJsonObject other = derivedTheme("x", 7);
    other["seed"] = QJsonArray{0.1, 0.2, 0.3};
    EXPECT_EQ(ThemeCatalog::load({fileOf(derivedTheme("x", 1))}).at(0), ThemeCatalog::load({fileOf(other)}).at(0));
}

// The first number is the opacity in light, the second in dark; high contrast ignores both and
// gives opaque ink.
TEST(ThemeColors, InkFollowsTheAppearance)
{
    const ThemeColor ink = ThemeColor::ink(0.6, 0.75);
    struct Case {
        Appearance appearance;
        QColor color;
        double alpha;
    };
    for (const Case& c : {Case{light, Qt::black, 0.6}, Case{dark, Qt::white, 0.75}, Case{{false, true}, Qt::black, 1},
                          Case{{true, true}, Qt::white, 1}}) {
        const QColor resolved = ink.resolve(c.appearance);
        // rgb() reports full opacity whatever the alpha, so the colour is compared here and the
        // alpha separately below.
        EXPECT_EQ(resolved.rgb(), c.color.rgb());
        EXPECT_NEAR(resolved.alphaF(), c.alpha, 0.01);
    }
}

} // namespace
