/*
 * Checks which widgets get tied to a surface role, and how a theme and then the System theme
 * change and restore their palettes, backdrops, icons and rows. A typical case builds a small
 * widget tree, binds part of it, applies the seed theme to the listed windows and reads back a
 * recorded role or a grabbed pixel. The applied theme and the bindings are shared by the whole
 * program, so the fixture's teardown returns to the System theme.
 */
#include "ThemedWindow.h"

#include "ThemeView/ThemeAccessoryView.h"
#include "ThemeView/ThemeSurfaceView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>

#include <functional>

namespace vf {
namespace {

using test::ThemedWindow;

class ThemeBinding : public test::ThemeTest {};

// An input of a browser window, and whether applying a theme to the window binds it.
struct InputCase {
    const char* name;
    // The widget returned must sit somewhere below `parent`, which owns it and deletes it with the
    // window.
    std::function<QWidget*(QWidget& parent)> make;
    bool bound;
};

TEST_F(ThemeBinding, applyingToABoundWindowBindsItsEditableFieldsOnly)
{
    const InputCase cases[] = {
        {"an editable line edit", [](QWidget& parent) { return new QLineEdit(&parent); }, true},
        {"an editable plain text edit", [](QWidget& parent) { return new QPlainTextEdit(&parent); }, true},
        {"a read-only line edit",
         [](QWidget& parent) {
             auto* field = new QLineEdit(&parent);
             field->setReadOnly(true);
             return field;
         },
         false},
        {"a read-only text edit",
         [](QWidget& parent) {
             auto* field = new QPlainTextEdit(&parent);
             field->setReadOnly(true);
             return field;
         },
         false},
        {"a search field",
         [](QWidget& parent) {
             auto* field = new QLineEdit(&parent);
             field->setProperty(ThemeStyleView::searchFieldProperty, true);
             return field;
         },
         false},
        {"a label", [](QWidget& parent) { return new QLabel(QStringLiteral("Name"), &parent); }, false},
        {"a cell's editor in a list's viewport",
         [](QWidget& parent) {
             // Item views open their cell editors inside the viewport, so this field is editable
             // like the first case and differs only in where it sits.
             auto* list = new QListView(&parent);
             return new QLineEdit(list->viewport());
         },
         false},
    };
    for (const InputCase& c : cases) {
        // Each case gets a new window, so no binding or field of an earlier case can affect the
        // result.
        ThemedWindow window;
        QWidget* input = c.make(*window.centralWidget());
        test::applyTheme(test::seedTheme(), {&window});
        const std::optional<ThemeSurfaceRole> role = ThemeStyleView::boundRole(*input);
        // An empty optional stands for "not bound", so one comparison covers both outcomes, and a
        // wrong role fails as well as a missing one.
        EXPECT_EQ(role, c.bound ? std::optional(ThemeSurfaceRole::preview) : std::nullopt) << c.name;
    }
}

TEST_F(ThemeBinding, anUnboundWindowGetsOnlyTheFieldsInsideBoundSurfacesBound)
{
    QWidget window;
    auto* surface = new QWidget(&window);
    auto* inside = new QLineEdit(surface);
    auto* outside = new QLineEdit(&window);
    // Only the inner surface is bound by hand; the window is a plain widget, which leaves
    // `outside` with no bound ancestor.
    ThemeStyleView::bind(*surface, ThemeSurfaceRole::sidebar);
    test::applyTheme(test::seedTheme(), {&window});
    EXPECT_TRUE(ThemeStyleView::boundRole(*inside));
    EXPECT_FALSE(ThemeStyleView::boundRole(*outside));
    EXPECT_FALSE(ThemeStyleView::isBoundWindow(window));

    // Bound, the window takes the content colour and all its fields.
    window.resize(100, 100);
    // No theme is applied after this call, so the binding itself has to reach the remaining field
    // and colour the window with the theme already in force.
    ThemeStyleView::bindWindow(window);
    EXPECT_TRUE(ThemeStyleView::boundRole(*outside));
    // Without a layout the children keep their default place at the top left, so (90, 90) shows
    // the window's own surface.
    EXPECT_EQ(QColor(window.grab().toImage().pixel(90, 90)), QColor("#e2e6f3"));
}

TEST_F(ThemeBinding, aWidgetKeepsTheRoleOfItsFirstBinding)
{
    QWidget view;
    ThemeStyleView::bind(view, ThemeSurfaceRole::sidebar);
    // The second call has no effect on the role: the first binding wins.
    ThemeStyleView::bind(view, ThemeSurfaceRole::content);
    EXPECT_EQ(ThemeStyleView::boundRole(view), ThemeSurfaceRole::sidebar);
}

TEST_F(ThemeBinding, aBoundHeaderTakesTheContentColourAndAnUnboundOneIsLeftAlone)
{
    QTableView bound;
    QTableView unbound;
    QStandardItemModel model(2, 2);
    bound.setModel(&model);
    unbound.setModel(&model);
    ThemeStyleView::bind(*bound.horizontalHeader());
    test::applyTheme(test::seedTheme(), {&bound, &unbound});
    EXPECT_EQ(bound.horizontalHeader()->palette().color(QPalette::Button).name(), "#e2e6f3");
    // Qt sets this attribute when a widget is given a palette of its own, so a clear flag shows
    // that the header still inherits.
    EXPECT_FALSE(unbound.horizontalHeader()->testAttribute(Qt::WA_SetPalette));

    test::applyTheme(ColorTheme::system(), {&bound, &unbound});
    // Looking native is not enough here: the header must hold no palette of its own, so that it
    // inherits again.
    EXPECT_FALSE(bound.horizontalHeader()->testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(bound.horizontalHeader()->palette().color(QPalette::Button).name(), "#efefef");
}

TEST_F(ThemeBinding, aDestroyedWidgetLeavesNoBindingBehind)
{
    // The count covers the whole program, so it is compared with its value before the window
    // rather than with zero.
    const qsizetype before = ThemeStyleView::bindingCount();
    {
        ThemedWindow window;
        test::applyTheme(test::seedTheme(), {&window});
        EXPECT_GT(ThemeStyleView::bindingCount(), before);
    }
    EXPECT_EQ(ThemeStyleView::bindingCount(), before);
    // One more theme change with the window gone: applying must cope with widgets that were bound
    // and then destroyed.
    test::applyTheme(test::seedTheme());
}

TEST_F(ThemeBinding, theNativePaletteComesBackOwnOrInherited)
{
    QWidget parent;
    auto* own = new QWidget(&parent);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    // This widget starts with an explicit red window colour, while its sibling only inherits; the
    // two need different ways back to native.
    own->setPalette(red);
    auto* inherited = new QWidget(&parent);
    ThemeStyleView::bind(*own, ThemeSurfaceRole::sidebar);
    ThemeStyleView::bind(*inherited, ThemeSurfaceRole::sidebar);

    test::applyTheme(test::seedTheme(), {&parent});
    ThemeStyleView::refresh(parent);
    EXPECT_EQ(own->palette().color(QPalette::Window).name(), "#cdd3ea");
    // The surface is its backdrop's to paint; the widget keeps its own filling as it was.
    auto* backdrop = inherited->findChild<ThemeSurfaceView*>(QString(), Qt::FindDirectChildrenOnly);
    // The backdrop is dereferenced below, so the test has to end here if there is none.
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->isHidden());
    EXPECT_FALSE(inherited->autoFillBackground());

    test::applyTheme(ColorTheme::system(), {&parent});
    ThemeStyleView::refresh(parent);
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_TRUE(own->testAttribute(Qt::WA_SetPalette));
    // A copy of the native palette could show the right colour now, yet would cut the widget off
    // from later application palettes. The cleared flag rules that out, and the dark appearance
    // below shows the effect.
    EXPECT_FALSE(inherited->testAttribute(Qt::WA_SetPalette));
    EXPECT_FALSE(inherited->autoFillBackground());
    EXPECT_TRUE(backdrop->isHidden());
    // Without a palette of its own it follows the application's later ones: the dark native one.
    test::applyTheme(ColorTheme::system(), {&parent}, Appearance {.isDark = true});
    EXPECT_LT(inherited->palette().color(QPalette::Window).lightnessF(), 0.5);
}

TEST_F(ThemeBinding, withTintingOffRowsStayNativeButTheSelectionFollowsTheTheme)
{
    ThemedWindow window;
    // The selection's colour can depend on the window being active and the table having focus, so
    // pixels are read only once both hold.
    ASSERT_TRUE(window.showActive());
    test::applyTheme(test::seedTheme(), {&window}, {}, false);
    // The native window and alternating row colours show in the sidebar and in row 1; only row 2,
    // the selected one, has a colour of the theme.
    EXPECT_EQ(window.sidebarPixel(), QColor("#efefef"));
    EXPECT_EQ(window.rowPixel(1), QColor("#f7f7f7"));
    EXPECT_EQ(window.rowPixel(2), QColor("#afb6d1"));

    test::applyTheme(test::seedTheme(), {&window});
    // Row 3 is odd and so an alternating row. It must be tinted first, or the white after
    // switching alternation off would prove nothing.
    ASSERT_EQ(window.rowPixel(3), QColor("#dbe0f0"));
    ThemeRowView::updateAlternatingRows(*window.table, false);
    EXPECT_EQ(window.rowPixel(3), QColor("#ffffff"));
}

TEST_F(ThemeBinding, theBackButtonIsRecolouredAgainWhenItsOwnerPutsTheNativeIconBack)
{
    ThemedWindow window;
    const QIcon native = window.back->icon();
    // The arrow's square covers pixels 4 to 11 both ways, so (8, 8) lies inside the ink and not on
    // the transparent edge.
    const auto inkAt = [&window] { return QColor(window.back->icon().pixmap(16).toImage().pixel(8, 8)); };
    ASSERT_EQ(inkAt(), QColor(0x80, 0x20, 0x20));
    test::applyTheme(test::seedTheme(), {&window});
    EXPECT_EQ(inkAt(), QColor(Qt::black));

    // Nothing applies a theme between this line and the check, so the change of icon alone has to
    // bring the recolouring about.
    window.back->setIcon(native);
    EXPECT_EQ(inkAt(), QColor(Qt::black));
    test::applyTheme(ColorTheme::system(), {&window});
    // Equal cache keys mean that the owner's icon itself is back, not a redrawn one that looks
    // alike.
    EXPECT_EQ(window.back->icon().cacheKey(), native.cacheKey());
}

// A bar that fills its own background, as the notice bar does.
class FilledBar final : public ThemeAccessoryView {
public:
    // This runs after the base class constructor has finished, so a fill recorded in that
    // constructor would miss it.
    FilledBar() { setAutoFillBackground(true); }
};

TEST_F(ThemeBinding, anAccessoryViewRemembersWhatItsOwnConstructorSet)
{
    ThemedWindow window;
    auto* bar = new FilledBar;
    bar->setFixedHeight(20);
    window.centralWidget()->layout()->addWidget(bar);
    ASSERT_TRUE(window.showActive());
    test::applyTheme(test::seedTheme(), {&window});
    // No call here binds the bar; it has the content role from being an accessory view in the
    // themed window.
    EXPECT_EQ(ThemeStyleView::boundRole(*bar), ThemeSurfaceRole::content);
    EXPECT_EQ(window.pixel(bar, QPoint(2, 2)), QColor("#e2e6f3"));

    test::applyTheme(ColorTheme::system(), {&window});
    EXPECT_TRUE(bar->autoFillBackground());
    EXPECT_EQ(window.pixel(bar, QPoint(2, 2)), QColor("#efefef"));
}

// A bound container's surface is painted by its backdrop, below every child, over its whole
// size as it grows, letting clicks through to what lies under it; a child that fills its own
// background takes the surface colour from its parent; the System theme hides the backdrop and
// the native background shows again.
TEST_F(ThemeBinding, aContainersBackdropPaintsItsSurfaceBelowItsChildren)
{
    QWidget container;
    container.resize(60, 40);
    auto* label = new QLabel(QStringLiteral("x"), &container);
    label->setGeometry(0, 0, 10, 10);
    auto* filled = new QWidget(&container);
    // It covers x 40 to 59 and y 0 to 19, so the probe at (50, 10) falls on it.
    filled->setAutoFillBackground(true);
    filled->setGeometry(40, 0, 20, 20);
    ThemeStyleView::bind(container, ThemeSurfaceRole::sidebar);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    test::applyTheme(test::seedTheme(), {&container});
    ThemeStyleView::refresh(container);
    // The container grows after the theme is applied. The probe at (100, 70) lies outside the old
    // 60×40 area, so only a backdrop that follows the size can colour it.
    container.resize(120, 80);
    QApplication::processEvents();
    const auto pixel = [&container](int x, int y) { return QColor(container.grab().toImage().pixel(x, y)); };

    auto* backdrop = container.findChild<ThemeSurfaceView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->geometry(), container.rect()) << "it follows the container's size";
    // Qt keeps children in stacking order with the lowest first. The label and the filled widget
    // were there before the binding, so being created last must not leave the backdrop on top.
    EXPECT_EQ(container.children().constFirst(), backdrop) << "below every child";
    EXPECT_EQ(pixel(100, 70), QColor("#cdd3ea"));
    EXPECT_EQ(pixel(50, 10), QColor("#cdd3ea")) << "the filled child matches its parent's surface";
    // childAt skips widgets that are transparent for mouse events, so a null result means that the
    // click belongs to the container.
    EXPECT_EQ(container.childAt(100, 70), nullptr) << "clicks go through the backdrop";
    EXPECT_EQ(container.childAt(5, 5), label);

    test::applyTheme(ColorTheme::system(), {&container});
    ThemeStyleView::refresh(container);
    EXPECT_TRUE(backdrop->isHidden());
    EXPECT_EQ(pixel(100, 70), container.palette().color(QPalette::Window));
}

} // namespace
} // namespace vf
