/*
 * Tests a table grid with its model, cell painter and header, by sending key and mouse events to
 * an offscreen widget and by reading the pixels it paints. The selection tests act on a small grid
 * whose callbacks raise counters, then compare the selected rows and columns, the anchor and the
 * caret. The anchor is the corner of the rectangle that stays, and the caret is the one that
 * arrows, shift-clicks and drags move. Sorting and copying are just reported to the owner, so
 * those tests check the reports and that the table itself stays as it was.
 */
#include "Support/Sounds.h"
#include "TablesView/GridCellView.h"
#include "TablesView/GridHeaderView.h"
#include "TablesView/GridModel.h"
#include "TablesView/GridTableView.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace vf {
// GoogleTest finds this printer by argument-dependent lookup, so it has to be in the namespace of
// the descriptor and not in the unnamed one below. A failed comparison then shows text such as "1
// descending".
void PrintTo(const GridSortDescriptor& descriptor, std::ostream* out)
{
    *out << descriptor.key.toStdString() << (descriptor.ascending ? " ascending" : " descending");
}
} // namespace vf

using namespace vf;

namespace {

using IndexSet = GridTableView::IndexSet;

// The beep handler is a free function without state of its own, so its count is global. A test has
// to set it to 0 before it counts.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// Each cell's text is its own "row:column" in the page, so a test can tell where a cell came from
// even after the rows are reordered. Zero rows still leave the columns in place.
GridData page(int rows, int columns)
{
    GridData data;
    for (int c = 0; c < columns; ++c)
        data.columns.push_back(GridColumn{QStringLiteral("C%1").arg(c), false, 60});
    for (int r = 0; r < rows; ++r) {
        GridData::Row row;
        for (int c = 0; c < columns; ++c)
            row.push_back(GridValue::text(QStringLiteral("%1:%2").arg(r).arg(c)));
        data.rows.push_back(std::move(row));
    }
    return data;
}

// Both ends are included: span(2, 3) is {2, 3}. A start beyond the end gives an empty set.
IndexSet span(int from, int to)
{
    IndexSet set;
    for (int i = from; i <= to; ++i)
        set.insert(i);
    return set;
}

// An offscreen grid of rows × columns with counting callbacks.
class Grid {
public:
    explicit Grid(int rows = 5, int columns = 5, QSize size = {400, 240})
    {
        model.setPage(page(rows, columns));
        table.setModel(&model);
        table.resize(size);
        // The callbacks are set after the model is attached, so that attaching it can't count as a
        // change.
        table.onSelectionChanged = [this] { ++changes; };
        table.onCopy = [this] { ++copies; };
        table.onSelectionEnded = [this] { ++ended; };
        table.show();
        table.activateWindow();
    }

    // The point is in viewport coordinates, as mouse() expects. For a row scrolled out of sight it
    // lies outside the viewport.
    QPoint centre(int row, int column) const { return table.visualRect(model.index(row, column)).center(); }

    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt separates the button that caused an event from those still held: a move has no cause
        // but the left button is down, and after a release nothing is held. A drag is recognised
        // by the held buttons.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, table.viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, modifiers);
        // Item views take mouse events on their viewport. sendEvent delivers at once, so the
        // result can be checked on the next line.
        QCoreApplication::sendEvent(table.viewport(), &event);
    }
    void click(int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        mouse(QEvent::MouseButtonPress, centre(row, column), modifiers);
        mouse(QEvent::MouseButtonRelease, centre(row, column), modifiers);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&table, key, modifiers); }

    // The model is declared before the table so that it is destroyed after it.
    GridModel model;
    GridTableView table;
    int changes = 0;
    int copies = 0;
    int ended = 0;
};

// An empty optional means that there is no anchor or caret, so {} stands for no selection at all.
struct Expected {
    IndexSet rows;
    IndexSet columns;
    std::optional<GridCellPosition> anchor;
    std::optional<GridCellPosition> caret;
};

// Compares all four parts of the selection state. The name goes into each failure message, which
// is how a failing entry of a case table is found.
void expectSelection(const GridTableView& table, const Expected& expected, const char* name)
{
    EXPECT_EQ(table.selectedRows(), expected.rows) << name;
    EXPECT_EQ(table.selectedColumns(), expected.columns) << name;
    EXPECT_EQ(table.anchor(), expected.anchor) << name;
    EXPECT_EQ(table.caret(), expected.caret) << name;
}

