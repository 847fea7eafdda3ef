/*
 * Checks a backdrop on its own, without any binding: it paints only while the theme tints
 * surfaces, and takes or passes on the mouse as told.
 */
#include "ThemedWindow.h"

#include "ThemeView/ThemeSurfaceView.h"

namespace vf {
namespace {

class ThemeSurface : public test::ThemeTest {};

TEST_F(ThemeSurface, aBackdropPaintsItsRoleOnlyWhileTheThemeColoursSurfacesAndCanLetClicksThrough)
{
    QWidget parent;
    parent.resize(40, 40);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    // The red parent shows through wherever the backdrop paints nothing.
    parent.setPalette(red);
    auto* backdrop = new ThemeSurfaceView(&parent);
    backdrop->setGeometry(parent.rect());
    const auto middle = [&parent] { return QColor(parent.grab().toImage().pixel(20, 20)); };

    EXPECT_EQ(middle(), QColor(Qt::red));
    test::applyTheme(test::seedTheme());
    EXPECT_EQ(middle(), QColor("#cdd3ea"));
    // The theme stays the same; only tinting is off.
    test::applyTheme(test::seedTheme(), {}, {}, false);
    EXPECT_EQ(middle(), QColor(Qt::red));

    EXPECT_EQ(parent.childAt(20, 20), backdrop);
    backdrop->setIgnoresMouse(true);
    EXPECT_EQ(parent.childAt(20, 20), nullptr);
}

} // namespace
} // namespace vf
