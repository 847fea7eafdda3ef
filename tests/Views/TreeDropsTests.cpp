/*
 * Checks the three steps of dropping onto a tree: finding the spot under the pointer, answering a
 * drag that moves, and finishing the drop. The first needs a visible, expanded tree because it
 * works from real cell rectangles. The other two use hand-made events and count callbacks, to show
 * when the drop mark is cleared and the tree's own drag is ended.
 */
#include "Views/TreeDrops.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace vf {
namespace {

class TreeDropsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two columns, so that a point in the second can be shown to count for its row. The tree
        // is A with a1 and a2, then B.
        model.setColumnCount(2);
        auto* folder = new QStandardItem(QStringLiteral("A"));
        for (const char* name : {"a1", "a2"})
            folder->appendRow({new QStandardItem(QString::fromLatin1(name)), new QStandardItem(QStringLiteral("kind"))});
        model.appendRow({folder, new QStandardItem(QStringLiteral("kind"))});
        model.appendRow({new QStandardItem(QStringLiteral("B")), new QStandardItem(QStringLiteral("kind"))});
        tree.setModel(&model);
        tree.expandAll();
        tree.resize(300, 300);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }

    // Names a cell by position: row(0, 1) is a2, row(0, 1, 1) its second column, and row(1) is B.
    // Children hang below column 0 of their parent.
    QModelIndex row(int top, std::optional<int> child = {}, int column = 0) const
    {
        const QModelIndex parent = model.index(top, 0);
        return child ? model.index(*child, column, parent) : model.index(top, column);
    }

    // Declared before the view, so that it outlives it. The events hold only a pointer to data,
    // which therefore has to live in the fixture.
    QStandardItemModel model;
    QTreeView tree;
    QMimeData data;
};

TEST_F(TreeDropsTest, ADropLandsOnTheRowUnderThePointerOrBetweenRowsInTheirParent)
{
    struct Case {
        const char* name;
        QModelIndex under;   // the cell the point lies in
        int fromTop;         // pixels below the cell's top; -1: its middle
        QModelIndex item;
        bool onItem;
    };
    const QModelIndex root;
    // An edge hit names the parent that would take the drop: above a2 that is A, above B the root,
    // which is an invalid index.
    const Case cases[] = {
        {"the middle of a child", row(0, 1), -1, row(0, 1), true},
        {"another column of the child is its row", row(0, 1, 1), -1, row(0, 1), true},
        {"the top edge of a child is between rows of its folder", row(0, 1), 0, row(0), false},
        {"the middle of a top row", row(1), -1, row(1), true},
        {"the top edge of a top row is between rows of the root", row(1), 0, root, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect cell = tree.visualRect(c.under);
        // A hidden or collapsed row has an empty rectangle, and points taken from it would test
        // nothing.
        ASSERT_FALSE(cell.isEmpty());
        const QPoint at(cell.center().x(), c.fromTop < 0 ? cell.center().y() : cell.top() + c.fromTop);
        const TreeDrops::Spot spot = TreeDrops::spotAt(tree, at);
        EXPECT_EQ(spot.item, c.item);
        EXPECT_EQ(spot.onItem, c.onItem);
    }
    const QRect last = tree.visualRect(row(1));
    // Here too the item is invalid and onItem false, the same answer as for the edge between top
    // rows.
    const TreeDrops::Spot below = TreeDrops::spotAt(tree, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_FALSE(below.item.isValid()) << "below the last row there is no spot";
    EXPECT_FALSE(below.onItem);
}

TEST_F(TreeDropsTest, ARefusedDragLosesTheMarkAndATakenOneIsAnsweredForItsArea)
{
    struct Case {
        const char* name;
        Qt::DropAction action;
        QRect area;
        bool accepted;
        int clears;
    };
    const Case cases[] = {
        {"refused", Qt::IgnoreAction, QRect(), false, 1},
        {"refused with an area", Qt::IgnoreAction, QRect(0, 0, 50, 20), false, 1},
        {"a copy", Qt::CopyAction, QRect(), true, 0},
        {"a move for a row's area", Qt::MoveAction, QRect(0, 20, 50, 20), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts out ignored, so an accepted event can only come from answer().
        move.ignore();
        int clears = 0;
        TreeDrops::answer(move, c.action, [&] { ++clears; }, c.area);
        EXPECT_EQ(move.isAccepted(), c.accepted);
        // A refusal clears the mark exactly once, with or without an area; an accepted drag leaves
        // it in place.
        EXPECT_EQ(clears, c.clears);
        if (c.accepted) {
            EXPECT_EQ(move.dropAction(), c.action);
            if (!c.area.isEmpty()) {
                EXPECT_EQ(move.answerRect(), c.area);
            }
        }
    }
    // Without a mark to clear a refusal still refuses.
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts out accepted this time, so the refusal has to change it, and no callback is passed.
    move.accept();
    TreeDrops::answer(move, Qt::IgnoreAction);
    EXPECT_FALSE(move.isAccepted());
}

TEST_F(TreeDropsTest, AFinishedDropEndsTheTreesDragAndTellsAnotherProgramOnlyOfACopy)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "taken" : "refused");
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        // The event is set to a move on purpose, so the copy expected below must have been put
        // there by finish().
        drop.setDropAction(Qt::MoveAction);
        int ended = 0;
        TreeDrops::finish(drop, accepted, [&] { ++ended; });
        // The tree's drag ends once whether or not the drop was taken.
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(drop.isAccepted(), accepted);
        if (accepted) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "a source told of a move would delete the originals";
        }
    }
}

} // namespace
} // namespace vf
