/*
 * Drives the conflict sheet through a real, exposed window and checks its wording, its keys and
 * buttons, its cancellation, its background loads and where it appears. Most tests build a
 * controller from a TransferConflict and ready-made facts, start its coroutine, act on the panel,
 * and poll the event loop until an answer lands in a shared slot. The files behind each conflict
 * are real ones in a temporary tree, since the sheet reads them on background threads. Those
 * threads must have ended before the tree goes, which the teardown waits for. The last test covers
 * the step before the panel: reading the facts from disk and resolving a conflict whose job is
 * already cancelled.
 */
#include "WindowSheets/ConflictSheetController.h"

#include "Icons/IconCache.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/DiffView.h"
#include "WindowSheets/ItemCard.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

// Bridges the awaited answer to code that polls. The slot is held by value in the coroutine, so
// the write has valid memory even if the test has dropped its own pointer; the controller is a raw
// pointer, which this task does not keep alive.
QCoro::Task<void> runInto(ConflictSheetController* controller, QPointer<QWidget> window,
                          std::shared_ptr<std::optional<ConflictResolution>> out)
{
    // Suspends until the sheet is answered, so the slot stays empty for exactly as long as no
    // answer exists. Tests use has_value() as their signal for that reason.
    const ConflictResolution answer = co_await controller->run(window);
    *out = answer;
}

// Labels of the visible buttons, left to right.
QStringList visibleButtons(const ConflictSheetController& sheet)
{
    // isVisibleTo() asks whether a button would show if the panel did, so the list is right even
    // before the panel is on screen, and a button hidden on purpose is left out.
    std::vector<QPushButton*> shown;
    for (QPushButton* button : sheet.panel()->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(sheet.panel()))
            shown.push_back(button);
    }
    // findChildren() follows the object tree, not the layout. Positions are mapped to the panel
    // because buttons may sit in different containers, where their own x() values could not be
    // compared.
    std::sort(shown.begin(), shown.end(), [&](QPushButton* a, QPushButton* b) {
        return a->mapTo(sheet.panel(), QPoint()).x() < b->mapTo(sheet.panel(), QPoint()).x();
    });
    QStringList titles;
    for (QPushButton* button : shown)
        titles << button->text();
    return titles;
}

// Texts come in object-tree order, which need not be the order on screen, so callers test with
// contains() and not by position.
QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root))
            texts << label->text();
    }
    return texts;
}

// Holds what the tests share: a file tree, a shown window, one cancel source and a count of
// computed differences. The differ and the default locale are process-wide settings, so SetUp()
// installs them and TearDown() puts neutral ones back for the next test.
class ConflictSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected strings are English, and text formatted through the default locale would
        // otherwise vary with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Wraps the real comparison and counts its calls, so a test can prove that a difference
        // was not computed as well as that it was.
        ConflictSheetController::setDiffer([this](const ItemFacts& a, const ItemFacts& b) {
            ++diffs;
            return ItemFacts::diff(a, b);
        });
    }
    void TearDown() override
    {
        // The counting function captures this fixture, so it has to be taken out before the
        // fixture is destroyed.
        ConflictSheetController::setDiffer(nullptr);
        QLocale::setDefault(QLocale::c());
        // A thumbnail read still on its thread holds a descriptor in the tree removed next.
        EXPECT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    }

    // Takes the existing path first, while TransferConflict is filled with the incoming one first.
    // Each conflict carries a token of the fixture's single source, so one cancel() reaches every
    // conflict made in that test.
    TransferConflict conflict(const std::string& existing, const std::string& incoming, int remaining = 1,
                              TransferMode mode = TransferMode::copy)
    {
        return TransferConflict{mode, URL::fileURL(tree.path(incoming)), URL::fileURL(tree.path(existing)), remaining,
                                cancel.token()};
    }
    // Supplies facts by hand, so the folder and merge flags can differ from what is on disk. The
    // icons are left null.
    ConflictSheetController::Facts facts(bool folder = false, bool merge = false)
    {
        return ConflictSheetController::Facts{QStringLiteral("Docs"), folder, merge, QIcon(), QIcon()};
    }
    // Shows the sheet; the answer lands in the returned slot.
    std::shared_ptr<std::optional<ConflictResolution>> start(ConflictSheetController& sheet, QWidget* on)
    {
        auto out = std::make_shared<std::optional<ConflictResolution>>();
        // The task gets a pointer to the caller's sheet, while the slot is shared between the task
        // and the test.
        spawn(runInto(&sheet, on, out), "test");
        return out;
    }

    TempTree tree;
    QWidget window;
    CancelSource cancel;
    // Atomic because the comparison runs away from the test's thread, while the tests read the
    // count here.
    std::atomic<int> diffs = 0;
};

