// The Appearance pane over a store of its own: the theme tiles and window tint, what each
// control posts, the text size slider and sample, stored densities, and following changes made
// elsewhere.
#include "Settings/AppearanceSettings.h"

#include "Prefs/NotificationNames.h"
#include "Settings/PrefToggle.h"
#include "Settings/PrefsColorTheme.h"
#include "Settings/SettingsFocus.h"
#include "Settings/ThemePreview.h"
#include "SettingsFixture.h"
#include "Theme/ThemeSurfaceRole.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vf;

namespace {

// Joins the test class with the settings fixture, whose `prefs` the pane works on and whose
// `posted` records the names of notifications.
class AppearanceSettingsTest : public ::testing::Test, public test::SettingsFixture {
protected:
    // Built at the first call, so a test can store its starting values in `prefs` beforehand. The
    // window is shown and exposed before it is returned, because tile positions and mouse clicks
    // depend on a finished layout.
    AppearanceSettings& pane()
    {
        if (!m_pane) {
            m_pane = std::make_unique<AppearanceSettings>(prefs, focus);
            m_pane->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
        }
        return *m_pane;
    }
    // Looks a tile up by its theme and not by its position. Returns null if no tile has it, which
    // click() reports as a failure.
    ThemePreview* tile(const ColorTheme& theme)
    {
        for (ThemePreview* candidate : pane().tiles())
            if (candidate->palette() == theme)
                return candidate;
        return nullptr;
    }
    // Sends a real mouse click at half the height. The horizontal position is the middle for most
    // buttons, 50 for one 100 wide, but 6 for a check box, because the middle of a wide one may
    // lie beyond its text.
    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        // A check box takes clicks on its box and text only.
        const int x = qobject_cast<QCheckBox*>(button) ? 6 : button->width() / 2;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(x, button->height() / 2));
    }
    // Reads the store and not the pane, so a check against it shows that a click was really saved.
    ColorThemeOptions stored() const { return PrefsColorTheme::colorThemeOptions(prefs); }
    // Counts since `posted` was last cleared.
    qsizetype count(const char* name) const
    {
        return std::count(posted.begin(), posted.end(), QString::fromLatin1(name));
    }
    // Gives an empty text when nothing is checked, so a comparison fails instead of dereferencing
    // null.
    QString checkedText(QButtonGroup* group) const
    {
        return group->checkedButton() ? group->checkedButton()->text() : QString();
    }

    SettingsFocus focus;

private:
    // Declared after `focus` and therefore destroyed before it, and before the `prefs` of the base
    // class; the pane is given both when it is built.
    std::unique_ptr<AppearanceSettings> m_pane;
};

TEST_F(AppearanceSettingsTest, TheGridHasEveryThemeInThreeColumnsSystemFirstWithTheChosenOneChecked)
{
    // Stored before the first call of pane(), so the pane has to pick the theme up while it is
    // being built.
    prefs.defaults().setString(QStringLiteral("colorTheme"), QStringLiteral("teal"));
    const std::vector<ThemePreview*>& tiles = pane().tiles();
    const QList<ColorTheme> themes = ColorTheme::allCases();
    ASSERT_EQ(tiles.size(), std::size_t(themes.size()));
    // Four tiles are the fewest that fill a row of three and start a second one.
    ASSERT_GE(tiles.size(), 4u);
    EXPECT_EQ(tiles[0]->accessibleName(), "System");
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i]->palette(), themes[qsizetype(i)]);
        EXPECT_EQ(tiles[i]->selected(), themes[qsizetype(i)] == ColorTheme::teal()) << i;
        // Three to a row, in order.
        const ThemePreview* first = tiles[i - i % 3];
        // For i = 4 the row starts at tiles[3], so both must have the same y. The tile above is
        // tiles[1]: it must lie higher and have the same x.
        EXPECT_EQ(tiles[i]->y(), first->y()) << i;
        if (i >= 3) {
            EXPECT_GT(tiles[i]->y(), tiles[i - 3]->y()) << i;
        }
        EXPECT_EQ(tiles[i]->x(), tiles[i % 3]->x()) << i;
    }
}