// Asks the way a menu would, by passing the command's name to the table's validation.
bool enabled(GridTableView& table, const char* action)
{
    CommandItem item(action);
    return table.validateCommand(item);
}

} // namespace

// Without a caret an arrow moves as if from the first cell: Down gives (1, 0), and Up stays at (0,
// 0). With Shift the rectangle always spans from the anchor to the moved caret.
TEST(GridTableView, KeysMoveFromTheCaretAndShiftGrowsAroundTheAnchor)
{
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    struct Case {
        const char* name;
        std::optional<GridCellPosition> start;
        std::vector<Step> steps;
        Expected expected;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // In "shift shrinks then grows past the anchor" the caret goes from (2, 2) to (2, 3), (2, 2),
    // (2, 1) and (1, 1), so rows and columns 1 to 2 remain. In "a plain arrow drops the anchor"
    // the caret is at (3, 2) when Right comes, and both corners move to (3, 3).
    const std::vector<Case> cases = {
        {"down without caret", {}, {{Qt::Key_Down, {}}}, {{1}, {0}, {{1, 0}}, {{1, 0}}}},
        {"right without caret", {}, {{Qt::Key_Right, {}}}, {{0}, {1}, {{0, 1}}, {{0, 1}}}},
        {"up without caret", {}, {{Qt::Key_Up, {}}}, {{0}, {0}, {{0, 0}}, {{0, 0}}}},
        {"left without caret", {}, {{Qt::Key_Left, {}}}, {{0}, {0}, {{0, 0}}, {{0, 0}}}},
        {"left at the first column", {{3, 0}}, {{Qt::Key_Left, {}}}, {{3}, {0}, {{3, 0}}, {{3, 0}}}},
        {"down and right at the corner", {{4, 4}}, {{Qt::Key_Down, {}}, {Qt::Key_Right, {}}}, {{4}, {4}, {{4, 4}}, {{4, 4}}}},
        {"shift grows", {{2, 2}}, {{Qt::Key_Right, shift}, {Qt::Key_Down, shift}}, {span(2, 3), span(2, 3), {{2, 2}}, {{3, 3}}}},
        {"shift shrinks then grows past the anchor",
         {{2, 2}},
         {{Qt::Key_Right, shift}, {Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Up, shift}},
         {span(1, 2), span(1, 2), {{2, 2}}, {{1, 1}}}},
        {"a plain arrow drops the anchor", {{2, 2}}, {{Qt::Key_Down, shift}, {Qt::Key_Right, {}}}, {{3}, {3}, {{3, 3}}, {{3, 3}}}},
        {"escape clears everything", {{2, 2}}, {{Qt::Key_Down, shift}, {Qt::Key_Escape, {}}}, {{}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        // A new grid for each case keeps one case's anchor and caret out of the next.
        Grid grid;
        // The last argument of select() tells whether to extend from the anchor; false starts a
        // new selection with both corners on the cell.
        if (c.start)
            grid.table.select(c.start->row, c.start->column, false);
        for (const Step& step : c.steps)
            grid.key(step.key, step.modifiers);
        expectSelection(grid.table, c.expected, c.name);
    }
}

TEST(GridTableView, ArrowsScrollTheCaretIntoView)
{
    // At 22 pixels a row, row 30 starts 660 pixels down, far below a view 120 pixels high, so it
    // can't be seen without scrolling.
    Grid grid(200, 3, {300, 120});
    grid.table.select(0, 0, false);
    for (int i = 0; i < 30; ++i)
        grid.key(Qt::Key_Down);
    ASSERT_EQ(grid.table.caret(), (GridCellPosition{30, 0}));
    const QRect caret = grid.table.visualRect(grid.model.index(30, 0));
    // The whole cell has to be inside, so a caret cut off at the lower edge fails.
    EXPECT_TRUE(grid.table.viewport()->rect().contains(caret)) << caret.y();
}

TEST(GridTableView, ClicksSelectACellOrTheRectangleFromTheAnchor)
{
    Grid grid;
    grid.click(2, 3);
    expectSelection(grid.table, {{2}, {3}, {{2, 3}}, {{2, 3}}}, "click");
    grid.click(4, 1, Qt::ShiftModifier);
    // The anchor stays at (2, 3) and the caret goes to (4, 1). The selection is the rectangle
    // between them, rows 2 to 4 and columns 1 to 3, though the caret is left of the anchor.
    expectSelection(grid.table, {span(2, 4), span(1, 3), {{2, 3}}, {{4, 1}}}, "shift-click");
    grid.click(0, 0);
    expectSelection(grid.table, {{0}, {0}, {{0, 0}}, {{0, 0}}}, "a new click");
    // Each click is a gesture of its own and reports its end once, with or without Shift.
    EXPECT_EQ(grid.ended, 3);
    EXPECT_FALSE(grid.table.isSelecting());
}

TEST(GridTableView, AClickOutsideEveryCellOnlyStartsAGesture)
{
    Grid grid;
    grid.table.select(1, 1, false);
    grid.table.clearFocus();
    // focusWidget() also answers for a window that isn't active, which makes it fit for an
    // offscreen table. The check ensures that the focus found after the press came from the press.
    ASSERT_NE(grid.table.focusWidget(), &grid.table);
    // The select() above has already raised the counter, so the press is judged by the difference.
    const int changes = grid.changes;
    // Five rows of 22 leave the lower part of a 240-high viewport empty.
    const QPoint below(20, grid.table.viewport()->height() - 5);
    // A negative row means that no row lies at this height.
    ASSERT_LT(grid.table.rowAt(below.y()), 0);
    grid.mouse(QEvent::MouseButtonPress, below);
    EXPECT_TRUE(grid.table.isSelecting());
    EXPECT_EQ(grid.table.focusWidget(), &grid.table);
    expectSelection(grid.table, {{1}, {1}, {{1, 1}}, {{1, 1}}}, "outside");
    EXPECT_EQ(grid.changes, changes);
    grid.mouse(QEvent::MouseButtonRelease, below);
    EXPECT_FALSE(grid.table.isSelecting());
    // The end of a gesture is reported even if it selected nothing, so the owner must not take it
    // as a sign of a new selection.
    EXPECT_EQ(grid.ended, 1);
}

TEST(GridTableView, DraggingSelectsTheRectangleAndEndsAtTheRelease)
{
    Grid grid;
    grid.mouse(QEvent::MouseButtonPress, grid.centre(3, 3));
    grid.mouse(QEvent::MouseMove, grid.centre(1, 2));
    grid.mouse(QEvent::MouseMove, grid.centre(0, 1));
    EXPECT_TRUE(grid.table.isSelecting());
    EXPECT_EQ(grid.ended, 0);
    // The rectangle is taken anew from the anchor (3, 3) to the cell under the pointer. After (1,
    // 2) and then (0, 1) it covers rows 0 to 3 and columns 1 to 3.
    expectSelection(grid.table, {span(0, 3), span(1, 3), {{3, 3}}, {{0, 1}}}, "drag");
    grid.mouse(QEvent::MouseButtonRelease, grid.centre(0, 1));
    EXPECT_FALSE(grid.table.isSelecting());
    EXPECT_EQ(grid.ended, 1);
}

TEST(GridTableView, DraggingBelowTheViewportScrollsAndExtends)
{
    Grid grid(200, 3, {300, 120});
    grid.mouse(QEvent::MouseButtonPress, grid.centre(0, 1));
    // The point lies 30 pixels below the visible part, in the column where the press was made, so
    // just the rows can grow.
    const QPoint below(grid.centre(0, 1).x(), grid.table.viewport()->height() + 30);
    grid.mouse(QEvent::MouseMove, below);
    // The pointer stays put; the table keeps scrolling and the rectangle keeps growing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.table.caret() && grid.table.caret()->row >= 20; }, 20000));
    // Row 20 starts 440 pixels down, so the caret could not have reached it in a view of 120
    // pixels without scrolling.
    EXPECT_GT(grid.table.verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid.table.anchor(), (GridCellPosition{0, 1}));
    // How far the table has scrolled depends on timing, so the expected rows are taken from the
    // caret reached and not from a fixed number.
    EXPECT_EQ(grid.table.selectedRows(), span(0, grid.table.caret()->row));
    EXPECT_EQ(grid.table.selectedColumns(), IndexSet{1});
    grid.mouse(QEvent::MouseButtonRelease, below);
    const int scrolled = grid.table.verticalScrollBar()->value();
    const int changes = grid.changes;
    // Gives a scroll step that was still pending the chance to run. After the release neither the
    // scroll bar nor the selection may move any more.
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid.table.isSelecting());
    EXPECT_EQ(grid.table.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(grid.changes, changes);
}

// The anchor goes to the first cell and the caret to the last. Without rows or columns, or on a
// disabled table, nothing is selected and nothing is reported.
TEST(GridTableView, SelectAllSelectsEveryCellInTwoChanges)
{
    struct Case {
        const char* name;
        int rows;
        int columns;
        bool disabled;
        bool selects;
    };
    const Case cases[] = {
        {"five by five", 5, 5, false, true},
        {"no rows", 0, 5, false, false},
        {"no columns", 0, 0, false, false},
        {"disabled", 5, 5, true, false},
    };
    for (const Case& c : cases) {
        // The key and the direct call have to agree, in what they select as well as in when they
        // refuse.
        for (const bool byKey : {false, true}) {
            Grid grid(c.rows, c.columns);
            grid.table.setEnabled(!c.disabled);
            // Validation has to give the same answer as the action, or a menu would offer a Select
            // All that does nothing.
            EXPECT_EQ(enabled(grid.table, "selectAll:"), c.selects) << c.name;
            if (byKey)
                grid.key(Qt::Key_A, Qt::ControlModifier);
            else
                grid.table.selectAll();
            if (c.selects) {
                expectSelection(grid.table, {span(0, c.rows - 1), span(0, c.columns - 1), {{0, 0}}, {{c.rows - 1, c.columns - 1}}},
                                c.name);
                // The owner hears of one Select All twice, so its handler can't assume a single
                // call for each user action.
                EXPECT_EQ(grid.changes, 2) << c.name;
            } else {
                expectSelection(grid.table, {}, c.name);
                EXPECT_EQ(grid.changes, 0) << c.name;
            }
        }
    }
}

TEST(GridTableView, SelectionRequestsOnADisabledTableDoNothing)
{
    Grid grid;
    grid.table.setEnabled(false);
    grid.table.select(1, 1, false);
    expectSelection(grid.table, {}, "disabled");
    EXPECT_EQ(grid.changes, 0);
    // A restore is the owner's and still applies.
    grid.table.restoreSelection({4, 1}, {3, 2});
    // Restored sets may have gaps and come in any order. Anchor and caret both go to the smallest
    // row and column, here (1, 2) from rows {4, 1} and columns {3, 2}.
    expectSelection(grid.table, {{1, 4}, {2, 3}, {{1, 2}}, {{1, 2}}}, "restored");
    EXPECT_EQ(grid.changes, 1);
    // Rows without columns make no cell, so the rows are kept but anchor and caret are empty.
    grid.table.restoreSelection({1}, {});
    expectSelection(grid.table, {{1}, {}, {}, {}}, "rows only");
}

TEST(GridTableView, SelectClampsToThePage)
{
    Grid grid;
    // In a page of five by five, row -3 becomes 0 and column 9 becomes 4. Positions out of range
    // are moved to the edge, not refused.
    grid.table.select(-3, 9, false);
    expectSelection(grid.table, {{0}, {4}, {{0, 4}}, {{0, 4}}}, "clamped");
}

TEST(GridTableView, CommandsAreValidatedByTheSelection)
{
    Grid grid;
    EXPECT_FALSE(enabled(grid.table, "copy:"));
    grid.table.select(1, 1, false);
    EXPECT_TRUE(enabled(grid.table, "copy:"));
    // Cut and paste stay off even with a selection, as the grid doesn't change its data.
    EXPECT_FALSE(enabled(grid.table, "cut:"));
    EXPECT_FALSE(enabled(grid.table, "paste:"));
    // A command the table has no rule for validates as enabled. Whether the table handles a
    // command at all is a separate question, put to respondsTo().
    EXPECT_TRUE(enabled(grid.table, ""));
    EXPECT_TRUE(enabled(grid.table, "zoomIn:"));
    grid.table.setEnabled(false);
    EXPECT_FALSE(enabled(grid.table, "copy:"));
    // respondsTo() holds for the disabled table too, so it can't replace the validation.
    EXPECT_TRUE(grid.table.respondsTo("selectAll:"));
    EXPECT_FALSE(grid.table.respondsTo("moveToTrash:"));
}

TEST(GridTableView, CopyKeyGoesToTheOwnerOnlyWithASelection)
{
    Grid grid;
    // Without a selection the key is not passed on, so the owner's copy handler is not called with
    // nothing to copy.
    grid.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(grid.copies, 0);
    grid.table.select(2, 2, false);
    grid.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(grid.copies, 1);
    // The dispatcher gets its responders from a callback, and here the table is the only one. The
    // command has to end in the same handler as the key.
    CommandDispatcher dispatcher([&] { return std::vector<CommandResponder*>{&grid.table}; });
    EXPECT_TRUE(dispatcher.perform(CommandItem("copy:")));
    EXPECT_EQ(grid.copies, 2);
}

TEST(GridTableView, CutAndPasteOnlyBeepWhileSoundsAreOn)
{
    Grid grid;
    grid.table.select(1, 1, false);
    const int changes = grid.changes;
    g_beeps = 0;
    // Without a handler the refused commands are silent. Both ways in are tried, the direct call
    // and the key.
    Sounds::useApplicationSounds(nullptr);
    grid.table.cut();
    grid.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(g_beeps, 0);
    Sounds::useApplicationSounds(&countBeep);
    grid.table.cut();
    grid.table.paste();
    grid.key(Qt::Key_X, Qt::ControlModifier);
    grid.key(Qt::Key_V, Qt::ControlModifier);
    // The handler is taken out before the checks, so that it doesn't stay installed for later
    // tests.
    Sounds::useApplicationSounds(nullptr);
    // Two direct calls and two keys make four beeps; the two made while sounds were off are not
    // among them.
    EXPECT_EQ(g_beeps, 4);
    EXPECT_EQ(grid.changes, changes);
    EXPECT_EQ(grid.copies, 0);
    expectSelection(grid.table, {{1}, {1}, {{1, 1}}, {{1, 1}}}, "untouched");
}

TEST(GridTableView, ContextMenuKeepsTheSelectionInsideAndSelectsTheCellOutside)
{
    Grid grid;
    grid.table.select(1, 1, false);
    // Extends from (1, 1) to (2, 2), so four cells are selected.
    grid.table.select(2, 2, true);
    const auto titles = [](QMenu& menu) {
        QStringList shown;
        for (QAction* item : menu.actions())
            shown << item->text() + (item->isEnabled() ? "" : " (off)");
        return shown;
    };
    // The cell (2, 1) is neither anchor nor caret but lies in the rectangle, so opening the menu
    // there leaves the selection alone.
    std::unique_ptr<QMenu> inside = grid.table.menu(grid.centre(2, 1));
    expectSelection(grid.table, {span(1, 2), span(1, 2), {{1, 1}}, {{2, 2}}}, "inside");
    EXPECT_EQ(titles(*inside), (QStringList{"Copy", "Select All"}));

    // Column 1 is selected but row 4 is not. A cell counts as inside only if both are, so this one
    // becomes the new selection.
    std::unique_ptr<QMenu> outside = grid.table.menu(grid.centre(4, 1));
    expectSelection(grid.table, {{4}, {1}, {{4, 1}}, {{4, 1}}}, "outside");
    // Both menus are still alive here, so different addresses mean that each call builds its own
    // menu.
    EXPECT_NE(inside.get(), outside.get());
    // The actions are found by position: 0 is Copy and 1 is Select All.
    outside->actions().at(0)->trigger();
    EXPECT_EQ(grid.copies, 1);
    outside->actions().at(1)->trigger();
    EXPECT_EQ(grid.table.selectedRows(), span(0, 4));

    // The selection is cleared first, and the point below the rows has no cell to select, so Copy
    // has nothing to work on and is off.
    grid.table.restoreSelection({}, {});
    std::unique_ptr<QMenu> empty = grid.table.menu(QPoint(20, grid.table.viewport()->height() - 5));
    EXPECT_EQ(titles(*empty), (QStringList{"Copy (off)", "Select All"}));
    // The table handles the copy and select-all keys itself, so the menu items carry no shortcuts.
    for (QAction* item : empty->actions())
        EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST(GridTableView, HeaderClicksPutTheColumnFirstOrFlipIt)
{
    Grid grid;
    std::vector<std::vector<GridSortDescriptor>> reported;
    // Reads the descriptors back from the table instead of taking the argument, which proves that
    // they are already updated when the owner is called.
    grid.table.onSortDescriptorsChanged = [&](const std::vector<GridSortDescriptor>&) {
        reported.push_back(grid.table.sortDescriptors());
    };
    QHeaderView* header = grid.table.horizontalHeader();
    // Seconds apart, so that no two clicks make a double click.
    ulong time = 0;
    // Clicks the middle of a section, away from its edges, where a press would begin to resize the
    // column.
    const auto clickHeader = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
            event.setTimestamp(time += 5000);
            QCoreApplication::sendEvent(header->viewport(), &event);
        }
    };
    clickHeader(1);
    clickHeader(1);
    clickHeader(3);
    // Keys are column numbers as text. A click on the first column in the list flips its
    // direction; a click on another column puts that one first, ascending, and keeps the earlier
    // one behind it as the second key.
    const std::vector<std::vector<GridSortDescriptor>> expected = {
        {{"1", true}},
        {{"1", false}},
        {{"3", true}, {"1", false}},
    };
    EXPECT_EQ(reported, expected);
    // The header can show one arrow, and it belongs to the first descriptor.
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The model's order is the owner's: a header click reorders nothing by itself.
    EXPECT_EQ(grid.model.index(0, 0).data().toString(), "0:0");
    // Nor does a press on a partly shown section scroll or select anything.
    EXPECT_EQ(grid.table.horizontalScrollBar()->value(), 0);
    expectSelection(grid.table, {}, "header clicks");

    // Setting an equal list reports nothing, so an owner may write back what it was told without
    // starting a loop.
    grid.table.setSortDescriptors(grid.table.sortDescriptors());
    EXPECT_EQ(reported.size(), 3u);
    grid.table.setSortDescriptors({});
    EXPECT_EQ(reported.size(), 4u);
    // A section of -1 means that no arrow is shown.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST(GridModel, ShowsThePageInItsOrderAndPersistentIndexesFollowRows)
{
    GridModel model;
    // The tester watches the model's signals and checks its answers after them. In fatal mode a
    // broken rule of the model interface ends the program at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    GridData data = page(4, 3);
    data.columns[2].isNumeric = true;
    // Row 1 keeps its first value only, so its columns 1 and 2 have no value.
    data.rows[1].erase(data.rows[1].begin() + 1, data.rows[1].end());
    data.rows[3][1] = GridValue::null();
    data.rows[3][2] = GridValue::blob(10);
    model.setPage(data);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 3);
    // A value absent from a short row shows as empty text and is a null pointer from value(), so
    // callers have to check it. A stored NULL differs: it has a value and shows as "NULL".
    EXPECT_EQ(model.index(1, 2).data().toString(), "");
    EXPECT_EQ(model.value(1, 2), nullptr);
    EXPECT_EQ(model.index(3, 1).data().toString(), "NULL");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "C2");
    // The mask drops the vertical part of the alignment, which is not tested here.
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);

    // The persistent index points at page row 2. In the order {3, 2, 1, 0} that row is shown at 1,
    // and the index has to move with it and still read "2:1".
    const QPersistentModelIndex third = model.index(2, 1);
    model.setOrder({3, 2, 1, 0});
    EXPECT_EQ(model.index(0, 0).data().toString(), "3:0");
    EXPECT_EQ(third.row(), 1);
    EXPECT_EQ(third.data().toString(), "2:1");
    // Not a permutation of the page: ignored.
    model.setOrder({0, 1});
    EXPECT_EQ(model.order(), (std::vector<int>{3, 2, 1, 0}));
    model.setPage(page(0, 0));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(GridCellView, ConfigureShowsOneLineOfAValueOrAPlaceholder)
{
    struct Case {
        const char* name;
        GridValue value;
        bool numeric;
        bool leading;
        QString text;
        bool placeholder;
        Qt::Alignment alignment;
        int padding;
        double points;
        QFont::Weight weight;
    };
    const QString long600 = QString(600, u'x');
    // Each of these emoji takes two UTF-16 units. Text is cut at 512 code points, so 512 - 300 =
    // 212 emoji remain; counting units would leave just 106.
    const QString astral = QString(300, u'a') + QString::fromUcs4(U"\U0001F600").repeated(300);
    // The first column is padded by 14 and the others by 8. NULL and blobs are placeholders and
    // get the smaller, medium font, whatever the column.
    const Case cases[] = {
        {"text", GridValue::text("a\nb\nc"), false, false, "a b c", false, Qt::AlignLeft, 8, 12, QFont::Normal},
        {"600 scalars", GridValue::text(long600), false, false, QString(512, u'x'), false, Qt::AlignLeft, 8, 12, QFont::Normal},
        {"astral scalars count once", GridValue::text(astral), false, false,
         QString(300, u'a') + QString::fromUcs4(U"\U0001F600").repeated(212), false, Qt::AlignLeft, 8, 12, QFont::Normal},
        {"numeric first column", GridValue::text("12.5"), true, true, "12.5", false, Qt::AlignRight, 14, 12, QFont::Normal},
        {"null", GridValue::null(), false, false, "NULL", true, Qt::AlignLeft, 8, 11, QFont::Medium},
        {"blob", GridValue::blob(0), true, true, GridData::displayText(GridValue::blob(0)), true, Qt::AlignRight, 14, 11,
         QFont::Medium},
    };
    for (const Case& c : cases) {
        GridCellView cell;
        // The cell is first set up with a placeholder, the leading column and the secondary style,
        // so that anything the next call fails to reset shows up.
        cell.configure(GridValue::null(), false, true, true);
        cell.configure(c.value, c.numeric, c.leading, false);
        EXPECT_EQ(cell.text, c.text) << c.name;
        EXPECT_EQ(cell.isPlaceholder, c.placeholder) << c.name;
        EXPECT_FALSE(cell.isSecondary) << c.name;
        EXPECT_EQ(cell.alignment & Qt::AlignHorizontal_Mask, c.alignment) << c.name;
        EXPECT_EQ(cell.leadingPadding, c.padding) << c.name;
        EXPECT_EQ(cell.font.pointSizeF(), c.points) << c.name;
        EXPECT_EQ(cell.font.weight(), c.weight) << c.name;
    }
    // The blob case above compares displayText() with itself, so the start of the text is checked
    // here on its own.
    EXPECT_TRUE(GridData::displayText(GridValue::blob(0)).startsWith(QStringLiteral("BLOB · ")));
}

TEST(GridCellView, ColourFollowsSelectionPlaceholderAndSecondary)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::HighlightedText, QColor(250, 240, 230));
    struct Case {
        const char* name;
        GridValue value;
        bool secondary;
        bool selected;
        QColor rgb;
        double alpha;
    };
    // Selection picks the base colour and the kind of value picks the alpha. A NULL that is also
    // secondary gets 0.3 and not 0.6, so the placeholder rule comes first; selected, NULL has 0.7.
    const Case cases[] = {
        {"text", GridValue::text("a"), false, false, QColor(10, 20, 30), 1.0},
        {"secondary", GridValue::text("a"), true, false, QColor(10, 20, 30), 0.6},
        {"null", GridValue::null(), true, false, QColor(10, 20, 30), 0.3},
        {"selected text", GridValue::text("a"), true, true, QColor(250, 240, 230), 1.0},
        {"selected null", GridValue::null(), false, true, QColor(250, 240, 230), 0.7},
    };
    for (const Case& c : cases) {
        GridCellView cell;
        cell.configure(c.value, false, false, c.secondary);
        cell.isSelected = c.selected;
        const QColor colour = cell.textColor(palette);
        // QColor::rgb() leaves out the alpha, so it is compared separately, with a small tolerance
        // for how QColor stores it.
        EXPECT_EQ(colour.rgb(), c.rgb.rgb()) << c.name;
        EXPECT_NEAR(colour.alphaF(), c.alpha, 0.01) << c.name;
    }
}

