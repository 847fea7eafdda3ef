#include "BrowserView/FileOutlineView.h"

#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeRowView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Sends a key press and answers whether the view consumed it.
bool press(FileOutlineView& view, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

// A model that counts the indexes asked of it.
class CountingModel final : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        ++asked;
        return QStandardItemModel::index(row, column, parent);
    }
    mutable int asked = 0;
};

// Given the focus, the list starts at its topmost row selected whole, read off the selection's
// ranges: every selected row listed cost a second at each switch back to a list of a million.
TEST(FileOutlineView, TheFocusStartsAtTheTopmostSelectedRowFromTheRanges)
{
    struct Range {
        int top, bottom, left, right;
    };
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        int current;
    };
    const std::vector<Case> cases = {
        {"every row", {{0, 9999, 0, 1}}, 0},
        {"ranges out of order", {{300, 400, 0, 1}, {20, 30, 0, 1}, {5000, 5000, 0, 1}}, 20},
        {"a row selected in one column only", {{3, 3, 1, 1}, {8, 12, 0, 1}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingModel model(10'000, 2);
        FileOutlineView view;
        view.setModel(&model);
        QItemSelection selection;
        for (const Range& r : c.ranges)
            selection.select(model.index(r.top, r.left), model.index(r.bottom, r.right));
        view.selectionModel()->select(selection, QItemSelectionModel::Select);
        ASSERT_FALSE(view.currentIndex().isValid());
        // The rows' layout asks for every row once; it is not what is counted.
        view.doItemsLayout();
        model.asked = 0;
        QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(&view, &focus);
        EXPECT_EQ(view.currentIndex().row(), c.current);
        EXPECT_LT(model.asked, 100) << "the selected rows were listed";
    }
}

TEST(FileOutlineView, ReturnSpaceAndTextAreConsumedEvenWithoutCallbacks)
{
    FileOutlineView view;
    EXPECT_TRUE(press(view, Qt::Key_Return, "\r"));
    EXPECT_TRUE(press(view, Qt::Key_Space, " "));
    EXPECT_TRUE(press(view, Qt::Key_A, "a"));
}

TEST(FileOutlineView, KeysReachTheirCallbacksAndUnhandledOnesFallThrough)
{
    FileOutlineView view;
    QStringList calls;
    bool escapeHandled = false;
    view.onType = [&](const QString& text) { calls << "type " + text; };
    view.onReturn = [&] { calls << "return"; };
    view.onSpace = [&] { calls << "space"; };
    view.onEscape = [&] {
        calls << "escape";
        return escapeHandled;
    };
    view.onBackspace = [&] {
        calls << "backspace";
        return false;
    };
    press(view, Qt::Key_X, "x");
    press(view, Qt::Key_Enter, "\r", Qt::KeypadModifier);
    press(view, Qt::Key_Space, " ");
    EXPECT_FALSE(press(view, Qt::Key_Escape, "\x1b"));   // not handled: Qt's view saw it
    escapeHandled = true;
    EXPECT_TRUE(press(view, Qt::Key_Escape, "\x1b"));
    press(view, Qt::Key_Backspace, "\b");
    // Command-like shortcuts are left to Qt and reach no callback.
    press(view, Qt::Key_C, "c", Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList {"type x", "return", "space", "escape", "escape", "backspace"}));
}

// Under a theme a selected row inside an open folder shows the theme's plate under its
// indentation as well, never the native selection beside it.
TEST(FileOutlineView, AThemedSelectionRunsUnderTheIndentation)
{
    ThemeDefinition seeded;
    seeded.id = QStringLiteral("seeded");
    seeded.name = QStringLiteral("Seeded");
    seeded.order = 1;
    seeded.seed = ThemeRGB(0.38, 0.44, 0.67);
    ThemeStyle::setApplied(ColorThemeOptions(ColorTheme(seeded)), Appearance {});
    QStandardItemModel model;
    auto* folder = new QStandardItem(QStringLiteral("Folder"));
    folder->appendRow(new QStandardItem(QStringLiteral("inner.txt")));
    model.appendRow(folder);
    FileOutlineView view;
    view.setModel(&model);
    view.setItemDelegate(new ThemeRowView(&view));
    view.resize(300, 120);
    view.expandAll();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    const QModelIndex inner = model.index(0, 0, model.index(0, 0));
    view.selectionModel()->select(inner, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int y = view.visualRect(inner).center().y();
    const QImage image = view.viewport()->grab().toImage();
    // Four pixels in, the row's own colour; then the plate, in the theme's selection colour of a
    // view with the focus.
    EXPECT_EQ(QColor(image.pixel(2, y)), QColor("#ffffff"));
    EXPECT_EQ(QColor(image.pixel(10, y)), QColor("#afb6d1"));
    EXPECT_EQ(QColor(image.pixel(view.visualRect(inner).right() - 10, y)), QColor("#afb6d1"));
    ThemeStyle::setApplied(ColorThemeOptions(), Appearance {});
}

TEST(FileOutlineView, RowHeightFollowsDensityAndTextSize)
{
    EXPECT_EQ(FileOutlineView::rowHeight(0, 13), 22);
    EXPECT_EQ(FileOutlineView::rowHeight(1, 13), 26);
    EXPECT_EQ(FileOutlineView::rowHeight(2, 13), 32);
    EXPECT_EQ(FileOutlineView::rowHeight(-4, 14.5), 24);
    EXPECT_EQ(FileOutlineView::rowHeight(9, 12), 31);
}

} // namespace
} // namespace vf

