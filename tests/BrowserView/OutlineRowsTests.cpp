#include "BrowserView/OutlineRows.h"

#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "../Browser/PaneModelFixtures.h"
#include "Browser/SpliceIn.h"
#include "Platform/CpuPool.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vf {
namespace {

// The rows a batch adds go into a laid-out list in one pass. The list then walks, places and
// expands its rows as a list that laid them all out afresh does.
struct SplicedRows {
    ListingModel model;
    FileOutlineView view;
    FileOutlineView fresh;   // the same rows, laid out by Qt after the insertion

    explicit SplicedRows(const std::vector<std::string>& shown)
    {
        model.reset(nodesOf(shown));
        for (FileOutlineView* v : {&view, &fresh}) {
            v->setModel(&model);
            v->resize(400, 200);
            v->show();
        }
        view.doItemsLayout();
    }
    static FileNodes nodesOf(const std::vector<std::string>& names)
    {
        FileNodes nodes;
        for (const std::string& name : names) {
            const bool isFolder = name.starts_with("dir");
            auto node = std::make_shared<FileNode>(isFolder ? test::folder("/d/" + name) : test::file("/d/" + name));
            if (isFolder) {
                auto child = std::make_shared<FileNode>(test::file("/d/" + name + "/inside"));
                child->parent = node;
                node->children = FileNodes {child};
            }
            nodes.push_back(std::move(node));
        }
        return nodes;
    }
    // The names from the top row down, as the view walks them (expanded children too).
    static std::vector<std::string> walk(const FileOutlineView& v)
    {
        std::vector<std::string> names;
        for (QModelIndex at = v.model()->index(0, 0); at.isValid(); at = v.indexBelow(at)) {
            names.push_back(at.data(Qt::DisplayRole).toString().toStdString());
            if (names.size() > 100)
                break;
        }
        return names;
    }
};

// A layout built ahead; the first of a long list waits for the storage it asked the pool for.
std::shared_ptr<OutlineRows::LayoutAhead> aheadFor(SplicedRows& rows, const std::vector<int>& positions)
{
    if (auto ahead = OutlineRows::layOutAhead(rows.view, positions))
        return ahead;
    cpuPool().waitForDone();
    return OutlineRows::layOutAhead(rows.view, positions);
}

// The ways rows go in: announced run by run, as one layout change, or as one change into a
// layout built while the model took them.
enum class Way { runByRun, asOneChange, laidOutAhead };

void insertRows(SplicedRows& rows, const FileNodes& added, const std::vector<int>& positions, Way way)
{
    switch (way) {
    case Way::runByRun:
        OutlineRows::insertInOnePass(rows.view, [&] { rows.model.insert(added, positions); });
        return;
    case Way::asOneChange:
        OutlineRows::insertAsOneChange(rows.view, positions, [&] { rows.model.insertAsOneChange(added, positions); });
        return;
    case Way::laidOutAhead: {
        auto ahead = aheadFor(rows, positions);
        ASSERT_TRUE(ahead);
        OutlineRows::insertAsOneChange(
            rows.view, positions, [&] { rows.model.insertAsOneChange(added, positions); }, std::move(ahead));
        return;
    }
    }
}

void insertRows(SplicedRows& rows, const FileNodes& added, const std::vector<int>& positions, bool asOneChange)
{
    insertRows(rows, added, positions, asOneChange ? Way::asOneChange : Way::runByRun);
}

TEST(OutlineRows, RowsInsertedInOnePassAreWalkedPlacedAndExpandedAsAFreshLayoutHasThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> shown;
        // The rows once added, with the added ones marked by a leading '+'.
        std::vector<std::string> after;
        bool expandFirst = false;   // a folder open before the batch: Qt lays the rows out
    };
    const std::vector<Case> cases {
        {"between, before and after every row", {"b", "d", "f"}, {"+a", "b", "+c", "+c2", "d", "f", "+g", "+h"}},
        {"only after the last row", {"a", "b"}, {"a", "b", "+c", "+d"}},
        {"only before the first row", {"c", "d"}, {"+a", "+b", "c", "d"}},
        {"a folder among the added", {"a", "c"}, {"a", "+dir-b", "c", "+dir-d"}},
        {"beside an open folder", {"dir-a", "c"}, {"dir-a", "+b", "c", "+d"}, true},
    };
    for (const bool asOneChange : {false, true})
    for (const Case& c : cases) {
        SplicedRows rows(c.shown);
        if (c.expandFirst) {
            rows.view.expand(rows.model.index(0, 0));
            rows.view.doItemsLayout();
        }
        // Only a flat list takes the rows as one change; the others go in run by run.
        if (asOneChange && !OutlineRows::canInsertAsOneChange(rows.view)) {
            EXPECT_TRUE(c.expandFirst) << c.name;
            continue;
        }
        // Rows held by persistent indexes (the current row, an editor) stay with their nodes.
        struct Held {
            QPersistentModelIndex index;
            const FileNode* node;
            int column;
        };
        std::vector<Held> held;
        for (int row = 0; row < rows.model.rowCount(); ++row)
            held.push_back({rows.model.index(row, row % 2), rows.model.rows()[std::size_t(row)].get(), row % 2});
        FileNodes added;
        std::vector<int> positions;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            if (c.after[i].starts_with('+')) {
                added.push_back(SplicedRows::nodesOf({c.after[i].substr(1)}).front());
                positions.push_back(int(i));
            }
        }
        insertRows(rows, added, positions, asOneChange);
        for (const Held& h : held) {
            EXPECT_EQ(rows.model.node(h.index).get(), h.node) << c.name;
            EXPECT_EQ(h.index.row(), rows.model.indexOf(h.node).row()) << c.name;
            EXPECT_EQ(h.index.column(), h.column) << c.name;
        }
        // Opening an added folder shows its child beneath it.
        for (int row = 0; row < rows.model.rowCount(); ++row) {
            if (rows.model.index(row, 0).data().toString().startsWith("dir") && !(c.expandFirst && row == 0)) {
                rows.view.expand(rows.model.index(row, 0));
                rows.fresh.expand(rows.model.index(row, 0));
            }
        }
        if (c.expandFirst)
            rows.fresh.expand(rows.model.index(0, 0));
        rows.fresh.doItemsLayout();
        EXPECT_EQ(SplicedRows::walk(rows.view), SplicedRows::walk(rows.fresh)) << c.name;
        for (int row = 0; row < rows.model.rowCount(); ++row) {
            const QModelIndex index = rows.model.index(row, 0);
            EXPECT_EQ(rows.view.visualRect(index), rows.fresh.visualRect(index)) << c.name << " row " << row;
            EXPECT_EQ(rows.view.indexAt(rows.fresh.visualRect(index).center()), index) << c.name << " row " << row;
        }
        EXPECT_EQ(rows.view.verticalScrollBar()->maximum(), rows.fresh.verticalScrollBar()->maximum()) << c.name;
    }
}

