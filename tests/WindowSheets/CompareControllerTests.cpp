/*
 * Runs the folder comparison sheet against comparisons that end only when the test answers them,
 * so each state between start and result can be looked at. The fixture builds the controller with
 * a real transfer queue, undo manager and private preferences. A typical test makes the
 * controller, finishes the newest comparison with made-up differences, and then reads the table,
 * summary and Sync button. The sync tests add a job factory that records each transfer request and
 * an answerer that takes the user's place at alerts. Answers travel through the event loop, so the
 * tests wait or drain the queue before they check.
 */
#include "WindowSheets/CompareController.h"

#include "History/OperationLog.h"
#include "Platform/OneShot.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace vf {
namespace {

using FolderCompare::Action;
using FolderCompare::Difference;
using FolderCompare::Item;
using FolderCompare::Kind;
using FolderCompare::Result;
using test::waitUntil;

// Size and date are the same on both sides unless a test sets them, so a difference built from
// these items is told apart by its kind alone.
Item file(const std::string& path, std::int64_t size = 3)
{
    Item item;
    item.path = path;
    item.size = size;
    item.modified = FolderCompare::Date(std::chrono::seconds(1'700'000'000));
    return item;
}

Item folderItem(const std::string& path)
{
    Item item = file(path, 0);
    item.isDirectory = true;
    return item;
}

// The kind decides which sides exist: only-left has no right item, only-right has no left one, and
// the others have both. The id doubles as the path, and an unknown row carries the note that says
// why it cannot be compared.
Difference difference(const std::string& id, Kind kind)
{
    Difference d;
    d.id = id;
    d.kind = kind;
    if (kind != Kind::onlyRight)
        d.left = file(id);
    if (kind != Kind::onlyLeft)
        d.right = file(id);
    if (kind == Kind::unknown)
        d.note = QStringLiteral("“%1” can’t be read").arg(QString::fromStdString(id));
    return d;
}

// Comparisons that end when the test answers them.
struct FakeRead {
    // One call of the read function: what the controller passed in, and the answer with which the
    // test ends it.
    struct Run {
        // Held by this record and by the waiting task. The number of owners therefore tells
        // whether the task is still alive, which TearDown relies on.
        std::shared_ptr<OneShot<Result>> answer = std::make_shared<OneShot<Result>>();
        std::shared_ptr<FolderCompare::Control> control;
        FolderCompare::Progress progress;
        bool contents = false;
        bool includeHidden = false;
    };
    // The list is shared with the closure from read(), so the runs that the controller starts show
    // up here and the closure does not depend on the address of this object.
    std::shared_ptr<std::vector<Run>> runs = std::make_shared<std::vector<Run>>();

    // A coroutine keeps its parameters in its own frame. Taking the pointer by value keeps the
    // answer alive while the task waits, even when the list of runs grows and moves its elements.
    static QCoro::Task<Result> wait(std::shared_ptr<OneShot<Result>> answer)
    {
        co_return co_await OneShot<Result>::wait(answer);
    }

    CompareController::Read read() const
    {
        return [runs = runs](URL, URL, bool contents, bool includeHidden,
                             std::shared_ptr<FolderCompare::Control> control, FolderCompare::Progress progress) {
            Run run;
            run.control = std::move(control);
            run.progress = std::move(progress);
            run.contents = contents;
            run.includeHidden = includeHidden;
            // The run is recorded before the task is returned, so a test sees it as soon as the
            // controller has started a comparison.
            runs->push_back(run);
            return wait(runs->back().answer);
        };
    }
};

class CompareControllerTest : public ::testing::Test {
protected:
    // Expected texts such as "15 KB" and "300,000" depend on the locale, so it is fixed here and
    // put back to C in TearDown.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The controller goes first, so the answers given below find no controller to change. Then the
    // tasks end, and the log finishes writing before the members, its folder among them, are
    // destroyed.
    void TearDown() override
    {
        // In the tests that present a sheet, the closed sheet may already have taken the
        // controller with it. The QPointer is then null and the delete does nothing.
        delete controller;
        // A real comparison ends once cancelled; the fake ones end here, and their tasks with them.
        for (FakeRead::Run& run : *fake.runs) {
            FolderCompare::Result cancelled;
            cancelled.cancelled = true;
            // Runs that a test has already ended are answered again here, so a repeated answer has
            // to be accepted.
            run.answer->answer(cancelled);
        }
        // One remaining owner means that only the record in the list holds the answer, so the task
        // and its frame are gone.
        EXPECT_TRUE(waitUntil([&] {
            return std::ranges::all_of(*fake.runs, [](const FakeRead::Run& run) { return run.answer.use_count() == 1; });
        })) << "a comparison task did not end";
        OperationLog::waitForWrites();
        QLocale::setDefault(QLocale::c());
    }

    // The order of these members matters: the trash uses the tree, the preferences use the
    // defaults, and the queue uses the preferences and the log. Destruction runs the other way
    // round, so each is still there for those that need it.
    test::TempTree tree;
    test::PrivateTrash trash {tree};
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    test::TempTree storageFolder;
    std::unique_ptr<OperationLog> log = test::privateLog(storageFolder);
    TransferQueue queue {prefs, *log, CopyProviders()};
    UndoManager undo;
    FakeRead fake;
    std::vector<std::function<void()>> deliveries;
    URL left = URL::fileURL(tree.folder("L"), true);
    URL right = URL::fileURL(tree.folder("R"), true);
    // Turns null when something else deletes the controller, as closing its sheet does.
    QPointer<CompareController> controller;

    // A controller whose view is built (so its first comparison runs) and whose progress
    // deliveries wait for the test.
    CompareController& make()
    {
        controller = new CompareController(left, right, &undo, queue, prefs, fake.read(),
                                           [this](std::function<void()> deliver) { deliveries.push_back(deliver); });
        // The size gives the table cells a place on the view, which choose() needs to aim its
        // click.
        controller->view()->resize(900, 500);
        return *controller;
    }
    // The newest comparison ends with these differences.
    void finish(std::vector<Difference> differences, Result result = {})
    {
        // The result passed in supplies the rest, such as the identical count, a failure text or
        // the truncated flag; its own differences are overwritten.
        result.differences = std::move(differences);
        ASSERT_FALSE(fake.runs->empty());
        fake.runs->back().answer->answer(result);
        // The answer passes through the waiting task before the controller sees it. Both
        // conditions are needed, because a controller that compares again may still hold an
        // earlier result.
        ASSERT_TRUE(waitUntil([&] { return controller->lastResult().has_value() && !controller->isComparing(); }));
    }
    // Rows are counted as the table shows them, so under a Show filter they do not match positions
    // in the full list of differences.
    QString cell(int row, int column) const
    {
        QAbstractItemModel* model = controller->table()->model();
        return model->data(model->index(row, column)).toString();
    }
    QString actionOf(int row) const { return cell(row, CompareController::actionColumn); }
    void chooseDirection(int index)
    {
        controller->directionMenu()->setCurrentIndex(index);
        // Called by hand because the combo box reports no change when the index stays the same, as
        // when a test picks direction 0 again after altering the mirror box.
        controller->directionChanged();
    }
    // The old selection is cleared once, then each row is added to the new one; the flags widen
    // the single index to its whole row.
    void selectRows(std::initializer_list<int> rows)
    {
        QTableView* table = controller->table();
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Clicks a row's action cell as the user would and picks the menu item titled `title`.
    void choose(int row, const QString& title)
    {
        QTableView* table = controller->table();
        const QRect cell = table->visualRect(table->model()->index(row, CompareController::actionColumn));
        // Cell rectangles are in viewport coordinates, so the press goes to the viewport and not
        // to the table. The menu has to exist by the time the press returns.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
        QMenu* menu = controller->actionMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* item : menu->actions()) {
            if (item->text() == title) {
                item->trigger();
                // Triggering an item from code does not dismiss the menu, so it is closed here
                // before the next step.
                menu->close();
                return;
            }
        }
        FAIL() << "no menu item " << title.toStdString();
    }
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const QModelIndex& index : controller->table()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        // The selection model promises no row order, so the rows are sorted before they are
        // compared with a list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(CompareControllerTest, TheSheetIsLaidOutAsAColumnOfFiveColumnsAndStartsComparing)
{
    make();
    QTableView* table = controller->table();
    const QStringList titles {"", "Item", "Left: L", "Sync", "Right: R"};
    for (int column = 0; column < titles.size(); ++column)
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
    const int widths[] = {26, 280, 150, 140, 150};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(table->columnWidth(column), widths[column]);
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 26);
    EXPECT_GE(controller->view()->minimumWidth(), 800);
    EXPECT_GE(table->minimumHeight(), 320);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(controller->sidesLabel()->text(), "“L” (left)   ⇄   “R” (right)");
    EXPECT_EQ(controller->filterMenu()->count(), 5);
    EXPECT_EQ(controller->directionMenu()->itemText(2), "Right to Left");
    // The direction starts as both ways, where mirroring has no meaning.
    EXPECT_FALSE(controller->mirrorBox()->isEnabled());

    // Comparing: spinner, status, Sync off; the progress count arrives through the hand-off.
    ASSERT_EQ(fake.runs->size(), 1u);
    EXPECT_FALSE(controller->spinner()->isHidden());
    EXPECT_EQ(controller->summary()->text(), "Comparing…");
    EXPECT_FALSE(controller->syncButton()->isEnabled());
    // Two counts arrive before the delivery runs. They share one hand-off, and it shows the later
    // count, 4000.
    fake.runs->back().progress(2000);
    fake.runs->back().progress(4000);
    ASSERT_EQ(deliveries.size(), 1u) << "one delivery a scheduling period";
    deliveries.front()();
    EXPECT_EQ(controller->summary()->text(), "Comparing… 4000 items");
    for (const auto& [count, text] : {std::pair {1, "Comparing… 1 item"}, std::pair {2, "Comparing… 2 items"}}) {
        fake.runs->back().progress(count);
        // The first delivery was run but is still in the list, so a new count brings the size to
        // two. Removing it again prepares the next round, and the new entry shows that a finished
        // delivery lets the next count schedule another.
        ASSERT_EQ(deliveries.size(), 2u) << count;
        deliveries.back()();
        deliveries.pop_back();
        EXPECT_EQ(controller->summary()->text(), text);
    }
}

TEST_F(CompareControllerTest, IdenticalFoldersMatchWithAnEmptyListAndNoSync)
{
    make();
    Result result;
    // Three identical items and no differences give the matching text with its count. There is
    // nothing to copy, so Sync stays off.
    result.identical = 3;
    finish({}, result);
    EXPECT_EQ(controller->summary()->text(), "The folders match (3 items compared)");
    EXPECT_EQ(controller->table()->model()->rowCount(), 0);
    EXPECT_FALSE(controller->syncButton()->isEnabled());
    EXPECT_TRUE(controller->spinner()->isHidden());
}

TEST_F(CompareControllerTest, AFailedComparisonShowsItsTextUnchanged)
{
    make();
    Result result;
    result.failure = QStringLiteral("A folder can’t be copied into itself");
    finish({}, result);
    EXPECT_EQ(controller->summary()->text(), "A folder can’t be copied into itself");
    EXPECT_FALSE(controller->syncButton()->isEnabled());
}

TEST_F(CompareControllerTest, DefaultsFollowTheDirectionAndTheMirrorOnlyOneWay)
{
    // Row 0 exists only on the left and row 1 only on the right, so each case shows what happens
    // to an item that can be copied and to one that is extra.
    make();
    finish({difference("a.txt", Kind::onlyLeft), difference("b.txt", Kind::onlyRight)});
    struct Case {
        int direction;
        bool mirror;
        QString left, right;
        bool mirrorEnabled;
    };
    const Case cases[] = {
        {0, false, "Copy →", "← Copy", false},
        {0, true, "Copy →", "← Copy", false},   // a checked mirror does nothing both ways
        {1, false, "Copy →", "Skip", true},
        {1, true, "Copy →", "Trash on the right", true},
        {2, false, "Skip", "← Copy", true},
        {2, true, "Trash on the left", "← Copy", true},
    };
    for (const Case& c : cases) {
        // Equals the position of the case in the table: direction 2 with the mirror on gives 2 * 2
        // + 1 = 5, the last row.
        SCOPED_TRACE(c.direction * 2 + c.mirror);
        // The mirror is set first, so the direction change that follows computes the actions with
        // both settings in place. A disabled box can still be checked from code, which the second
        // case needs.
        controller->mirrorBox()->setChecked(c.mirror);
        chooseDirection(c.direction);
        EXPECT_EQ(controller->mirrorBox()->isEnabled(), c.mirrorEnabled);
        EXPECT_EQ(actionOf(0), c.left);
        EXPECT_EQ(actionOf(1), c.right);
    }
}

TEST_F(CompareControllerTest, APopUpChoiceAppliesToTheSelectionItBelongsToAndOnlyWhereOffered)
{
    make();
    // The kinds are chosen so that the rows offer different menus, with d offering none and e left
    // outside the selection.
    finish({difference("a", Kind::onlyLeft), difference("b", Kind::leftNewer), difference("c", Kind::onlyRight),
            difference("d", Kind::unknown), difference("e", Kind::onlyLeft)});
    ASSERT_EQ(actionOf(0), "Copy →");
    selectRows({0, 1, 2});
    // "Skip" is offered by every kind: all three change, and the click keeps the selection.
    choose(1, "Skip");
    EXPECT_EQ(selectedRows(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(actionOf(0), "Skip");
    EXPECT_EQ(actionOf(1), "Skip");
    EXPECT_EQ(actionOf(2), "Skip");
    EXPECT_EQ(actionOf(4), "Copy →") << "outside the selection";
    // "Copy →" is not offered by an "only on the right" row, which keeps its action.
    choose(0, "Copy →");
    EXPECT_EQ(actionOf(0), "Copy →");
    EXPECT_EQ(actionOf(1), "Copy →");
    EXPECT_EQ(actionOf(2), "Skip");
    // An unselected row changes alone.
    choose(4, "Trash on the left");
    EXPECT_EQ(actionOf(4), "Trash on the left");
    EXPECT_EQ(actionOf(0), "Copy →");
    EXPECT_EQ(selectedRows(), (std::vector<int> {0, 1, 2}));
    // Rows a and b are copied to the right, e goes to the Trash and d cannot be compared; c is
    // skipped and appears only in the total of 5. The button counts the rows that will change: 2 +
    // 1 = 3.
    EXPECT_EQ(controller->summary()->text(), "5 differences · 2 to copy → · 1 to the Trash · 1 can’t be compared");
    EXPECT_EQ(controller->syncButton()->text(), "Sync 3 Items");
    EXPECT_TRUE(controller->syncButton()->isEnabled());
    // A row that cannot be compared has no pop-up.
    EXPECT_EQ(controller->openActionMenu(3, QRect()), nullptr);
}

TEST_F(CompareControllerTest, TheContextMenuOffersWhatTheTargetRowsKindsOffer)
{
    make();
    finish({difference("a", Kind::onlyLeft), difference("b", Kind::onlyRight), difference("c", Kind::unknown)});
    // Reads the menu anew on each call, because the update replaces what it offers.
    const auto titles = [&] {
        QStringList list;
        for (QAction* item : controller->contextMenu()->actions())
            list << item->text();
        return list;
    };
    selectRows({0, 1});
    // The argument is the clicked row. It belongs to the selection, so the menu gathers what both
    // selected rows offer, in one fixed order and without repeating Skip.
    controller->menuNeedsUpdate(0);
    EXPECT_EQ(titles(), (QStringList {"Copy →", "← Copy", "Trash on the left", "Trash on the right", "Skip"}));
    controller->menuNeedsUpdate(2);
    EXPECT_EQ(titles(), QStringList {"Skip"}) << "a row outside the selection alone";
    controller->table()->clearSelection();
    // A click below the rows passes -1 and falls back on the selection. With nothing selected the
    // menu stays empty.
    controller->menuNeedsUpdate(-1);
    EXPECT_TRUE(titles().isEmpty());
    selectRows({0, 1});
    controller->menuNeedsUpdate(-1);
    // Only the number of the action is passed, no row, so the target rows must be settled
    // beforehand by the selection and the menu update.
    controller->menuAction(int(Action::skip));
    EXPECT_EQ(actionOf(0), "Skip");
    EXPECT_EQ(actionOf(1), "Skip");
    // Skipped rows count as differences but have no entry of their own, and with nothing left to
    // do the button loses its number.
    EXPECT_EQ(controller->summary()->text(), "3 differences · 1 can’t be compared");
    EXPECT_FALSE(controller->syncButton()->isEnabled());
    EXPECT_EQ(controller->syncButton()->text(), "Sync");
}

TEST_F(CompareControllerTest, TheShowMenuHidesRowsButDirectionResetsAndCountsCoverThemAll)
{
    make();
    finish({difference("a", Kind::onlyLeft), difference("b", Kind::rightNewer), difference("c", Kind::changed),
            difference("d", Kind::unknown)});
    // Expected row counts by position in the Show menu: the first entry shows all four rows, and
    // the third matches none of them.
    const int expected[] = {4, 1, 0, 1, 1};
    for (int filter = 0; filter < 5; ++filter) {
        controller->filterMenu()->setCurrentIndex(filter);
        controller->filterChanged();
        EXPECT_EQ(controller->table()->model()->rowCount(), expected[filter]) << filter;
    }
    controller->filterMenu()->setCurrentIndex(1);
    controller->filterChanged();
    chooseDirection(1);
    // differences() is the full list and not what the table shows, so index 1 reaches a row that
    // the filter may be hiding.
    EXPECT_EQ(controller->action(controller->differences()[1]), Action::copyRight) << "hidden rows reset too";
    EXPECT_EQ(controller->action(controller->differences()[2]), Action::copyRight);
    // In the left-to-right direction a, b and c are all copied, even b, whose right side is newer.
    // That gives 3, and d is the one that cannot be compared.
    EXPECT_EQ(controller->summary()->text(), "4 differences · 3 to copy → · 1 can’t be compared");
}

TEST_F(CompareControllerTest, ATruncatedResultNamesTheLimitAndNeverSyncs)
{
    make();
    Result result;
    result.truncated = true;
    finish({difference("a", Kind::onlyLeft)}, result);
    EXPECT_EQ(controller->summary()->text(),
              "1 difference · 1 to copy → · too many items to sync: only the first 300,000 of each side were compared");
    EXPECT_FALSE(controller->syncButton()->isEnabled());
    // The button still states how many items have an action, though it is disabled.
    EXPECT_EQ(controller->syncButton()->text(), "Sync 1 Item");
    int asked = 0;
    // Counts any alert and would confirm it, since 0 is the Sync button. A question that should
    // not appear is thus noticed and does not block the test.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert&, SheetPresenter::Presentation) {
        ++asked;
        return 0;
    });
    // Called directly, because a disabled button would swallow a click. The controller itself has
    // to refuse.
    controller->sync();
    EXPECT_EQ(asked, 0) << "Sync does nothing for an incomplete result";
}

TEST_F(CompareControllerTest, TogglingContentsDropsTheRunningComparisonsResult)
{
    make();
    ASSERT_EQ(fake.runs->size(), 1u);
    // The new setting starts a second comparison at once and cancels the first, whose task is
    // still waiting for its answer.
    controller->contentsBox()->setChecked(true);
    ASSERT_EQ(fake.runs->size(), 2u);
    EXPECT_TRUE((*fake.runs)[0].control->isCancelled());
    EXPECT_TRUE((*fake.runs)[1].contents);
    // The first run answers late, with a result that does not show.
    Result stale;
    stale.differences = {difference("old", Kind::onlyLeft)};
    (*fake.runs)[0].answer->answer(stale);
    // Turning the queue gives the late answer the chance to arrive. Without this the checks below
    // would pass simply because nothing had been delivered yet.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(controller->lastResult().has_value());
    EXPECT_EQ(controller->summary()->text(), "Comparing…");
    // Answers the newest run, the second one, whose result is the one that counts.
    finish({difference("new", Kind::onlyRight)});
    ASSERT_EQ(controller->differences().size(), 1u);
    EXPECT_EQ(controller->differences()[0].id, "new");
}

TEST_F(CompareControllerTest, AComparisonEndingAfterTheSheetClosedChangesNothing)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No delivery function is passed, so the controller uses its default. The comparison starts
    // when the sheet is presented.
    controller = new CompareController(left, right, &undo, queue, prefs, fake.read());
    QPointer<QDialog> sheet = controller->present(&window);
    ASSERT_TRUE(SheetPresenter::hasAttachedSheet(&window));
    ASSERT_EQ(fake.runs->size(), 1u);
    // This owner keeps the control readable after the sheet and the controller are gone.
    std::shared_ptr<FolderCompare::Control> control = (*fake.runs)[0].control;
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Checked before the event loop turns again: closing cancels the comparison right away, not
    // only once the controller is deleted.
    EXPECT_TRUE(control->isCancelled());
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull() && controller.isNull(); })) << "the sheet takes the controller";
    (*fake.runs)[0].answer->answer(Result {});
    // Not a condition: the late answer must reach nothing, so there is nothing to watch; a few
    // turns let it arrive, where a dangling controller would fail under the sanitizers.
    test::spin(std::chrono::milliseconds(50));
}