TEST_F(AppearanceSettingsTest, ChoosingSystemDisablesWindowTintAndKeepsItsValue)
{
    prefs.defaults().setString(QStringLiteral("colorTheme"), QStringLiteral("blue"));
    prefs.defaults().setBool(QStringLiteral("tintWindow"), false);
    QButtonGroup* tint = pane().tintPicker();
    EXPECT_TRUE(pane().tintRow()->isEnabled());
    EXPECT_EQ(checkedText(tint), "Off");

    // The steps build on one another, so their order counts. `press` is a function so that the
    // button is looked up when its turn comes. In the fourth step the tint stays stored as on and
    // is shown as "On" although System disables the row; Green then takes it over unchanged.
    const struct {
        const char* step;
        std::function<QAbstractButton*()> press;
        bool tintEnabled;
        const char* tintShown;
        ColorThemeOptions stored;
    } steps[] = {
        {"System", [&] { return tile(ColorTheme::system()); }, false, "Off", ColorThemeOptions(ColorTheme::system(), false)},
        {"Blue again", [&] { return tile(ColorTheme::blue()); }, true, "Off", ColorThemeOptions(ColorTheme::blue(), false)},
        {"tint On", [&] { return tint->button(1); }, true, "On", ColorThemeOptions(ColorTheme::blue(), true)},
        {"System with tint on", [&] { return tile(ColorTheme::system()); }, false, "On", ColorThemeOptions(ColorTheme::system(), true)},
        {"Green", [&] { return tile(ColorTheme::green()); }, true, "On", ColorThemeOptions(ColorTheme::green(), true)},
    };
    for (const auto& s : steps) {
        click(s.press());
        EXPECT_EQ(pane().tintRow()->isEnabled(), s.tintEnabled) << s.step;
        EXPECT_EQ(checkedText(tint), s.tintShown) << s.step;
        EXPECT_EQ(stored(), s.stored) << s.step;
        // The pane's own idea of the colors must agree with the store, not just the controls it
        // shows.
        EXPECT_EQ(pane().colors(), s.stored) << s.step;
        // Checks all the tiles, so one that stayed selected from the step before would be caught.
        for (const ThemePreview* t : pane().tiles())
            EXPECT_EQ(t->selected(), t->palette() == s.stored.palette) << s.step;
    }
}

TEST_F(AppearanceSettingsTest, EachControlPostsAsTheStoreSays)
{
    prefs.defaults().setString(QStringLiteral("colorTheme"), QStringLiteral("purple"));
    AppearanceSettings& shown = pane();
    using namespace NotificationName;
    // Two of the settings are reached through the row registered with `focus`, and the check box
    // is then searched for inside that row.
    const auto row = [&](SettingID id) { return focus.anchor(id); };
    const struct {
        const char* step;
        std::function<QAbstractButton*()> press;
        const char* name;
        // How often the notification is expected in this step. Choosing the stored theme or tint
        // again posts nothing, but the density and appearance pickers post once even if the value
        // stays the same, as "Light again" shows.
        qsizetype posts;
    } steps[] = {
        {"the chosen tile", [&] { return tile(ColorTheme::purple()); }, colorThemeChanged, 0},
        {"another tile", [&] { return tile(ColorTheme::rose()); }, colorThemeChanged, 1},
        {"that tile again", [&] { return tile(ColorTheme::rose()); }, colorThemeChanged, 0},
        {"tint as it is", [&] { return shown.tintPicker()->button(1); }, colorThemeChanged, 0},
        {"tint off", [&] { return shown.tintPicker()->button(0); }, colorThemeChanged, 1},
        {"the density shown", [&] { return shown.densityPicker()->button(1); }, appearanceChanged, 1},
        {"Light", [&] { return shown.appearancePicker()->button(1); }, appearanceChanged, 1},
        {"Light again", [&] { return shown.appearancePicker()->button(1); }, appearanceChanged, 1},
        {"alternating rows on", [&] { return row(SettingID::alternatingRows)->findChild<QCheckBox*>(); }, alternatingRowsChanged, 1},
        {"icon previews off", [&] { return row(SettingID::iconPreviews)->findChild<QCheckBox*>(); }, appearanceChanged, 1},
    };
    for (const auto& s : steps) {
        // Cleared for each step, so posts from earlier steps are not counted.
        posted.clear();
        // Kept in a variable because the same button is clicked and then examined as a tile.
        QAbstractButton* button = s.press();
        click(button);
        EXPECT_EQ(count(s.name), s.posts) << s.step;
        if (auto* t = qobject_cast<ThemePreview*>(button)) {
            EXPECT_TRUE(t->selected()) << s.step << ": pressing a tile never unchecks it";
        }
    }
    // The end state shows that the clicks were saved and not merely announced: rose without tint,
    // Light as theme 1, rows on and previews off.
    EXPECT_EQ(stored(), ColorThemeOptions(ColorTheme::rose(), false));
    EXPECT_EQ(prefs.theme(), 1);
    EXPECT_TRUE(prefs.alternatingRows());
    EXPECT_FALSE(prefs.showIconPreviews());
}

