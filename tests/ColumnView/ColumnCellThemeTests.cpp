#include "ColumnView/ColumnBrowserViews.h"
#include "Theme/ThemeStyle.h"

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A selected column row, drawn on an image, with the system theme or a theme of the system seed
// applied: the native selection fills the row, the theme's plate stands 4 pixels in.
QImage selectedRow(bool themed)
{
    ThemeDefinition seeded;
    seeded.id = QStringLiteral("seeded");
    seeded.name = QStringLiteral("Seeded");
    seeded.order = 1;
    seeded.seed = ThemeRGB(0.38, 0.44, 0.67);
    ThemeStyle::setApplied(themed ? ColorThemeOptions(ColorTheme(seeded)) : ColorThemeOptions(), Appearance {});
    QListView view;
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("notes.txt")));
    ColumnCellView cells({}, {}, {}, {}, nullptr);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = QRect(0, 0, 200, 20);
    option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
    // As a list sets it: the selection fills the whole row.
    option.showDecorationSelected = true;
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    cells.paint(&painter, option, model.index(0, 0));
    painter.end();
    ThemeStyle::setApplied(ColorThemeOptions(), Appearance {});
    return image;
}

TEST(ColumnCellTheme, aSelectedRowLiesOnTheThemesPlateInsteadOfTheNativeSelection)
{
    const QImage native = selectedRow(false);
    EXPECT_EQ(QColor(native.pixel(2, 10)), QColor("#308cc6"));
    const QImage themed = selectedRow(true);
    EXPECT_EQ(QColor(themed.pixel(2, 10)), QColor("#ffffff"));
    // The view has no focus: the theme's quiet selection, its chrome colour.
    EXPECT_EQ(QColor(themed.pixel(150, 10)), QColor("#bfc6e3"));
}

} // namespace
} // namespace vf
