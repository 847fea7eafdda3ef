// The command palette of a real window, opened with Ctrl+K and driven by keys and clicks where a
// user's would land.
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "NativeParts.h"
#include "Palette/CommandPalette.h"
#include "Prefs/Frecency.h"
#include "TestSupport/Gate.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/Pane.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::isActive;
using test::waitUntil;
using Kind = PaletteItem::Kind;

// Late rows held back until the test lets them through.
QCoro::Task<std::vector<PaletteItem>> gatedRows(test::Gate* gate, std::vector<PaletteItem> rows)
{
    // The coroutine's frame keeps its own copy of `rows` through this suspension, while the gate
    // is held by pointer and must outlive a lookup that is still waiting on it.
    co_await test::Gate::passing(gate);
    co_return rows;
}

// Each test starts from an active window whose listing holds the three quokka folders, with the
// keyboard in the pane. The helpers then drive the palette as input events and read back its
// table, its ranker and the pane's location.
class CommandPaletteWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Run at both ends of a test: here it drops visits that were recorded earlier, in TearDown
        // the ones this test added. A remembered visit could change the order of the rows that the
        // tests compare exactly.
        forgetOwnVisits();
        for (const char* name : {"A/quokka1", "A/quokka2", "A/quokka3"})
            tree.folder(name);
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return isActive(controller->page().group()); }));
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && browser().model().rowCount() == 3; }));
        ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        // Taken before the palette grabs the keyboard, so that a test can check where the focus
        // returns. The QPointer turns null if the widget is destroyed meanwhile.
        paneFocus = QApplication::focusWidget();
    }

    void TearDown() override
    {
        forgetOwnVisits();
        ProgramFixture::TearDown();
    }
    // The folders these tests visit stay out of the next test's rows (the ranking is the process's).
    void forgetOwnVisits()
    {
        for (const URL& visited : services.visits().ranked()) {
            // The match is on a part of the path, so the one pattern covers quokka1, quokka2 and
            // quokka3 wherever the temporary tree lies.
            if (visited.path().find("/A/quokka") != std::string::npos)
                services.visits().forget(visited);
        }
    }

    BrowserViewController& browser() const { return controller->pane().browser(); }
    CommandPalette& palette() const { return controller->palette().commandPalette(); }
    // Sent to the native window, so that the keys take the route of a shortcut. key() and type()
    // send to the widget that has the focus at that moment, which is the palette's field once
    // open() has succeeded.
    void press(const QKeySequence& keys) const { QTest::keySequence(controller->page().group()->windowHandle(), keys); }
    void key(Qt::Key k) const { QTest::keyClick(QApplication::focusWidget(), k); }
    void type(const QString& text) const
    {
        // toLatin1() gives 0 for a character outside Latin-1, so texts passed here must stay
        // within it.
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    void open()
    {
        press(QKeySequence(Qt::CTRL | Qt::Key_K));
        // Visibility alone is not enough: keys typed before the field has the focus would land in
        // the pane.
        ASSERT_TRUE(waitUntil([&] { return palette().isVisible() && QApplication::focusWidget() == palette().field(); }));
    }
    // Types and waits for the rows of the whole text.
    void typeAndRank(const QString& text)
    {
        type(text);
        // Ranking lags behind typing, so the rows may still belong to a shorter text such as
        // "quok". They are current once the ranker's query equals the field's trimmed text.
        ASSERT_TRUE(waitUntil([&] { return palette().ranker().query == palette().field()->text().trimmed(); }));
    }
    // visualRect() answers in the viewport's coordinates, so mouse events at this point must be
    // sent to the table's viewport. The point belongs to the row's position, not to the item that
    // happens to be there.
    QPoint rowCentre(int row) const { return palette().table()->visualRect(palette().model()->index(row, 0)).center(); }
    std::vector<QString> shownTitles() const
    {
        std::vector<QString> titles;
        for (int row = 0; row < palette().model()->rowCount(); ++row)
            titles.push_back(palette().model()->index(row, 0).data().toString());
        return titles;
    }
    // Lets the late rows of the typed text wait on `gate`.
    void holdLateRows(test::Gate& gate, std::vector<PaletteItem> rows)
    {
        // The rows are copied into the callback, so that a repeated lookup gets the same list. The
        // count tells a test that the lookup has begun before it opens the gate.
        palette().ranker().lateItems = [this, &gate, rows](QString, CancelToken) {
            ++lateAsked;
            return gatedRows(&gate, rows);
        };
    }
    static PaletteItem lateRow(const QString& title, int score, std::vector<QString>* ran)
    {
        PaletteItem row;
        row.title = title;
        row.kind = Kind::match;
        // The score decides the place in the list: 900 puts a row ahead of the quokka folders.
        // Running the row records its title, so an empty `ran` proves that no late row was run.
        row.fixedScore = score;
        row.run = [ran, title] { ran->push_back(title); };
        return row;
    }
    std::string location() const { return controller->pane().location().path(); }

    BrowserWindowController* controller = nullptr;
    QPointer<QWidget> paneFocus;
    int lateAsked = 0;
};

