#pragma once

#include "Theme/ColorThemeOptions.h"
#include "Theme/ThemeDefinition.h"
#include "ThemeView/ThemeRowView.h"
#include "ThemeView/ThemeSplitWindowContent.h"
#include "ThemeView/ThemeStyleView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vf::test {

// A theme derived from the system seed with tint 1 and no shifts: its light colours are
// content #e2e6f3, sidebar #cdd3ea, preview #eaecf6, alternating rows #dbe0f0, selection #afb6d1.
inline ColorTheme seedTheme()
{
    ThemeDefinition definition;
    definition.id = QStringLiteral("seeded");
    definition.name = QStringLiteral("Seeded");
    definition.order = 1;
    definition.seed = ThemeRGB(0.38, 0.44, 0.67);
    return ColorTheme(std::move(definition));
}

inline void applyTheme(const ColorTheme& theme, const QList<QWidget*>& windows = {}, Appearance appearance = {},
                       bool tintsWindow = true)
{
    ThemeStyleView::apply(ColorThemeOptions(theme, tintsWindow), windows, appearance);
}

// Every test leaves the program on the System theme.
class ThemeTest : public ::testing::Test {
protected:
    void TearDown() override { applyTheme(ColorTheme::system()); }
};

// A browser window 480×300: a toolbar with back and forward, a sidebar bound to `sidebar`, a
// table of six rows with alternating rows (row 2 selected, focus in the table) and a field.
class ThemedWindow final : public QMainWindow, public ThemeSplitWindowContent {
public:
    ThemedWindow()
    {
        toolbar = addToolBar(QStringLiteral("Navigation"));
        back = navigationAction(QStringLiteral("back"));
        forward = navigationAction(QStringLiteral("forward"));
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(8, 8, 8, 8);
        sidebar = new QWidget;
        sidebar->setFixedWidth(120);
        row->addWidget(sidebar);
        auto* column = new QVBoxLayout;
        table = new QTableView;
        model = new QStandardItemModel(6, 2, table);
        for (int i = 0; i < 6; ++i)
            model->setItem(i, 0, new QStandardItem(QStringLiteral("Row %1").arg(i)));
        table->setModel(model);
        table->setItemDelegate(new ThemeRowView(table));
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setAlternatingRowColors(true);
        column->addWidget(table);
        field = new QLineEdit;
        column->addWidget(field);
        row->addLayout(column);
        setCentralWidget(content);
        resize(480, 300);
        table->setCurrentIndex(model->index(2, 0));
        table->selectRow(2);
        ThemeStyleView::bind(*sidebar, ThemeSurfaceRole::sidebar);
    }

    // Shown, active and with the focus in the table.
    bool showActive()
    {
        show();
        activateWindow();
        if (!QTest::qWaitForWindowActive(this))
            return false;
        table->setFocus();
        return QTest::qWaitFor([this] { return table->hasFocus(); });
    }

    QColor pixel(QWidget* in, QPoint at)
    {
        return QColor(grab().toImage().pixel(in->mapTo(this, at)));
    }
    QColor windowPixel() { return pixel(centralWidget(), QPoint(3, 3)); }
    QColor sidebarPixel() { return pixel(sidebar, sidebar->rect().center()); }
    // The middle of a row's empty second cell.
    QColor rowPixel(int row)
    {
        return pixel(table->viewport(), table->visualRect(model->index(row, 1)).center());
    }
    QColor fieldPixel() { return pixel(field, QPoint(field->width() - 8, field->height() / 2)); }

    QToolBar* toolbar;
    QAction* back;
    QAction* forward;
    QWidget* sidebar;
    QTableView* table;
    QStandardItemModel* model;
    QLineEdit* field;

private:
    QAction* navigationAction(const QString& identifier)
    {
        QPixmap arrow(16, 16);
        arrow.fill(Qt::transparent);
        QPainter painter(&arrow);
        painter.fillRect(QRect(4, 4, 8, 8), QColor(0x80, 0x20, 0x20));
        painter.end();
        QAction* action = toolbar->addAction(QIcon(arrow), identifier);
        action->setObjectName(identifier);
        return action;
    }
};

inline QToolButton* buttonOf(QToolBar* toolbar, QAction* action)
{
    return qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
}

} // namespace vf::test