// A long list takes batch after batch, growing into storage made ahead for it, announced run by
// run or as one change: its rows stay where a fresh layout puts them, from the first to the last,
// and a row held by a persistent index stays held.
TEST(OutlineRows, ALongListTakingBatchAfterBatchPlacesEveryRowAsAFreshLayout)
{
    // Long enough that the layout taking the rows as one change is built apart.
    const int shown = std::max(int(kSpareRoomFrom), OutlineRows::kBuiltApartFrom);
    std::vector<std::string> names;
    for (int i = 0; i < shown; ++i)
        names.push_back("n" + std::to_string(i));
    for (const Way way : {Way::runByRun, Way::asOneChange, Way::laidOutAhead}) {
    const bool asOneChange = way != Way::runByRun;
    SplicedRows rows(names);
    const QPersistentModelIndex last = rows.model.index(shown - 1, 0);
    int next = 0;
    for (int batch = 0; batch < 4; ++batch) {
        FileNodes added;
        std::vector<int> positions;
        // Every fourth row of the list once in is new, from the top.
        for (int at = batch; at < rows.model.rowCount() + int(positions.size()) && positions.size() < 20'000; at += 4) {
            added.push_back(SplicedRows::nodesOf({"new" + std::to_string(next++)}).front());
            positions.push_back(at);
        }
        if (asOneChange) {
            ASSERT_TRUE(OutlineRows::canInsertAsOneChange(rows.view));
        }
        insertRows(rows, added, positions, way);
        cpuPool().waitForDone();
    }
    rows.fresh.doItemsLayout();
    const int count = rows.model.rowCount();
    ASSERT_EQ(count, shown + 80'000);
    for (const int row : {0, 1, 2, 3, 4, 1001, count / 3, count / 2, count - 2, count - 1}) {
        const QModelIndex index = rows.model.index(row, 0);
        EXPECT_EQ(rows.view.visualRect(index), rows.fresh.visualRect(index)) << "row " << row;
        EXPECT_EQ(rows.view.indexBelow(index), rows.fresh.indexBelow(index)) << "row " << row;
    }
    EXPECT_EQ(rows.view.verticalScrollBar()->maximum(), rows.fresh.verticalScrollBar()->maximum());
    EXPECT_EQ(rows.model.index(last.row(), 0).data().toString().toStdString(), names.back()) << int(way);
    }
}

// A layout built ahead is taken when the rows go in as it was built for them, and dropped when
// the list laid its rows out meanwhile or the rows went in elsewhere: the rows then stand where
// a fresh layout puts them all the same, and only a layout taken counts its rows once.
TEST(OutlineRows, ALayoutBuiltAheadIsTakenOnlyWhenItStillFits)
{
    const int shown = OutlineRows::kBuiltApartFrom;
    std::vector<std::string> names;
    for (int i = 0; i < shown; ++i)
        names.push_back("n" + std::to_string(100'000 + i));
    struct Case {
        const char* name;
        std::vector<int> aheadFor;   // the positions it was built for
        std::vector<int> positions;  // those the rows go in at
        bool layOutMeanwhile;        // the list lays its rows out while the model takes them
        bool taken;
    };
    const std::vector<Case> cases {
        {"at the top and between", {0, 7, 8, 5000}, {0, 7, 8, 5000}, false, true},
        {"after the last row only", {shown, shown + 1}, {shown, shown + 1}, false, true},
        {"laid out meanwhile", {3, 9}, {3, 9}, true, false},
        {"going in elsewhere", {3, 9}, {4, 9}, false, false},
    };
    for (const Case& c : cases) {
        SplicedRows rows(names);
        FileNodes added;
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            added.push_back(SplicedRows::nodesOf({"new" + std::to_string(i)}).front());
        auto ahead = aheadFor(rows, c.aheadFor);
        ASSERT_TRUE(ahead) << c.name;
        const std::size_t laidOut = OutlineRows::rowsLaidOut(rows.view);
        OutlineRows::insertAsOneChange(
            rows.view, c.positions,
            [&] {
                rows.model.insertAsOneChange(added, c.positions);
                if (c.layOutMeanwhile)
                    rows.view.doItemsLayout();
            },
            std::move(ahead));
        cpuPool().waitForDone();
        rows.fresh.doItemsLayout();
        const int count = rows.model.rowCount();
        ASSERT_EQ(count, shown + int(c.positions.size())) << c.name;
        std::vector<int> checked {0, 1, 6, 7, 8, 9, 10, 4999, 5000, 5001, count - 3, count - 2, count - 1};
        for (const int at : c.positions)
            checked.push_back(at);
        for (const int row : checked) {
            const QModelIndex index = rows.model.index(row, 0);
            EXPECT_EQ(rows.view.visualRect(index), rows.fresh.visualRect(index)) << c.name << " row " << row;
            EXPECT_EQ(rows.view.indexBelow(index), rows.fresh.indexBelow(index)) << c.name << " row " << row;
            EXPECT_EQ(rows.view.indexAbove(index), rows.fresh.indexAbove(index)) << c.name << " row " << row;
        }
        EXPECT_EQ(rows.view.verticalScrollBar()->maximum(), rows.fresh.verticalScrollBar()->maximum()) << c.name;
        if (c.taken) {
            EXPECT_EQ(OutlineRows::rowsLaidOut(rows.view) - laidOut, std::size_t(count)) << c.name;
        }
    }
}

// What a widget painted, region by region.
class Painted : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A batch redraws the rows it changed on screen and none above them: nothing when its rows all go
// below the rows shown, the rows from the one before its first new row down when that is shown,
// and every row when rows go in above a scrolled list's top.
TEST(OutlineRows, ABatchRedrawsOnlyTheShownRowsItMoved)
{
    struct Case {
        const char* name;
        int scrolledTo;               // the top row before the batch
        std::vector<int> positions;   // of the new rows once in
        int firstRedrawn;             // the first row redrawn; -1: none
    };
    const std::vector<Case> cases {
        {"below the rows shown", 0, {150, 151, 190}, -1},
        {"among the rows shown", 0, {4, 5, 120}, 3},
        {"above a scrolled list's top", 100, {10}, 100},
    };
    for (const bool asOneChange : {false, true})
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (int i = 0; i < 200; ++i)
            names.push_back("n" + std::to_string(1000 + i));
        SplicedRows rows(names);
        rows.view.scrollTo(rows.model.index(c.scrolledTo, 0), QAbstractItemView::PositionAtTop);
        // The first paints of the shown list (the window, then the scrolled rows) are over.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(rows.view.indexAt(QPoint(1, 1)).row(), c.scrolledTo) << c.name;
        Painted painted;
        rows.view.viewport()->installEventFilter(&painted);
        FileNodes added;
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            added.push_back(SplicedRows::nodesOf({"new" + std::to_string(i)}).front());
        insertRows(rows, added, c.positions, asOneChange);
        QCoreApplication::processEvents();
        rows.view.viewport()->removeEventFilter(&painted);
        if (c.firstRedrawn < 0) {
            EXPECT_TRUE(painted.region.isEmpty()) << c.name << " " << asOneChange;
            continue;
        }
        const QRect first = rows.view.visualRect(rows.model.index(c.firstRedrawn, 0));
        const QRect below(0, first.top(), rows.view.viewport()->width(), rows.view.viewport()->height() - first.top());
        EXPECT_TRUE(painted.region.contains(below)) << c.name << " " << asOneChange;
        if (first.top() > 0) {
            EXPECT_FALSE(painted.region.intersects(QRect(0, 0, rows.view.viewport()->width(), first.top())))
                << c.name << " " << asOneChange;
        }
    }
}

} // namespace
} // namespace vf