TEST_F(CommandPaletteWindowTest, TheEmptyPaletteIsACardBelowTheWindowsTopWithFifteenRowsAtMost)
{
    open();
    QWidget* window = controller->page().group()->window();
    QFrame* card = palette().panel();
    EXPECT_EQ(card->parentWidget(), window);
    // In a window 1000 wide the card is 660 wide and starts at (1000 - 660) / 2 = 170; in one 600
    // wide it shrinks to 584.
    EXPECT_EQ(card->width(), std::min(660, window->width() - 16));
    EXPECT_EQ(card->geometry().top(), 110);
    EXPECT_EQ(card->x(), (window->width() - card->width()) / 2) << "centred";
    const auto& rows = palette().ranker().results;
    EXPECT_LE(rows.size(), 15u);
    ASSERT_FALSE(rows.empty());
    // Workspaces, then folders, then commands.
    int stage = 0;
    for (const auto& row : rows) {
        // Kinds other than workspace and folder are counted as stage 2, so the next check is what
        // rejects one that is not an action. Stages may repeat or rise: 0, 1, 1, 2 passes and 0,
        // 2, 1 does not.
        const int at = row.item.kind == Kind::workspace ? 0 : row.item.kind == Kind::folder ? 1 : 2;
        EXPECT_EQ(row.item.kind == Kind::action || at < 2, true) << row.item.title.toStdString();
        EXPECT_GE(at, stage);
        stage = at;
    }
    // The card grows with its rows up to eight; with fifteen results it keeps the height of eight,
    // 440, and the rest are scrolled to.
    const int visible = std::min<int>(int(rows.size()), 8);
    EXPECT_EQ(card->height(), CommandPalette::contentHeight(visible));
    EXPECT_EQ(CommandPalette::contentHeight(8), 440);
    EXPECT_EQ(CommandPalette::contentHeight(0), 58);
    // With nothing selected value(0) is an invalid index whose row is -1, so the comparison fails
    // cleanly.
    EXPECT_EQ(palette().table()->selectionModel()->selectedRows().value(0).row(), 0);
}