TEST_F(AppearanceSettingsTest, TheSliderTakesWholePointsFromElevenToSixteen)
{
    QSlider* slider = pane().textSizeSlider();
    EXPECT_EQ(pane().textSizeLabel()->text(), "13 pt");
    EXPECT_EQ(slider->value(), 13);
    // Key events change the value only if the slider takes them, so it gets the focus first.
    slider->setFocus();
    const struct {
        Qt::Key key;
        int size;
    } presses[] = {{Qt::Key_Home, 11}, {Qt::Key_Left, 11}, {Qt::Key_Right, 12}, {Qt::Key_PageUp, 13},
                   {Qt::Key_End, 16}, {Qt::Key_Right, 16}, {Qt::Key_Left, 15}};
    // Each press starts from the size the last one left. Left at 11 and Right at 16 stay put,
    // which shows both ends, and PageUp goes from 12 to 13, a single point like the arrow keys.
    // Slider, label, stored size and sample font must all follow.
    for (const auto& p : presses) {
        QTest::keyClick(slider, p.key);
        EXPECT_EQ(slider->value(), p.size);
        EXPECT_EQ(pane().textSizeLabel()->text(), QStringLiteral("%1 pt").arg(p.size));
        EXPECT_EQ(prefs.nameTextSize(), p.size);
        EXPECT_EQ(pane().sample()->font().pointSizeF(), p.size);
    }
    EXPECT_EQ(pane().sample()->text(), "Quarterly Report.pdf");
}

TEST(AppearanceDensity, AStoredDensityIsShownClampedInThePickerAndTheSample)
{
    const struct {
        qint64 stored;
        const char* shown;
        int padding;
    } cases[] = {{-3, "Compact", 2}, {0, "Compact", 2}, {1, "Regular", 5}, {2, "Spacious", 9}, {5, "Spacious", 9}};
    for (const auto& c : cases) {
        // A store and a pane for each case, because the density is written before the pane is
        // built. Out-of-range values are shown as the nearest choice: -3 as Compact with a padding
        // of 2, and 5 as Spacious with 9.
        test::SettingsFixture store;
        store.prefs.defaults().setInteger(QStringLiteral("density"), c.stored);
        SettingsFocus focus;
        AppearanceSettings pane(store.prefs, focus);
        // Asserted because the next line dereferences the checked button, which is null if a value
        // outside 0 to 2 matched no button.
        ASSERT_NE(pane.densityPicker()->checkedButton(), nullptr) << c.stored;
        EXPECT_EQ(pane.densityPicker()->checkedButton()->text(), c.shown) << c.stored;
        EXPECT_EQ(pane.sample()->contentsMargins().top(), c.padding) << c.stored;
        EXPECT_EQ(pane.sample()->contentsMargins().bottom(), c.padding) << c.stored;
    }
}

TEST_F(AppearanceSettingsTest, ChangesMadeElsewhereMoveTheControls)
{
    // The pane has to exist before the changes below, otherwise it would simply read the new
    // values while being built. No control is touched until the click at the end.
    AppearanceSettings& shown = pane();
    prefs.setNameTextSize(15);
    EXPECT_EQ(shown.textSizeSlider()->value(), 15);
    EXPECT_EQ(shown.textSizeLabel()->text(), "15 pt");
    EXPECT_EQ(shown.sample()->font().pointSizeF(), 15);

    prefs.setTheme(2);
    EXPECT_EQ(checkedText(shown.appearancePicker()), "Dark");

    prefs.setAlternatingRows(true);
    EXPECT_TRUE(shown.alternatingRowsToggle()->toggle()->isChecked());

    PrefsColorTheme::setColorThemeOptions(prefs, ColorThemeOptions(ColorTheme::amber(), false));
    EXPECT_TRUE(tile(ColorTheme::amber())->selected());
    // The earlier choice has to be released as well, or two tiles would look chosen.
    EXPECT_FALSE(tile(ColorTheme::system())->selected());
    EXPECT_TRUE(shown.tintRow()->isEnabled());
    EXPECT_EQ(checkedText(shown.tintPicker()), "Off");
    // The change to amber may have posted by itself, so the count starts again just before the
    // click.
    posted.clear();
    click(tile(ColorTheme::amber()));
    EXPECT_EQ(count(NotificationName::colorThemeChanged), 0) << "the pane knows amber is stored";
}