// Shows the panel directly without running the coroutine, as only its appearance matters. Both
// items are plain files in every case, so the folder wording and the Merge button must follow from
// the facts passed in.
TEST_F(ConflictSheetTest, TheSheetNamesTheItemAndOffersTheAnswersInOrder)
{
    tree.file("Docs/notes.txt", "old\n");
    tree.file("src/notes.txt", "new\n");
    struct Case {
        TransferMode mode;
        bool folder;
        bool merge;
        int remaining;
        QString message;
        QStringList buttons;
    };
    // The set without Merge. It is expected for a folder too when merging is not possible, as in
    // the last case; with merging allowed, Merge stands between Keep Both and Replace.
    const QStringList plain{"Stop", "Skip", "Keep Both", "Replace"};
    const Case cases[] = {
        {TransferMode::copy, false, false, 5,
         "Replace it with the one you’re copying? The existing item will be moved to the Trash.", plain},
        {TransferMode::copy, true, true, 1,
         "Replace it with the one you’re copying? The existing folder will be moved to the Trash.",
         {"Stop", "Skip", "Keep Both", "Merge", "Replace"}},
        {TransferMode::move, false, false, 2,
         "Replace it with the one you’re moving? The existing item will be moved to the Trash.", plain},
        {TransferMode::move, true, false, 1,
         "Replace it with the one you’re moving? The existing folder will be moved to the Trash.", plain},
    };
    for (const Case& c : cases) {
        ConflictSheetController sheet(conflict("Docs/notes.txt", "src/notes.txt", c.remaining, c.mode),
                                      facts(c.folder, c.merge));
        sheet.panel()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.panel()));
        EXPECT_EQ(sheet.heading(), QStringLiteral("An item named “notes.txt” already exists in “Docs”."));
        EXPECT_EQ(sheet.message(), c.message);
        EXPECT_EQ(sheet.existingCard()->captionText(), QStringLiteral("EXISTING"));
        EXPECT_EQ(sheet.incomingCard()->captionText(), QStringLiteral("INCOMING"));
        EXPECT_EQ(visibleButtons(sheet), c.buttons);
        // Of the four cases, those with 5 and 2 left show the box and the two with 1 left hide it.
        EXPECT_EQ(sheet.applyToAllBox()->isVisibleTo(sheet.panel()), c.remaining > 1);
        // The text is set even while the box is hidden, so 1 left still gives "Apply to all 1
        // conflicts".
        EXPECT_EQ(sheet.applyToAllBox()->text(), QStringLiteral("Apply to all %1 conflicts").arg(c.remaining));
        EXPECT_EQ(sheet.button(ConflictDecision::stop)->toolTip(),
                  c.mode == TransferMode::copy ? QStringLiteral("Cancel the whole copy (Esc)")
                                               : QStringLiteral("Cancel the whole move (Esc)"));
        EXPECT_EQ(sheet.panel()->sizeHint().width(), 620);
        // Stop keeps to the left, the answers to the right, with room between.
        const QPushButton* stop = sheet.button(ConflictDecision::stop);
        const QPushButton* skip = sheet.button(ConflictDecision::skip);
        // Measures the free space between the right edge of Stop and the left edge of Skip. With
        // Stop at x 20 and 80 wide, and Skip at x 300, it would be 300 - 20 - 80 = 200.
        EXPECT_GT(skip->mapTo(sheet.panel(), QPoint()).x() - stop->mapTo(sheet.panel(), QPoint()).x() - stop->width(), 10);
    }
}