TEST_F(CompareControllerTest, RowsDescribeEachSideAndMarkConflicts)
{
    make();
    // A folder on the left faces a file on the right, so each side has to be described by its own
    // type. The file's 15000 bytes show as 15 KB, in units of 1000.
    Difference mixed;
    mixed.id = "photos";
    mixed.kind = Kind::kindsDiffer;
    mixed.left = folderItem("photos");
    mixed.right = file("photos", 15000);
    // The byte E9 followed by a dot is not valid UTF-8. Such a name must be shown escaped in the
    // cells and in the accessible text, and must still get its normal action.
    Difference invalid = difference(std::string("caf\xe9.txt"), Kind::leftNewer);
    // Attached while the table is still empty, so it also watches the rows being filled in. A
    // broken model rule ends the test run at once.
    QAbstractItemModelTester tester(controller->table()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    finish({mixed, invalid});
    EXPECT_TRUE(cell(0, CompareController::leftColumn).startsWith("Folder · "));
    EXPECT_TRUE(cell(0, CompareController::rightColumn).startsWith("15 KB · "));
    EXPECT_EQ(cell(1, CompareController::pathColumn), "caf\\xE9.txt") << "a name that is not UTF-8 shows escaped";
    QAbstractItemModel* model = controller->table()->model();
    EXPECT_EQ(model->data(model->index(0, CompareController::statusColumn), Qt::ToolTipRole).toString(),
              "File vs. folder");
    EXPECT_EQ(model->data(model->index(1, CompareController::actionColumn), Qt::AccessibleTextRole).toString(),
              "Sync caf\\xE9.txt");
    EXPECT_EQ(controller->action(controller->differences()[1]), Action::copyRight);
}

// The sync: its question, and what it hands to the Trash and the transfer queue.
class CompareSyncTest : public CompareControllerTest {
protected:
    void SetUp() override
    {
        // The base version fixes the locale that the expected texts rely on.
        CompareControllerTest::SetUp();
        queue.setJobFactory([this](TransferQueue::TransferRequest request, TransferQueue& on) {
            // A copy is recorded first, because the next line moves the request into the real job.
            // The transfers therefore do take place.
            requests.push_back(request);
            return TransferQueue::makeTransferJob(std::move(request), on);
        });
    }
    std::vector<TransferQueue::TransferRequest> requests;
    std::vector<Alert> asked;
    // Answers every alert with `button`, recording it.
    SheetPresenter::Answerer answering(int button)
    {
        // The button is captured by value, since the closure outlives this call. 0 stands for Sync
        // and 1 for Cancel in the question, in the order of its buttons.
        return [this, button](const Alert& alert, SheetPresenter::Presentation) {
            asked.push_back(alert);
            return button;
        };
    }
};

TEST_F(CompareSyncTest, TheQuestionListsEachDirectionTrashRightBeforeLeftAndHiddenRows)
{
    make();
    // Gives the Show menu rows to hide. The counts in the texts below come from the plans, not
    // from these rows.
    finish({difference("a", Kind::onlyLeft), difference("b", Kind::leftNewer), difference("c", Kind::onlyLeft),
            difference("d", Kind::onlyRight), difference("e", Kind::onlyRight)});
    const QString closing = "Whatever a copy replaces goes to the Trash first. Copies are checked after they’re "
                            "written. Edit ▸ Undo undoes the copies and the Trash step separately.";
    // The plan is put together by hand and only worded here, so its paths need not exist.
    FolderCompare::SyncPlan twoRight;
    twoRight.toRight = {{URL::fileURL("/L/a"), URL::fileURL("/R/a")}, {URL::fileURL("/L/b"), URL::fileURL("/R/b")}};
    Alert alert = controller->confirmation(twoRight);
    EXPECT_EQ(alert.message, "Sync 2 items?");
    EXPECT_EQ(alert.informativeText, "2 items copied to “R” on the right\n\n" + closing);
    EXPECT_EQ(alert.buttons, (QStringList {"Sync", "Cancel"}));

    FolderCompare::SyncPlan trash;
    trash.toLeft = {{URL::fileURL("/R/d"), URL::fileURL("/L/d")}};
    trash.trashLeft = {URL::fileURL("/L/c")};
    trash.trashRight = {URL::fileURL("/R/e")};
    trash.replacesOtherKind = 1;
    // Hiding rows adds the sentence about the Show menu, which the first question, asked with all
    // rows shown, does not have.
    controller->filterMenu()->setCurrentIndex(1);
    controller->filterChanged();
    alert = controller->confirmation(trash);
    // One copy and two items for the Trash make 3. The item that replaces another kind is one of
    // these already and is not counted again.
    EXPECT_EQ(alert.message, "Sync 3 items?");
    EXPECT_EQ(alert.informativeText, "1 item copied to “L” on the left\n"
                                     "1 item in “R” on the right moved to the Trash\n"
                                     "1 item in “L” on the left moved to the Trash\n"
                                     "1 item replaces a file with a folder or a folder with a file\n"
                                     "(This includes rows the Show menu hides.)\n\n" +
                                         closing);
}

TEST_F(CompareSyncTest, CancelKeepsTheSheetAndItsChoices)
{
    make();
    finish({difference("a", Kind::onlyLeft)});
    // Answers with the second button, Cancel.
    SheetPresenter::ScopedAnswerer answerer(answering(1));
    controller->sync();
    ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
    // The answer reaches the controller through this thread's queue.
    ASSERT_TRUE(test::drainQueued(3));
    ASSERT_FALSE(controller.isNull());
    EXPECT_EQ(actionOf(0), "Copy →");
    // The queue was drained first, so a transfer started in spite of Cancel would have been
    // recorded by now.
    EXPECT_TRUE(requests.empty());
}

TEST_F(CompareSyncTest, ConfirmingQueuesOneVerifiedReplacingJobPerDirectionIncludingHiddenRows)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Real files are needed because the recorded requests go on to real jobs: a is copied to the
    // right, and the b on the right replaces the one on the left.
    tree.file("L/a", "a");
    tree.file("L/b", "old b");
    tree.file("R/b", "new b");
    controller = new CompareController(left, right, &undo, queue, prefs, fake.read());
    QPointer<QDialog> sheet = controller->present(&window);
    // Both ways, a goes right and b goes left. Row c has changed with no newer side and gets no
    // action, which is why each request below holds a single move.
    finish({difference("a", Kind::onlyLeft), difference("b", Kind::rightNewer), difference("c", Kind::changed)});
    // Only one kind is shown; the sync still covers every row with an action.
    controller->filterMenu()->setCurrentIndex(1);
    controller->filterChanged();
    SheetPresenter::ScopedAnswerer answerer(answering(0));
    controller->syncButton()->click();
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible()) << "the sheet goes before anything changes";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].informativeText.contains("(This includes rows the Show menu hides.)"));
    // The job toward the right is queued before the one toward the left.
    const URL expectedDestinations[] = {right, left};
    for (std::size_t i = 0; i < 2; ++i) {
        const TransferQueue::TransferRequest& request = requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(request.mode, TransferMode::copy);
        EXPECT_TRUE(request.options.verify);
        EXPECT_EQ(request.actionName, std::optional<QString>("Sync"));
        EXPECT_TRUE(request.logHistory);
        EXPECT_EQ(request.undo, &undo);
        EXPECT_EQ(request.destination, expectedDestinations[i]);
        ASSERT_EQ(request.moves.size(), 1u);
        // The resolver is asked with an empty conflict, which shows that its answer does not
        // depend on the details of the conflict.
        const ConflictResolution answer = test::runTask(request.conflicts.resolve(TransferConflict {}));
        EXPECT_EQ(answer.decision, ConflictDecision::replace) << "every conflict is answered Replace";
    }
    EXPECT_EQ(requests[0].moves[0].from, left.appendingPathComponent("a"));
    EXPECT_EQ(requests[1].moves[0].from, right.appendingPathComponent("b"));
    // The copies must finish before the fixture takes down the queue and the folders they work in.
    ASSERT_TRUE(waitUntil([&] { return !queue.hasActiveJobs(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(queue.hasFailures());
}

TEST_F(CompareSyncTest, ATrashStepThatFailsStopsTheSyncBeforeAnyCopy)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller = new CompareController(left, right, &undo, queue, prefs, fake.read());
    controller->present(&window);
    // The extra on the right went away after the comparison: it cannot be trashed.
    finish({difference("gone.txt", Kind::onlyRight), difference("a", Kind::onlyLeft)});
    // With the mirror on and the direction left to right, the extra item on the right is marked
    // for the Trash, while a would be copied.
    controller->mirrorBox()->setChecked(true);
    chooseDirection(1);
    ASSERT_EQ(actionOf(0), "Trash on the right");
    SheetPresenter::ScopedAnswerer answerer(answering(0));
    controller->sync();
    // The first alert is the question, answered with Sync; the second reports the item that could
    // not be moved.
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1].message, "Some items couldn’t be moved to the Trash, so the sync stopped there.");
    EXPECT_FALSE(asked[1].informativeText.isEmpty());
    // Lets pending work run, so that a copy queued after the failure would show up in the list
    // checked next.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_TRUE(requests.empty()) << "no copy is queued";
}

} // namespace
} // namespace vf
