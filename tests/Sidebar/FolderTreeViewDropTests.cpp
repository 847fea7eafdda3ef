#include "Sidebar/FolderTreeView.h"

#include "Views/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

// Another program that drags files onto a folder of the tree is told they were copied, even when
// the tree moves them: the move is the tree's own transfer, and a source told "move" deletes its
// originals before that transfer has copied them.
TEST(FolderTreeViewDrop, AnotherProgramIsToldOfACopyWhateverTheTreeDoes)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("Documents")));
    FolderTreeView view;
    view.setModel(&model);
    view.resize(240, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    int taken = 0;
    view.validateDrop = [](const FileDrop::DragInfo&, const QModelIndex&, bool onItem) {
        return onItem ? Qt::MoveAction : Qt::IgnoreAction;
    };
    view.acceptDrop = [&](const FileDrop::DragInfo&, const QModelIndex& item) {
        ++taken;
        return item.data().toString() == QStringLiteral("Documents");
    };
    int ended = 0;
    view.onDragEnd = [&] { ++ended; };

    const std::unique_ptr<QMimeData> data(FileDrop::mimeData({URL::fileURL("/tmp/a.txt")}, 0));
    const QPoint onRow = view.visualRect(model.index(0, 0)).center();
    QDropEvent dropped(QPointF(onRow), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&dropped);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    EXPECT_EQ(ended, 1);

    // Below the rows nothing is taken.
    QDropEvent missed(QPointF(onRow.x(), 190), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                      Qt::NoModifier);
    view.dropEvent(&missed);
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(missed.isAccepted());
    EXPECT_EQ(ended, 2);
}

} // namespace
} // namespace vf