// Escape answers stop and Return replace, whatever has the focus; the checkbox counts only with
// more than one conflict left.
TEST_F(ConflictSheetTest, KeysAndTheCheckboxGiveTheAnswer)
{
    tree.file("Docs/a.txt", "1");
    tree.file("src/a.txt", "2");
    struct Case {
        const char* what;
        int remaining;
        bool tick;
        // Each case brings its own way of answering, by key or by click, so one loop can check
        // them all.
        std::function<void(ConflictSheetController&)> act;
        ConflictResolution answer;
    };
    const Case cases[] = {
        {"Escape", 1, false, [](auto& s) { QTest::keyClick(s.panel(), Qt::Key_Escape); }, {ConflictDecision::stop, false}},
        {"Return with Skip focused", 1, false,
         [](auto& s) {
             // Return goes to the focused Skip button itself. The expected answer is still
             // replace, so the key must not simply press whichever button has the focus.
             s.button(ConflictDecision::skip)->setFocus();
             QTest::keyClick(s.button(ConflictDecision::skip), Qt::Key_Return);
         },
         {ConflictDecision::replace, false}},
        {"ticked, 5 left, Skip", 5, true, [](auto& s) { s.button(ConflictDecision::skip)->click(); },
         {ConflictDecision::skip, true}},
        {"ticked, 5 left, Stop", 5, true, [](auto& s) { s.button(ConflictDecision::stop)->click(); },
         {ConflictDecision::stop, true}},
        {"ticked, 1 left, Keep Both", 1, true, [](auto& s) { s.button(ConflictDecision::keepBoth)->click(); },
         {ConflictDecision::keepBoth, false}},
    };
    for (const Case& c : cases) {
        ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt", c.remaining), facts());
        const auto answer = start(sheet, &window);
        ASSERT_TRUE(waitUntil([&] { return sheet.panel()->isVisible(); })) << c.what;
        EXPECT_EQ(sheet.panel()->parentWidget(), &window) << c.what;
        EXPECT_EQ(sheet.panel()->windowModality(), Qt::WindowModal) << c.what;
        // Ticking from code works on a hidden box as well. That is how the case with 1 left gets a
        // ticked box and yet must answer with applyToAll false.
        sheet.applyToAllBox()->setChecked(c.tick);
        c.act(sheet);
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); })) << c.what;
        EXPECT_EQ((*answer)->decision, c.answer.decision) << c.what;
        EXPECT_EQ((*answer)->applyToAll, c.answer.applyToAll) << c.what;
        EXPECT_FALSE(sheet.panel()->isVisible()) << c.what;
    }
}

// Cancelling the asking job closes the panel and answers stop; a later press changes nothing.
TEST_F(ConflictSheetTest, CancellingTheJobClosesTheSheet)
{
    tree.file("Docs/a.txt", "1");
    tree.file("src/a.txt", "2");
    ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt", 3), facts());
    const auto answer = start(sheet, &window);
    ASSERT_TRUE(waitUntil([&] { return sheet.panel()->isVisible(); }));
    // Reaches the sheet through the token that conflict() put into it; nothing on the panel is
    // pressed.
    cancel.cancel();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ((*answer)->decision, ConflictDecision::stop);
    EXPECT_FALSE((*answer)->applyToAll);
    EXPECT_FALSE(sheet.panel()->isVisible());
    // Arrives after the answer was given. Queued events are then run, so that a late effect would
    // have its chance to show before the slot is read again.
    sheet.replace();
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ((*answer)->decision, ConflictDecision::stop);
}