TEST_F(CommandPaletteWindowTest, APressedRowRunsAfterLateRowsReorderAndADragToAnotherRowRunsNothing)
{
    open();
    // Watches the model's signals while late rows are inserted and reordered, and aborts the run
    // if they contradict the model's contents.
    QAbstractItemModelTester tester(palette().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    test::Gate gate;
    std::vector<QString> ran;
    holdLateRows(gate, {lateRow("quokka late one", 900, &ran), lateRow("quokka late two", 800, &ran)});
    typeAndRank("quokka");
    ASSERT_EQ(shownTitles(), (std::vector<QString> {"quokka1", "quokka2", "quokka3"}));
    QWidget* viewport = palette().table()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(2));
    // The button is down on quokka3 before the late rows are let in; waiting for the lookup to
    // start makes sure they arrive between press and release.
    ASSERT_TRUE(waitUntil([&] { return lateAsked == 1; }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return palette().model()->rowCount() == 5; }));
    EXPECT_EQ(shownTitles().front(), "quokka late one") << "late rows reordered the list under the mouse";
    // The same point as the press. With the two late rows in front, row 2 is now quokka1, yet
    // quokka3 has to open.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(2));
    EXPECT_FALSE(palette().isVisible());
    EXPECT_TRUE(ran.empty()) << "not the row now under the mouse";
    EXPECT_TRUE(waitUntil([&] { return location() == tree.path("A/quokka3"); })) << location();

    // Pressed on one row, released over another: nothing.
    open();
    typeAndRank("quokka");
    QTest::mousePress(palette().table()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseRelease(palette().table()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_TRUE(palette().isVisible());
    // Queued work gets its turn first, so that a navigation wrongly started by the release would
    // show in the location.
    EXPECT_TRUE(test::drainQueued(2));
    EXPECT_EQ(location(), tree.path("A/quokka3"));
    // Pressed and released on one row: that row.
    QTest::mouseClick(palette().table()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_FALSE(palette().isVisible());
}

TEST_F(CommandPaletteWindowTest, ReturnRightAfterAKeystrokeRunsARowOfTheWholeText)
{
    open();
    typeAndRank("quokka");
    // The old front row is what Return would run if it used the rows on screen; after the "2" the
    // answer has to be quokka2.
    ASSERT_EQ(shownTitles().front(), "quokka1");
    // No pause: the debounced ranking has not run when Return comes.
    QTest::keyClick(QApplication::focusWidget(), '2');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(palette().isVisible());
    EXPECT_TRUE(waitUntil([&] { return location() == tree.path("A/quokka2"); })) << location();
}

TEST_F(CommandPaletteWindowTest, ReturnAfterATypedFolderPathWaitsForTheCheckAndASecondReturnAddsNothing)
{
    open();
    int went = 0;
    // The original function is copied before it is replaced, so the wrapper can count a trip and
    // still make it.
    const auto go = palette().ranker().goToPath;
    palette().ranker().goToPath = [&went, go](const URL& url) {
        ++went;
        go(url);
    };
    const QString path = QString::fromStdString(tree.path("A/quokka3"));
    QTest::keyClicks(QApplication::focusWidget(), path);
    key(Qt::Key_Return);
    // Sent without waiting, while the first Return may still be checking the path. One trip must
    // come of the two.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return location() == tree.path("A/quokka3"); })) << location();
    EXPECT_FALSE(palette().isVisible());
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(went, 1);
}

TEST_F(CommandPaletteWindowTest, DownAndUpStayInsideTheRowsAndEscapeLeavesNothingRunning)
{
    open();
    test::Gate gate;
    std::vector<QString> ran;
    holdLateRows(gate, {lateRow("late", 5, &ran)});
    typeAndRank("quokka");
    key(Qt::Key_Up);
    EXPECT_EQ(palette().table()->selectionModel()->selectedRows().value(0).row(), 0);
    // Five steps over three rows go 1, 2, 2, 2, 2: the selection stops at the last row and does
    // not wrap round.
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(palette().table()->selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_TRUE(palette().ranker().rowChosen);
    // The gate is still shut, so Escape is pressed with a lookup pending and the checks after it
    // show that the lookup was dropped.
    EXPECT_TRUE(palette().ranker().late());
    key(Qt::Key_Escape);
    EXPECT_FALSE(palette().isVisible());
    EXPECT_FALSE(palette().ranker().late());
    EXPECT_FALSE(palette().ranker().pathLookup());
    EXPECT_TRUE(palette().ranker().results.empty());
    EXPECT_EQ(QApplication::focusWidget(), paneFocus.data()) << "the keyboard is back in the pane";
    // The held rows are released only after the palette has closed; they must neither fill the
    // model nor run.
    gate.open();
    EXPECT_TRUE(test::waitPastTimers(10ms));
    EXPECT_TRUE(test::drainQueued(2));
    EXPECT_EQ(palette().model()->rowCount(), 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(CommandPaletteWindowTest, FocusLeavingThePaletteClosesIt)
{
    open();
    typeAndRank("quokka");
    // Focus moves with the reason a mouse click gives, and no key reaches the palette, so losing
    // the focus is the sole cause of its closing.
    paneFocus->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(waitUntil([&] { return !palette().isVisible(); }));
    EXPECT_FALSE(palette().ranker().late());
}

} // namespace
} // namespace vf
