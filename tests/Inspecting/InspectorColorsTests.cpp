/*
 * Checks which colours the inspector paints with and without a tinted theme. The fixture tests
 * apply a theme through ThemeStyle::setApplied and then ask the colour functions, which take no
 * theme of their own and so depend on what was applied before. The status colour tests skip that
 * shared state and hand semantic() a state directly. Their expectations are computed with the same
 * luminance() and contrast() functions, which the last test pins to known values.
 */
#include "Inspecting/InspectorColors.h"

#include "Theme/SystemColors.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace vf {
namespace {

using namespace InspectorColors;

// A theme whose inspector is the given grey in both appearances.
ColorTheme greyTheme(double grey)
{
    ThemeColors colors;
    colors.inspector = ThemeRGB(grey, grey, grey);
    ThemeDefinition definition;
    definition.id = QStringLiteral("test-grey");
    definition.name = QStringLiteral("Grey");
    definition.seed = ThemeRGB(grey, grey, grey);
    definition.colors = ThemeDefinition::Colors {colors, colors};
    return ColorTheme(definition);
}

// A state passed as an argument, so tests using it neither apply a theme nor have to reset one.
ThemeStyle::InspectorState tinted(double grey)
{
    return {ColorThemeOptions(greyTheme(grey)), true};
}

// The members are isDark, then isHighContrast.
const Appearance kLight {false, false};
const Appearance kDark {true, false};
const Appearance kLightContrast {false, true};
const Appearance kDarkContrast {true, true};

// The named colours as the inspector paints them, after the theme was applied.
struct InspectorColorsAppliedTest : ::testing::Test {
    QPalette palette;

    void apply(const ColorThemeOptions& options, const Appearance& appearance)
    {
        ThemeStyle::setApplied(options, appearance);
    }
    // The applied theme outlives the fixture object, so it is put back to the defaults here;
    // otherwise the next test would start with this one's tint.
    void TearDown() override { ThemeStyle::setApplied(ColorThemeOptions(), Appearance {}); }

