#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarOutlineView.h"
#include "Sidebar/SidebarRowView.h"

#include <QApplication>
#include <QDragLeaveEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(SidebarOutlineView, ReturnAndEnterAreConsumedOnlyWhenTheOwnerHandlesThem)
{
    SidebarModel model;
    std::vector<std::shared_ptr<SidebarItem>> rows;
    for (const char* title : {"One", "Two", "Three"})
        rows.push_back(std::make_shared<SidebarItem>(title, SidebarTarget::recents(), "clock"));
    model.setSections({std::make_shared<SidebarSection>("favorites", "Favorites", rows)});
    SidebarOutlineView outline;
    outline.setModel(&model);
    outline.expandAll();
    outline.resize(200, 200);
    outline.show();
    int asked = 0;
    bool handles = true;
    outline.onReturn = [&] {
        ++asked;
        return handles;
    };
    // The tree's own handling of Return activates the current row; of Down, moves it.
    int activated = 0;
    QObject::connect(&outline, &QAbstractItemView::activated, [&] { ++activated; });
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handles;
        bool reachesTree;
    };
    const std::vector<Case> cases {
        {Qt::Key_Return, Qt::NoModifier, true, false},
        {Qt::Key_Enter, Qt::KeypadModifier, true, false},
        {Qt::Key_Return, Qt::NoModifier, false, true},
        {Qt::Key_Enter, Qt::KeypadModifier, false, true},
    };
    for (const Case& c : cases) {
        handles = c.handles;
        outline.setCurrentIndex(model.indexOf(rows[0].get()));
        const int before = activated;
        const int askedBefore = asked;
        QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&outline, &key);
        EXPECT_EQ(asked, askedBefore + 1) << c.key;
        EXPECT_EQ(activated - before, c.reachesTree ? 1 : 0) << c.key << " handled " << c.handles;
    }
    outline.setCurrentIndex(model.indexOf(rows[0].get()));
    const int askedBefore = asked;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&outline, &down);
    EXPECT_EQ(asked, askedBefore) << "other keys never ask";
    EXPECT_EQ(outline.currentIndex(), model.indexOf(rows[1].get()));
}

TEST(SidebarOutlineView, ADragThatLeavesAndOneThatEndsTellTheOwnerOnceEach)
{
    SidebarOutlineView outline;
    outline.resize(200, 200);
    outline.show();
    int ended = 0;
    outline.onDragEnd = [&] { ++ended; };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline.viewport(), &enter);
    EXPECT_EQ(ended, 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(outline.viewport(), &leave);
    EXPECT_EQ(ended, 1);
    QApplication::sendEvent(outline.viewport(), &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline.viewport(), &dropped);
    EXPECT_EQ(ended, 2);
    EXPECT_FALSE(dropped.isAccepted()) << "nothing proposed, nothing dropped";
}

TEST(SidebarRowView, TheSelectionFillIsATintedRoundedRectangleInsetTenByOne)
{
    EXPECT_EQ(SidebarRowView::selectionRect(QRectF(0, 0, 200, 24)), QRectF(10, 1, 180, 22));
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(20, 30, 40));
    const QColor accent(200, 40, 90);
    struct Case {
        const char* name;
        SidebarRowView::Look look;
        QColor colour;
        double alpha;
    };
    const std::vector<Case> cases {
        {"system theme", {true, false, accent}, QColor(20, 30, 40), 0.1},
        {"coloured theme", {false, false, accent}, accent, 0.1},
        {"system theme, high contrast", {true, true, accent}, QColor(20, 30, 40), 0.25},
        {"coloured theme, high contrast", {false, true, accent}, QColor(20, 30, 40), 0.25},
    };
    for (const Case& c : cases) {
        const QColor fill = SidebarRowView::selectionFill(c.look, palette);
        EXPECT_EQ(fill.rgb(), c.colour.rgb()) << c.name;
        EXPECT_NEAR(fill.alphaF(), c.alpha, 0.01) << c.name;
    }
}

TEST(SidebarRowView, ASelectedRowIsFilledAsInAnActiveWindowAndKeepsItsTint)
{
    SidebarModel model;
    auto tagged = std::make_shared<SidebarItem>("Work", SidebarTarget::recents(), "circle.fill");
    tagged->tint = QColor(0, 160, 0);
    model.setSections({std::make_shared<SidebarSection>("tags", "Tags", std::vector {tagged})});
    SidebarOutlineView outline;
    outline.setModel(&model);
    outline.setItemDelegate(new SidebarCellView(&outline));
    QPalette palette = outline.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    // An inactive window's colours are never used: the fill stays the active one.
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::red);
    outline.setPalette(palette);
    outline.viewport()->setAutoFillBackground(true);
    outline.resize(220, 120);
    outline.expandAll();
    const QModelIndex row = model.indexOf(tagged.get());
    outline.selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    outline.show();
    const QRect rect = outline.visualRect(row);
    const QImage shot = outline.viewport()->grab().toImage();
    // Inside the fill, right of the label: black at 10 % over white.
    const QColor fill = shot.pixelColor(rect.right() - 14, rect.center().y());
    EXPECT_NEAR(fill.red(), 230, 3);
    EXPECT_NEAR(fill.green(), 230, 3);
    EXPECT_NEAR(fill.blue(), 230, 3);
    // Outside the inset, no fill.
    EXPECT_EQ(shot.pixelColor(rect.left() + 4, rect.center().y()), QColor(Qt::white));
    // The tag dot keeps its green while selected.
    const int dotX = rect.left() + 12 + SidebarCellView::iconLeading + SidebarCellView::iconWidth / 2;
    const QColor dot = shot.pixelColor(dotX, rect.center().y());
    EXPECT_GT(dot.green(), 120);
    EXPECT_LT(dot.red(), 60);
}

} // namespace
} // namespace vf
