/*
 * Follows a theme choice from the stored preferences to the colours that the interface asks for.
 * The first tests read and write ColorThemeOptions through a preferences file of their own, then
 * colours are asked of the options directly. After that, options are applied with
 * ThemeStyle::setApplied, whose state is shared: the static functions of ThemeStyle answer for the
 * last choice applied, and resolve without an argument uses the appearance applied with it. At the
 * end ThemeAppearance is checked to signal differences only.
 */
#include "Platform/UserDefaults.h"
#include "Theme/ColorThemeOptions.h"
#include "Theme/SystemColors.h"
#include "Theme/ThemeAppearance.h"
#include "Theme/ThemeCatalog.h"
#include "Theme/ThemeStyle.h"
#include "TestSupport/TempTree.h"
#include "ThemeFiles.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vf;
using namespace vf::test;

namespace {

// The first flag is the dark appearance, the second raised contrast; highContrast is therefore a
// light appearance.
const Appearance light{false, false};
const Appearance dark{true, false};
const Appearance highContrast{false, true};

// Built from bytes, not taken from the shipped folder, so the expected colours don't move when a
// shipped theme is edited. Each call loads the theme anew.
ColorTheme derived()
{
    return ThemeCatalog::load({fileOf(derivedTheme("x", 1))}).at(0);
}

class ThemeChoice : public ::testing::Test {
protected:
    UserDefaults& defaults() { return m_defaults; }
    QString file() const { return QString::fromStdString(tree.path("prefs")); }