#include "BrowserView/ListingModel.h"
#include "../Browser/PaneModelFixtures.h"
#include "TestSupport/RunTask.h"

#include <QTest>

namespace vf {
namespace {

struct RenameFixture {
    ListingModel model;
    FileOutlineView view;
    std::vector<int> renamed;

    RenameFixture()
    {
        model.reset({std::make_shared<FileNode>(test::file("/d/first-file")),
                     std::make_shared<FileNode>(test::file("/d/second-file"))});
        view.setModel(&model);
        view.resize(600, 300);
        view.show();
        view.activateWindow();
        view.setFocus();
        view.onNameClick = [this](const QModelIndex& index) { renamed.push_back(index.row()); };
        view.selectionModel()->select(model.index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QPoint onName(int row) const
    {
        const QRect cell = view.visualRect(model.index(row, 0));
        return QPoint(cell.left() + view.iconSize().width() + 12, cell.center().y());
    }
};

TEST(FileOutlineView, ASecondClickOnTheSelectedNameRenamesAfterTheInterval)
{
    RenameFixture f;
    if (!QTest::qWaitForWindowActive(&f.view))
        GTEST_SKIP() << "no active window on this platform";
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.onName(0));
    EXPECT_TRUE(f.view.clickToRename().isArmed());
    ASSERT_TRUE(test::waitUntil([&] { return !f.renamed.empty(); }));
    EXPECT_EQ(f.renamed, std::vector<int> {0});
}

TEST(FileOutlineView, AKeyOrADoubleClickCancelsThePendingRename)
{
    RenameFixture f;
    if (!QTest::qWaitForWindowActive(&f.view))
        GTEST_SKIP() << "no active window on this platform";
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.onName(0));
    ASSERT_TRUE(f.view.clickToRename().isArmed());
    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_FALSE(f.view.clickToRename().isArmed());

    f.view.selectionModel()->select(f.model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.onName(0));
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.onName(0));
    EXPECT_FALSE(f.view.clickToRename().isArmed());
    // Past the rename timer the first click would have armed.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(QApplication::doubleClickInterval())));
    EXPECT_TRUE(f.renamed.empty());

    // A shifted click on the selected name arms nothing.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, f.onName(0));
    EXPECT_FALSE(f.view.clickToRename().isArmed());
}

} // namespace
} // namespace vf

#include <QContextMenuEvent>

namespace vf {
namespace {

TEST(FileOutlineView, AContextClickSelectsWhatTheMenuIsFor)
{
    ListingModel model;
    auto header = std::make_shared<FileNode>(test::folder("/d"));
    header->group = std::make_unique<FileNode::Group>(FileNode::Group {QStringLiteral("Results"), std::nullopt});
    model.reset({header, std::make_shared<FileNode>(test::file("/d/a")), std::make_shared<FileNode>(test::file("/d/b")),
                 std::make_shared<FileNode>(test::file("/d/c"))});
    FileOutlineView view;
    view.setModel(&model);
    view.resize(600, 300);
    view.show();
    int menus = 0;
    view.contextMenu = [&]() -> QMenu* {
        ++menus;
        return nullptr;
    };
    const auto rightClick = [&](int row) {
        const QPoint at = row < 0 ? QPoint(5, 280) : view.visualRect(model.index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
    };
    const auto selected = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : view.selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto selectRows = [&](std::initializer_list<int> rows) {
        view.selectionModel()->clearSelection();
        for (const int r : rows)
            view.selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    selectRows({1, 2});
    rightClick(2);   // one row of a multiple selection keeps it
    EXPECT_EQ(selected(), (std::vector<int> {1, 2}));
    rightClick(3);   // an unselected row becomes the only selection
    EXPECT_EQ(selected(), std::vector<int> {3});
    EXPECT_EQ(menus, 2);
    rightClick(0);   // a group header clears the selection and shows no menu
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(menus, 2);
    selectRows({1});
    rightClick(-1);  // empty space clears the selection and still asks for a menu
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(menus, 3);
}

} // namespace
} // namespace vf
