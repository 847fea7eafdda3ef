/*
 * Checks that a colour theme reaches a toolbar's icons and stays on them, and that the search
 * field is left out of input theming. A small delegate makes real items with drawn icons, and the
 * tests read pixels back from the buttons. A theme takes two steps: ThemeStyle::setApplied chooses
 * it for the process, then ToolbarThemeController::apply brings a window's toolbar into line.
 */
#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeStyleView.h"
#include "ThemeView/ToolbarThemeController.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarItem.h"

#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Back, forward and the search field, as a browser window makes them.
class NavigationItems final : public ToolbarDelegate {
public:
    QStringList toolbarDefaultItemIdentifiers(Toolbar&) override
    {
        return {BrowserToolbar::back, BrowserToolbar::forward, BrowserToolbar::search};
    }
    QStringList toolbarAllowedItemIdentifiers(Toolbar& toolbar) override { return toolbarDefaultItemIdentifiers(toolbar); }
    ToolbarItem* toolbarItem(Toolbar&, const QString& identifier, bool) override
    {
        if (identifier == BrowserToolbar::search)
            return new SearchToolbarItem(identifier);
        auto* item = new ToolbarItem(identifier);
        // As the toolbar's icons are made: a faded copy is the disabled form.
        QPixmap arrow(16, 16);
        // A new QPixmap has undefined contents, so it is cleared before anything is drawn on it.
        arrow.fill(Qt::transparent);
        QPainter(&arrow).fillRect(QRect(4, 4, 8, 8), QColor(0x80, 0x20, 0x20));
        QPixmap faded(16, 16);
        faded.fill(Qt::transparent);
        QPainter fading(&faded);
        fading.setOpacity(0.35);
        fading.drawPixmap(0, 0, arrow);
        // Ends the painting before the pixmap goes into the icon. The painter used for `arrow` is
        // a temporary and ends with its own statement.
        fading.end();
        QIcon icon(arrow);
        icon.addPixmap(faded, QIcon::Disabled);
        item->setImage(QStringLiteral("chevron"), icon);
        return item;
    }
    bool validateToolbarItem(ToolbarItem& item) override { return !disabled.contains(item.identifier()); }
    void toolbarSendAction(ToolbarItem&) override {}

    QStringList disabled;
};

class ToolbarTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Owned by `window` as its child, so the fixture does not delete it.
        toolbar = new Toolbar(&window);
        toolbar->setDelegate(&items);
        ThemeDefinition seeded;
        seeded.id = QStringLiteral("seeded");
        seeded.name = QStringLiteral("Seeded");
        seeded.order = 1;
        seeded.seed = ThemeRGB(0.38, 0.44, 0.67);
        theme = ColorTheme(std::move(seeded));
    }
    // The applied theme is shared by the whole process, so it is reset or later tests would start
    // with it.
    void TearDown() override { ThemeStyle::setApplied(ColorThemeOptions(), Appearance {}); }

    ToolbarItem* item(const char* identifier) const
    {
        for (ToolbarItem* each : toolbar->items())
            if (each->identifier() == QLatin1String(identifier))
                return each;
        return nullptr;
    }
    // The colour in the middle of the back button's icon as the toolbar shows it.
    QColor backInk(QIcon::Mode mode = QIcon::Normal) const
    {
        auto* button = qobject_cast<QToolButton*>(toolbar->widgetFor(item(BrowserToolbar::back)));
        // Pixel (8, 8) lies inside the square drawn from 4 to 11. fromRgba keeps the alpha, which
        // the faded icon is judged by.
        return QColor::fromRgba(button->icon().pixmap(QSize(16, 16), mode).toImage().pixel(8, 8));
    }

    QWidget window;
    NavigationItems items;
    Toolbar* toolbar = nullptr;
    ColorTheme theme;
};

TEST_F(ToolbarTheme, theBackButtonStaysRecolouredWhenTheToolbarRedrawsItsItem)
{
    ASSERT_EQ(backInk(), QColor(0x80, 0x20, 0x20));
    ThemeStyle::setApplied(ColorThemeOptions(theme), Appearance {});
    ToolbarThemeController::apply(window);
    EXPECT_EQ(backInk(), QColor(Qt::black));

    // Validation turns the item off, and the toolbar puts the item's own image on it again.
    items.disabled = {QString::fromLatin1(BrowserToolbar::back)};
    toolbar->validateVisibleItems();
    ASSERT_FALSE(item(BrowserToolbar::back)->isEnabled());
    // Validation has just put the item's own red image back on the button, so black here means the
    // colour was applied again without another call to apply().
    EXPECT_EQ(backInk(), QColor(Qt::black));
    // Off, it stays faded.
    EXPECT_EQ(backInk(QIcon::Disabled).rgb(), QColor(Qt::black).rgb());
    // Alpha is stored in 8 bits: 0.35 of 255 is 89.25, which reads back as about 0.349, hence the
    // tolerance.
    EXPECT_NEAR(backInk(QIcon::Disabled).alphaF(), 0.35, 0.01);

    ThemeStyle::setApplied(ColorThemeOptions(), Appearance {});
    ToolbarThemeController::apply(window);
    // Taking the theme off brings back the original colour, so recolouring must not lose the
    // item's own image.
    EXPECT_EQ(backInk(), QColor(0x80, 0x20, 0x20));
}

TEST_F(ToolbarTheme, theSearchFieldIsNeverBoundAsAnInput)
{
    auto* search = static_cast<SearchToolbarItem*>(item(BrowserToolbar::search));
    ASSERT_TRUE(search && search->searchField());
    ThemeStyle::setApplied(ColorThemeOptions(theme), Appearance {});
    // The field is offered for binding directly, and must still end up without a role.
    ThemeStyleView::bindInput(*search->searchField());
    EXPECT_FALSE(ThemeStyleView::boundRole(*search->searchField()));
}

} // namespace
} // namespace vf
