/*
 * Checks two view helpers on real Qt widgets: one wraps a view in a layout that fills its
 * container, the other looks up the widget set on a cell in a given row.
 */
#include "Views/ViewHelpers.h"

#include <QLabel>
#include <QLayout>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(ViewHelpersTests, AFillingLayoutPinsTheViewToEveryEdge)
{
    QWidget container;
    auto* view = new QLabel("x");
    QLayout* layout = ViewHelpers::fillingLayout(view);
    EXPECT_EQ(view->parentWidget(), nullptr) << "returned, not installed";
    container.setLayout(layout);
    container.resize(240, 130);
    container.show();
    // Qt lays out lazily, so the layout is forced here before the geometry is compared.
    layout->activate();
    EXPECT_EQ(view->parentWidget(), &container);
    EXPECT_EQ(view->geometry(), container.rect());
}

TEST(ViewHelpersTests, OnlyCellsThatExistAreHandedBack)
{
    QStandardItemModel model(2, 3);
    QTableView view;
    view.setModel(&model);
    auto* shown = new QLabel("cell");
    view.setIndexWidget(model.index(1, 2), shown);
    const QModelIndex row = model.index(1, 0);
    EXPECT_EQ(ViewHelpers::existingCell(view, row, 2), shown);
    // Column 1 exists but has no widget, while -1 and 3 lie outside the model's columns 0 to 2.
    EXPECT_EQ(ViewHelpers::existingCell(view, row, 1), nullptr);
    EXPECT_EQ(ViewHelpers::existingCell(view, row, -1), nullptr);
    EXPECT_EQ(ViewHelpers::existingCell(view, row, 3), nullptr);
    EXPECT_EQ(ViewHelpers::existingCell(view, model.index(0, 0), 2), nullptr);
}

} // namespace
} // namespace vf