TEST(GridCellView, SelectedCellsAreFilledAndTextStartsAfterItsPadding)
{
    Grid grid(3, 3);
    auto* delegate = qobject_cast<GridCellDelegate*>(grid.table.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Fixed colours keep the pixel checks independent of the platform's theme.
    QPalette palette = grid.table.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    grid.table.setPalette(palette);
    grid.table.select(1, 1, false);
    // Cell rectangles are used as positions in this picture, which holds as long as one widget
    // unit is one pixel.
    const QImage picture = grid.table.viewport()->grab().toImage();
    const auto fill = [&](int row, int column) {
        const QRect cell = grid.table.visualRect(grid.model.index(row, column));
        // Two pixels in from the upper right corner the short, left-aligned text doesn't reach, so
        // the background is read.
        return picture.pixelColor(cell.right() - 2, cell.top() + 2);
    };
    // Neighbours in the same row and the same column are checked too, as just the crossing of
    // selected row and column may be filled.
    EXPECT_EQ(fill(1, 1), QColor(0, 0, 200));
    EXPECT_NE(fill(1, 0), QColor(0, 0, 200));
    EXPECT_NE(fill(0, 1), QColor(0, 0, 200));
    // The first dark pixel of a row's text, from the cell's left edge.
    const auto inset = [&](int row, int column) {
        const QRect cell = grid.table.visualRect(grid.model.index(row, column));
        for (int x = cell.left(); x < cell.right(); ++x) {
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                if (qGray(picture.pixel(x, y)) < 128)
                    return x - cell.left();
            }
        }
        // -1 is below both lower limits, so a cell without text fails the checks.
        return -1;
    };
    const int leading = inset(0, 0);
    const int other = inset(0, 1);
    // The padding is 14 in the first column and 8 in the others, with up to 2 pixels more for the
    // blank edge of the first digit.
    EXPECT_GE(leading, 14);
    EXPECT_LE(leading, 16);
    EXPECT_GE(other, 8);
    EXPECT_LE(other, 10);
    EXPECT_TRUE(delegate->cell(grid.model.index(1, 1)).isSelected);
    EXPECT_FALSE(delegate->cell(grid.model.index(1, 2)).isSelected);
}