// A press before the facts arrive answers at once; the difference is never computed.
TEST_F(ConflictSheetTest, AnAnswerBeforeTheFactsStopsTheLoads)
{
    tree.file("Docs/a.txt", "one\ntwo\n");
    tree.file("src/a.txt", "one\nthree\n");
    {
        // The inner scope destroys this sheet before the count is checked and the second sheet
        // starts.
        ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt"), facts());
        const auto answer = start(sheet, &window);
        ASSERT_TRUE(sheet.panel()->isVisible()) << "shown in the call when the window is free";
        // Clicked straight after the start, with no wait in between, so that the answer comes
        // ahead of the loaded facts.
        sheet.button(ConflictDecision::skip)->click();
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
        EXPECT_EQ((*answer)->decision, ConflictDecision::skip);
        // The loads end on their threads; what they found would be shown from this thread's queue.
        ASSERT_TRUE(test::backgroundSettled());
        // A single space is what the size label holds until the facts are shown, so it proves that
        // the finished loads did not reach the card.
        EXPECT_EQ(sheet.existingCard()->sizeText(), QStringLiteral(" "));
    }
    EXPECT_EQ(diffs, 0);
    // Left alone, the facts and then the difference arrive.
    ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt"), facts());
    const auto answer = start(sheet, &window);
    ASSERT_TRUE(waitUntil([&] { return sheet.diffSection()->isVisibleTo(sheet.panel()); }));
    // The count was 0 after the first sheet, so this one compared the files exactly once.
    EXPECT_EQ(diffs, 1);
    EXPECT_NE(sheet.existingCard()->sizeText(), QStringLiteral(" "));
    EXPECT_TRUE(labelTexts(sheet.diffSection()).contains(QStringLiteral("Changes")));
    // The files share "one" and differ in their second line, "two" against "three": one line
    // removed and one added.
    EXPECT_TRUE(labelTexts(sheet.diffSection()).contains(DiffView::summary(1, 1)));
    const DiffBox* box = sheet.diffSection()->findChild<DiffBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->width(), ConflictSheetController::width - 48);
    // The height depends on the number of rows, so it is computed from the rows actually shown.
    EXPECT_EQ(box->height(), DiffBox::boxHeight(box->diffView()->rows().size()));
    sheet.stop();
}