    // The order must match natives() entry by entry, because the two lists are compared as whole
    // vectors. A colour added to one has to be added at the same place in the other.
    std::vector<QColor> all(const Appearance& in, const QColor& conflictNative)
    {
        return {primary(in, palette), secondary(in, palette), tertiary(in, palette), error(in, palette),
                warning(in, palette), success(in, palette),   link(in, palette),     accent(in, palette),
                conflict(in, conflictNative)};
    }
    std::vector<QColor> natives(const QColor& conflictNative)
    {
        return {palette.color(QPalette::WindowText), SystemColors::secondaryLabel(palette),
                SystemColors::tertiaryLabel(palette), SystemColors::red(), SystemColors::orange(),
                SystemColors::green(), palette.color(QPalette::Link), palette.color(QPalette::Highlight),
                conflictNative};
    }
};

TEST_F(InspectorColorsAppliedTest, EveryColourIsItsPlatformColourUnlessTheInspectorIsTinted)
{
    const QColor git(0x9E, 0x40, 0xD9);
    const struct {
        const char* name;
        ColorThemeOptions options;
    } untinted[] = {{"system palette", ColorThemeOptions()}, {"tinting off", ColorThemeOptions(greyTheme(0.2), false)}};
    // Two ways to be untinted, each in four appearances: eight combinations, with the theme
    // applied anew for each one.
    for (const auto& c : untinted)
        for (const Appearance& in : {kLight, kDark, kLightContrast, kDarkContrast}) {
            apply(c.options, in);
            EXPECT_EQ(all(in, git), natives(git)) << c.name << " dark " << in.isDark << " contrast " << in.isHighContrast;
        }
    // A tinted theme under increased contrast keeps the platform colours as well.
    apply(ColorThemeOptions(greyTheme(0.2)), kDarkContrast);
    EXPECT_EQ(all(kDarkContrast, git), natives(git));
    apply(ColorThemeOptions(greyTheme(0.2)), kDark);
    // Shows that the comparison can fail: the same theme without increased contrast does change
    // the list. One differing entry is enough for this to hold.
    EXPECT_NE(all(kDark, git), natives(git));
}

TEST_F(InspectorColorsAppliedTest, TintedTextIsPlainWhiteOrBlackAtFixedOpacities)
{
    // The theme is applied once, in dark, yet the light cases below expect black. The level and
    // opacity follow the appearance passed to the function, not the one that was applied.
    apply(ColorThemeOptions(greyTheme(0.2)), kDark);
    const struct {
        QColor shown;
        Appearance in;
        double alpha;
    } cases[] = {{primary(kDark, palette), kDark, 1.0},
                 {secondary(kDark, palette), kDark, 0.98},
                 {tertiary(kDark, palette), kDark, 0.95},
                 {primary(kLight, palette), kLight, 0.92},
                 {secondary(kLight, palette), kLight, 0.75},
                 {tertiary(kLight, palette), kLight, 0.68}};
    for (const auto& c : cases) {
        const int level = c.in.isDark ? 255 : 0;
        EXPECT_EQ(c.shown.rgb() & 0xFFFFFF, QColor(level, level, level).rgb() & 0xFFFFFF);
        // Rounding an opacity to 8 bits moves it by at most 1/510, about 0.00196, so this
        // tolerance just covers it.
        EXPECT_NEAR(c.shown.alphaF(), c.alpha, 0.002);
    }
}

TEST(InspectorColorsTest, StatusColoursReachTheContrastAgainstTheSurface)
{
    // Already readable: the same colour, made opaque, not mixed at all.
    QColor halfOrange = SystemColors::orange();
    // Half transparent on purpose: with an opaque input the alpha check below would pass even if
    // semantic() left alpha alone.
    halfOrange.setAlphaF(0.5f);
    const QColor kept = semantic(halfOrange, kDark, tinted(0.1));
    EXPECT_EQ(kept.rgb() & 0xFFFFFF, halfOrange.rgb() & 0xFFFFFF);
    EXPECT_EQ(kept.alpha(), 255);

    // Greys where only the last step (pure white or pure black) is readable enough.
    const struct {
        // Black mixed towards white, or white towards black, gives a plain grey at each step, so
        // the step before the last is exactly 0.95 or 0.05. Against grey 0.3734 white reaches
        // about 6.4:1 and 0.95 about 5.7:1, with the minimum between them.
        QColor native;
        Appearance in;
        double grey;
        QColor expected;
    } lastStep[] = {{QColor(0, 0, 0), kDark, 0.3734, QColor(255, 255, 255)},
                    {QColor(255, 255, 255), kLight, 0.5469, QColor(0, 0, 0)}};
    for (const auto& c : lastStep) {
        const double background = luminance(c.grey, c.grey, c.grey);
        const double almost = c.in.isDark ? 0.95 : 0.05;   // the step before the last
        // Guards the chosen greys: if minimumContrast were lowered so far that the earlier step
        // passed, the case would no longer test the last step, and the test stops here.
        ASSERT_LT(contrast(luminance(almost, almost, almost), background), minimumContrast);
        EXPECT_EQ(semantic(c.native, c.in, tinted(c.grey)), c.expected) << c.grey;
    }

    // In between: the first mix that reads, not one step later.
    for (const Appearance& in : {kDark, kLight}) {
        const double grey = in.isDark ? 0.25 : 0.75;
        const QColor shown = semantic(SystemColors::red(), in, tinted(grey));
        const double background = luminance(grey, grey, grey);
        // The small slack allows for the rounding of the mixed components when they are stored in
        // a QColor.
        EXPECT_GE(contrast(luminance(shown.redF(), shown.greenF(), shown.blueF()), background), minimumContrast - 1e-3);
        // The mix it took, read off the green component, and the step before it.
        const double target = in.isDark ? 1 : 0;
        const QColor red = SystemColors::red();
        // Solves shown = target * w + red * (1 - w) for w. This needs a component that differs
        // from the target, or the division would be by zero.
        const double w = (shown.greenF() - red.greenF()) / (target - red.greenF());
        // At least one step must have been mixed in. With w at 0 the step before would come out as
        // -0.05, which is no mix.
        ASSERT_GT(w, 0.01) << in.isDark;
        // Steps are 1/20 apart, and rounding removes the error of the stored components: a w of
        // 0.301 gives round(5.02) / 20 = 0.25, the step before 0.30.
        const double previous = std::round(w * 20 - 1) / 20;
        const auto mix = [&](double c) { return target * previous + c * (1 - previous); };
        EXPECT_LT(contrast(luminance(mix(red.redF()), mix(red.greenF()), mix(red.blueF())), background), minimumContrast)
            << in.isDark;
    }
}

TEST(InspectorColorsTest, LuminanceIsTheWcagFormula)
{
    EXPECT_DOUBLE_EQ(luminance(1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(luminance(0, 0, 0), 0.0);
    EXPECT_NEAR(luminance(1, 0, 0), 0.2126, 1e-12);
    EXPECT_NEAR(luminance(0, 1, 0), 0.7152, 1e-12);
    // The upper end of the formula's linear piece, where the value is divided by 12.92. Equal
    // channels keep their common value because the three weights add up to 1.
    EXPECT_NEAR(luminance(0.04045, 0.04045, 0.04045), 0.04045 / 12.92, 1e-12);
    // On the curved piece: ((0.5 + 0.055) / 1.055) to the power 2.4.
    EXPECT_NEAR(luminance(0.5, 0.5, 0.5), 0.21404, 1e-5);
    // (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is.
    EXPECT_NEAR(contrast(1, 0), 21, 1e-12);
}

} // namespace
} // namespace vf