TEST(GridHeaderView, TitlesStartInsideTheirSections)
{
    Grid grid(3, 3);
    QHeaderView* header = grid.table.horizontalHeader();
    QPalette palette = header->palette();
    // Styles may paint a section's background with either role, so both are made white.
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    header->setPalette(palette);
    // Wide sections, so the style's own borders sit far from where the titles start.
    for (int section = 0; section < 3; ++section)
        header->resizeSection(section, 120);
    const QImage picture = header->viewport()->grab().toImage();
    const auto inset = [&](int section) {
        const int left = header->sectionViewportPosition(section);
        // The search skips 2 pixels at the left and 3 at the top and bottom, where section borders
        // would pass for text, and ends at half the section's width.
        for (int x = left + 2; x < left + 60; ++x) {
            for (int y = 3; y < picture.height() - 3; ++y) {
                if (qGray(picture.pixel(x, y)) < 100)
                    return x - left;
            }
        }
        return -1;
    };
    // The first title starts at 11 and the others at 5, again with 2 pixels to spare for the
    // letter's own edge.
    EXPECT_GE(inset(0), 11);
    EXPECT_LE(inset(0), 13);
    EXPECT_GE(inset(1), 5);
    EXPECT_LE(inset(1), 7);
    // Both frames leave 5 pixels free on the right: 100 - 11 - 5 = 84 for the first section and
    // 100 - 5 - 5 = 90 for the others. Top and height are unchanged.
    EXPECT_EQ(GridLeadingHeaderCell::interiorFrame(QRect(0, 2, 100, 22)), QRect(11, 2, 84, 22));
    EXPECT_EQ(GridHeaderCell::interiorFrame(QRect(0, 2, 100, 22)), QRect(5, 2, 90, 22));
}