    // Has to stay declared before m_defaults: members are initialised in order of declaration, and
    // file() asks the tree for its path.
    TempTree tree;

private:
    UserDefaults m_defaults{file()};
};

TEST_F(ThemeChoice, ReadsItsDefaultsForMissingOrUnusableValues)
{
    struct Case {
        const char* what;
        QVariant colorTheme;  // invalid: not stored
        QVariant tintWindow;
        QString palette;
        bool tintsWindow;
    };
    // A bad value falls back for its own key and is not converted: the number 0 and the string
    // "no" don't count as false, so tinting stays on. An unknown id such as slate gives the system
    // theme.
    const Case cases[] = {
        {"nothing stored", {}, {}, "system", true},
        {"a theme, tinting off", QString("blue"), false, "blue", false},
        {"no such theme", QString("slate"), true, "system", true},
        {"an id that is not a string", 7, {}, "system", true},
        {"tinting as a string", {}, QString("no"), "system", true},
        {"tinting as a number", {}, 0, "system", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store. Without the removal, a row that stores only one key would
        // read the other from an earlier row.
        defaults().remove("colorTheme");
        defaults().remove("tintWindow");
        if (c.colorTheme.isValid())
            defaults().set("colorTheme", c.colorTheme);
        if (c.tintWindow.isValid())
            defaults().set("tintWindow", c.tintWindow);
        const ColorThemeOptions options = ColorThemeOptions::read(defaults());
        EXPECT_EQ(options.palette.rawValue(), c.palette);
        EXPECT_EQ(options.tintsWindow, c.tintsWindow);
    }
}

TEST_F(ThemeChoice, SavesBothKeysToTheFile)
{
    const ColorThemeOptions chosen(ColorTheme::blue(), false);
    // blue() gives the system theme when the themes can't be loaded; the checks below would then
    // compare the wrong id.
    ASSERT_FALSE(chosen.palette.isSystem());
    chosen.save(defaults());
    ASSERT_TRUE(defaults().synchronize());
    // A second object reads the file, so the values come from what synchronize wrote and not from
    // the first object's memory.
    UserDefaults reread(file());
    EXPECT_EQ(reread.object("colorTheme"), QVariant("blue"));
    EXPECT_EQ(reread.object("tintWindow"), QVariant(false));
    EXPECT_EQ(ColorThemeOptions::read(reread), chosen);
}

TEST(ThemeChoiceColours, TintingOffOrHighContrastKeepsSurfacesNative)
{
    const ColorThemeOptions untinted(derived(), false);
    const ColorThemeOptions tinted(derived(), true);
    for (const ThemeSurfaceRole role : ThemeSurfaceRoles::allCases) {
        for (const Appearance& appearance : {light, dark}) {
            const QColor native = ThemeSurfaceRoles::nativeColor(role).resolve(appearance);
            // Of these four calls only the last gets the theme's surface. Tinting off, a true
            // third argument and the contrast flag of the appearance are each enough alone to
            // bring back the native colour.
            EXPECT_EQ(untinted.surfaceColor(appearance, false, false, role), native);
            EXPECT_EQ(tinted.surfaceColor(appearance, false, true, role), native);
            EXPECT_EQ(tinted.surfaceColor({appearance.isDark, true}, false, false, role), native);
            EXPECT_EQ(tinted.surfaceColor(appearance, false, false, role), derived().surface(role, appearance.isDark));
        }
    }
    EXPECT_EQ(untinted.windowColor().resolve(light), SystemColors::windowBackground(light));
    EXPECT_EQ(tinted.windowColor().resolve(dark), derived().surface(ThemeSurfaceRole::content, true));
    // Under high contrast a tinted window falls back to the control background, not to the window
    // background that an untinted one has.
    EXPECT_EQ(tinted.windowColor().resolve(highContrast), SystemColors::controlBackground(highContrast));
    // The accent follows the theme whatever the tinting.
    EXPECT_EQ(untinted.accentColor().resolve(light), derived().accentColor().resolve(light));
    // Gives the line above its force: if the theme's accent equalled the native one, that check
    // would pass even with the theme ignored.
    EXPECT_NE(untinted.accentColor().resolve(light), SystemColors::controlAccent(light));
    EXPECT_EQ(untinted.controlAccentColor().resolve(dark), derived().seed().selectionColor());
    // The argument true brings back the native accent although the appearance itself has normal
    // contrast.
    EXPECT_EQ(untinted.controlAccentColor(true).resolve(dark), SystemColors::controlAccent(dark));
}

// Each test starts and ends with nothing applied.
class AppliedTheme : public ::testing::Test {
protected:
    AppliedTheme() { ThemeStyle::setApplied(ColorThemeOptions(), {}); }
    // The applied choice outlives the test object, so one left behind would change the colours
    // that the next test in the process sees.
    ~AppliedTheme() override { ThemeStyle::setApplied(ColorThemeOptions(), {}); }
};

TEST_F(AppliedTheme, SystemThemeAnswersWithNativeColours)
{
    EXPECT_FALSE(ThemeStyle::colorsSurfaces());
    EXPECT_FALSE(ThemeStyle::inspectorState().tinted);
    for (const Appearance& appearance : {light, dark}) {
        EXPECT_EQ(ThemeStyle::accent().resolve(appearance), SystemColors::controlAccent(appearance));
        EXPECT_EQ(ThemeStyle::controlAccent().resolve(appearance), SystemColors::controlAccent(appearance));
        EXPECT_EQ(ThemeStyle::border().resolve(appearance), SystemColors::separator(appearance));
        EXPECT_EQ(ThemeStyle::iconSelection().resolve(appearance),
                  SystemColors::unemphasizedSelectedContentBackground(appearance));
        // The sidebar's native surface is transparent, while content has an opaque role colour of
        // its own in the tests below.
        EXPECT_EQ(ThemeStyle::surface(ThemeSurfaceRole::sidebar).resolve(appearance), QColor(Qt::transparent));
    }
}

TEST_F(AppliedTheme, ATintingThemeColoursSurfacesUntilContrastRises)
{
    ThemeStyle::setApplied(ColorThemeOptions(derived(), true), light);
    EXPECT_TRUE(ThemeStyle::colorsSurfaces());
    EXPECT_TRUE(ThemeStyle::inspectorState().tinted);
    // The border is the theme's accent at a quarter of full opacity, not a colour of its own.
    QColor border = derived().accentColor().resolve(light);
    border.setAlphaF(0.25f);
    EXPECT_EQ(ThemeStyle::border().resolve(), border);
    // name() leaves out the alpha, so this compares red, green and blue only.
    EXPECT_EQ(ThemeStyle::surface(ThemeSurfaceRole::sidebar).resolve().name(), "#cdd3ea");
    EXPECT_EQ(ThemeStyle::selection(true).resolve(), derived().selectionColor().resolve(light));
    EXPECT_EQ(ThemeStyle::iconSelection().resolve(), derived().surface(ThemeSurfaceRole::chrome, false));

    ThemeStyle::setApplied(ColorThemeOptions(derived(), true), highContrast);
    EXPECT_FALSE(ThemeStyle::colorsSurfaces());
    EXPECT_FALSE(ThemeStyle::inspectorState().tinted);
    EXPECT_EQ(ThemeStyle::controlAccent().resolve(), SystemColors::controlAccent(highContrast));
    // Both appearances passed here have normal contrast, yet the label colour comes back: the
    // raised contrast was taken from the applied state when the colour was made, and not just from
    // the argument of resolve.
    for (const Appearance& appearance : {light, dark})
        EXPECT_EQ(ThemeStyle::accent().resolve(appearance), SystemColors::label(appearance));
    EXPECT_EQ(ThemeStyle::iconSelection().resolve(), SystemColors::unemphasizedSelectedContentBackground(highContrast));
}

TEST_F(AppliedTheme, TintingOffKeepsSurfacesButNotTheAccent)
{
    ThemeStyle::setApplied(ColorThemeOptions(derived(), false), light);
    EXPECT_FALSE(ThemeStyle::colorsSurfaces());
    EXPECT_EQ(ThemeStyle::border().resolve(), SystemColors::separator(light));
    EXPECT_EQ(ThemeStyle::surface(ThemeSurfaceRole::content).resolve(), SystemColors::controlBackground(light));
    EXPECT_EQ(ThemeStyle::accent().resolve(), derived().accentColor().resolve(light));
    // The icon selection goes with the accent here, not with the surfaces: it keeps the theme's
    // chrome colour though tinting is off.
    EXPECT_EQ(ThemeStyle::iconSelection().resolve(), derived().surface(ThemeSurfaceRole::chrome, false));
}

// A ThemeColor answers for the choice it was made from, even after another is applied. Code that
// keeps one must fetch it again after a theme change, or it goes on painting the old theme.
TEST_F(AppliedTheme, AColourKeepsTheChoiceItWasMadeFor)
{
    ThemeStyle::setApplied(ColorThemeOptions(derived(), true), light);
    const ThemeColor before = ThemeStyle::surface(ThemeSurfaceRole::content);
    ThemeStyle::setApplied(ColorThemeOptions(), light);
    EXPECT_EQ(before.resolve(), derived().surface(ThemeSurfaceRole::content, false));
    EXPECT_EQ(ThemeStyle::surface(ThemeSurfaceRole::content).resolve(), SystemColors::controlBackground(light));
}

TEST_F(AppliedTheme, InspectorStateIsReadFromAnotherThread)
{
    ThemeStyle::setApplied(ColorThemeOptions(derived(), true), light);
    ThemeStyle::InspectorState seen;
    std::thread reader([&seen] { seen = ThemeStyle::inspectorState(); });
    // `seen` is written by the other thread; join must come before the reads below, as it is what
    // orders them.
    reader.join();
    EXPECT_TRUE(seen.tinted);
    EXPECT_EQ(seen.options.palette.rawValue(), "x");
}

TEST(ThemeAppearanceModel, NotifiesOnlyRealChanges)
{
    ThemeAppearance appearance;
    int changed = 0;
    QObject::connect(&appearance, &ThemeAppearance::changed, [&changed] { ++changed; });
    // A new ThemeAppearance already holds the default options and normal contrast, so setting
    // these again is no change.
    appearance.update(ColorThemeOptions(), false);
    EXPECT_EQ(changed, 0);
    appearance.update(ColorThemeOptions(derived(), true), false);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(appearance.colorsSurfaces());
    // The options are built afresh but equal in value, so no signal follows.
    appearance.update(ColorThemeOptions(derived(), true), false);
    EXPECT_EQ(changed, 1);
    appearance.update(ColorThemeOptions(derived(), false), true);
    // The last update differs in two ways, tinting and contrast, and the signal comes once for
    // each: 1 + 2 = 3.
    EXPECT_EQ(changed, 3);
    EXPECT_FALSE(appearance.colorsSurfaces());
    EXPECT_TRUE(appearance.highContrast());
}

} // namespace