// Equal texts, also when they differ only in Unicode normalisation, show the identical view;
// a binary item leaves the section hidden.
TEST_F(ConflictSheetTest, TheDifferenceSectionTellsIdenticalTexts)
{
    // The same word in two encodings: 6 bytes here and 7 in the other file, newline included. Byte
    // for byte they differ, yet as text they must count as equal.
    tree.file("Docs/same.txt", "caf\xC3\xA9\n");          // é composed
    tree.file("src/same.txt", "cafe\xCC\x81\n");          // e + combining acute
    // The explicit length of 3 keeps the zero byte and what follows. Built from the bare literal,
    // both strings would end at the zero and hold just "a".
    tree.file("Docs/bin", std::string("a\0b", 3));
    tree.file("src/bin", std::string("a\0c", 3));
    {
        ConflictSheetController sheet(conflict("Docs/same.txt", "src/same.txt"), facts());
        const auto answer = start(sheet, &window);
        ASSERT_TRUE(waitUntil([&] { return sheet.diffSection()->isVisibleTo(sheet.panel()); }));
        const QStringList texts = labelTexts(sheet.diffSection());
        EXPECT_TRUE(texts.contains(QStringLiteral("Contents"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Both files have identical contents.")));
        // The digests differ: no "Identical" pill.
        EXPECT_TRUE(sheet.existingCard()->shownPills().empty() || sheet.existingCard()->shownPills()[0].text != "Identical");
        sheet.stop();
    }
    ConflictSheetController sheet(conflict("Docs/bin", "src/bin"), facts());
    const auto answer = start(sheet, &window);
    // The section starts hidden, so checking it right away would pass without proving anything.
    // Waiting for the size text, and then for the background work, gives a difference the time to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return sheet.existingCard()->sizeText() != QStringLiteral(" "); }));
    // The comparison ends on its thread; its result is shown from this thread's queue.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_FALSE(sheet.diffSection()->isVisibleTo(sheet.panel()));
    sheet.stop();
}

// With another sheet on the window the panel waits for it; without a usable window it stands alone.
TEST_F(ConflictSheetTest, ThePanelWaitsForAnotherSheetAndStandsAloneWithoutAWindow)
{
    tree.file("Docs/a.txt", "1");
    tree.file("src/a.txt", "2");
    std::optional<int> other;
    // Puts a different sheet on the window first, so the panel finds the place taken when it
    // starts.
    SheetPresenter::showSheet(Alert{"Other", {}, {}}, &window, [&](int b) { other = b; });
    ASSERT_TRUE(SheetPresenter::hasAttachedSheet(&window));
    {
        ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt"), facts());
        const auto answer = start(sheet, &window);
        // The panel has looked for the other sheet again at least once.
        ASSERT_TRUE(test::waitPastTimers(ConflictSheetController::sheetPoll));
        EXPECT_FALSE(sheet.panel()->isVisible());
        // The sheet in front is a message box. Return dismisses it, and the panel is then expected
        // to appear by itself, attached to the same window.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return sheet.panel()->isVisible(); }));
        EXPECT_EQ(sheet.panel()->parentWidget(), &window);
        sheet.skip();
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    }
    // A hidden window cannot carry a sheet, so the next panel has to come up at once and without a
    // parent.
    window.hide();
    ConflictSheetController sheet(conflict("Docs/a.txt", "src/a.txt"), facts());
    const auto answer = start(sheet, &window);
    ASSERT_TRUE(sheet.panel()->isVisible()) << SheetPresenter::hasAttachedSheet(&window) << answer->has_value();
    EXPECT_EQ(sheet.panel()->parentWidget(), nullptr);
    // Some platforms report no active window at all during a test run, so a null active window is
    // accepted too.
    EXPECT_TRUE(sheet.panel()->isActiveWindow() || QApplication::activeWindow() == nullptr
                || QApplication::activeWindow() == sheet.panel());
    sheet.stop();
}

// The facts read before the panel: the folder's name, whether the existing item is a folder,
// whether the two can merge; none once the job was cancelled.
TEST_F(ConflictSheetTest, FactsAreReadFromTheDisk)
{
    tree.folder("Docs/Sub/x");
    tree.folder("src/Sub/y");
    tree.file("Docs/f.txt", "1");
    tree.file("src/f.txt", "2");
    IconCache icons {NotificationCenter::shared()};
    // An empty token is passed here, so this read is not tied to the fixture's cancel source
    // through that argument.
    const auto folders = test::runTask(ConflictSheetController::read(conflict("Docs/Sub", "src/Sub"), icons, {}));
    ASSERT_TRUE(folders);
    // The name is that of the folder holding the existing item, "Docs", not of the item "Sub"
    // itself.
    EXPECT_EQ(folders->folderName, QStringLiteral("Docs"));
    EXPECT_TRUE(folders->existingIsFolder);
    EXPECT_TRUE(folders->canMerge);
    const auto files = test::runTask(ConflictSheetController::read(conflict("Docs/f.txt", "src/f.txt"), icons, {}));
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->existingIsFolder);
    EXPECT_FALSE(files->canMerge);
    // Stays in force for the rest of the test: conflicts built from here on carry a token that is
    // already cancelled.
    cancel.cancel();
    EXPECT_FALSE(test::runTask(ConflictSheetController::read(conflict("Docs/f.txt", "src/f.txt"), icons,
                                                             cancel.token())));
    // The resolver answers stop without showing anything.
    const ConflictResolution answer =
        test::runTask(ConflictSheetController::sheet(&window, icons).resolve(conflict("Docs/f.txt", "src/f.txt", 3)));
    // resolve() is given no separate token, so the cancellation can reach it only inside the
    // conflict. With 3 conflicts left the answer is still a plain stop.
    EXPECT_EQ(answer.decision, ConflictDecision::stop);
    EXPECT_FALSE(SheetPresenter::hasAttachedSheet(&window));
}

} // namespace
} // namespace vf
