#include "ThemedWindow.h"

#include "Theme/ThemeAppearance.h"
#include "ThemeView/ThemedFormBackground.h"

namespace vf {
namespace {

class ThemedForm : public test::ThemeTest {};

TEST_F(ThemedForm, theFormTakesTheContentColourWhenTintedAndTheControlAccentAlways)
{
    ThemeAppearance theme;
    QWidget form;
    form.resize(60, 40);
    ThemedFormBackground::install(form, theme);
    const auto background = [&form] { return QColor(form.grab().toImage().pixel(30, 20)); };
    const auto apply = [&](bool tinted, Appearance appearance) {
        ThemeStyleView::apply(ColorThemeOptions(test::seedTheme(), tinted), {&form}, appearance, &theme);
    };

    apply(false, {});
    EXPECT_EQ(background(), QColor("#efefef"));
    EXPECT_EQ(form.palette().color(QPalette::Highlight).name(), "#505d8e");

    apply(true, {});
    EXPECT_EQ(background(), QColor("#e2e6f3"));
    // The desktop turning dark reaches the form through the windows' refresh.
    apply(true, Appearance {.isDark = true});
    EXPECT_EQ(background(), QColor("#323c62"));

    // High contrast: the native high-contrast window and selection, black on white.
    apply(true, Appearance {.isHighContrast = true});
    EXPECT_EQ(background(), QColor("#ffffff"));
    EXPECT_EQ(form.palette().color(QPalette::Highlight).name(), "#0b3d91");
}

} // namespace
} // namespace vf