TEST_F(AppearanceSettingsTest, TheChosenTileHasTheAccentBorderAndTheOthersDoNot)
{
    prefs.defaults().setString(QStringLiteral("colorTheme"), QStringLiteral("green"));
    // Builds and shows the pane, now that green is stored.
    pane();
    const Appearance light {};
    for (const ColorTheme& theme : {ColorTheme::green(), ColorTheme::blue()}) {
        ThemePreview* t = tile(theme);
        const QImage image = t->grab().toImage();
        // Each tile is compared with the accent of its own theme, so the blue tile fails to match
        // because it has no accent border, not because its accent is another color.
        const QColor accent = ThemePreview::colors(theme, pane().colors(), light).accent;
        // Halfway along the top edge and one pixel down, where the border is drawn and the corners
        // do not interfere. Up to 2 steps of difference per channel are allowed for rounding.
        const QColor edge = image.pixelColor(image.width() / 2, 1);
        const bool isAccent = std::abs(edge.red() - accent.red()) <= 2 && std::abs(edge.green() - accent.green()) <= 2
            && std::abs(edge.blue() - accent.blue()) <= 2;
        EXPECT_EQ(isAccent, theme == ColorTheme::green()) << theme.rawValue().toStdString() << " " << edge.name().toStdString();
    }
}

TEST(ThemePreviewColors, EveryTileTakesTheUsersTintAndHighContrastGivesTheSystemsSurfaces)
{
    const Appearance light {false, false};
    const ColorThemeOptions untinted(ColorTheme::blue(), false);
    // With tint off, the surfaces of the System tile are the reference that the other tiles must
    // match.
    const ThemePreview::Colors system = ThemePreview::colors(ColorTheme::system(), untinted, light);
    bool accentsDiffer = false;
    for (const ColorTheme& theme : ColorTheme::allCases()) {
        const ThemePreview::Colors c = ThemePreview::colors(theme, untinted, light);
        const std::string name = theme.rawValue().toStdString();
        EXPECT_EQ(c.chrome, system.chrome) << name;
        EXPECT_EQ(c.sidebar, system.sidebar) << name;
        EXPECT_EQ(c.content, system.content) << name;
        EXPECT_EQ(c.inspector, system.inspector) << name;
        // Collected over the whole loop, because System is among the themes and its accent equals
        // the reference.
        accentsDiffer = accentsDiffer || c.accent != system.accent;
    }
    EXPECT_TRUE(accentsDiffer) << "with tint off, the tiles differ in their accents";

    // With tinting on, a theme's own tile shows its surfaces even when the user chose another.
    const ThemePreview::Colors blueTinted =
        ThemePreview::colors(ColorTheme::blue(), ColorThemeOptions(ColorTheme::green(), true), light);
    // The options name green while the tile is for blue. Just the tint setting is taken from the
    // options; the surface comes from the tile's own theme.
    EXPECT_EQ(blueTinted.content, ColorTheme::blue().surface(ThemeSurfaceRole::content, false));

    // The second flag turns on high contrast.
    const Appearance contrast {false, true};
    const ThemePreview::Colors high =
        ThemePreview::colors(ColorTheme::blue(), ColorThemeOptions(ColorTheme::blue(), true), contrast);
    const ThemePreview::Colors highSystem = ThemePreview::colors(ColorTheme::system(), untinted, contrast);
    // The blue tile has tint on and the System one has it off, yet their surfaces agree: high
    // contrast overrides the tint. Accent and selection still come from blue, in their
    // high-contrast form.
    EXPECT_EQ(high.content, highSystem.content);
    EXPECT_EQ(high.sidebar, highSystem.sidebar);
    EXPECT_EQ(high.accent, ColorTheme::blue().accentColor(true).resolve(contrast));
    EXPECT_EQ(high.selection, ColorThemeOptions(ColorTheme::blue(), true).selectionColor(true).resolve(contrast));
}

} // namespace
