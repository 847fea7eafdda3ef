// The batch rename sheet on its own, over real files in a temporary folder: the rule controls,
// the preview's summary, and what happens while and after the plan is applied.
#include "History/OperationLog.h"
#include "Platform/OneShot.h"
#include "Platform/UndoManager.h"
#include "PlansView/BatchRenameController.h"
#include "PlansView/RenameRuleControls.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

using Mode = RenameRules::Mode;
using Outcome = PlanExecutor::Outcome;

// Any lstat failure reads as absent, not only a missing entry.
bool exists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Waits for the apply it stands for until the test answers it.
QCoro::Task<Outcome> heldApply(std::shared_ptr<OneShot<Outcome>> gate)
{
    // The gate is a by-value parameter, so the coroutine frame shares ownership and keeps it alive
    // while suspended.
    co_return co_await OneShot<Outcome>::wait(gate);
}

// The executor's apply, its outcome kept for the test.
QCoro::Task<Outcome> recordedApply(QCoro::Task<Outcome> applying, std::shared_ptr<std::optional<Outcome>> kept)
{
    // The outcome is stored before co_return hands it to the awaiting sheet, so a test woken by
    // the sheet's alert already finds kept filled.
    Outcome outcome = co_await std::move(applying);
    *kept = outcome;
    co_return outcome;
}

// Opens sheets over files made in a temporary folder, drives them with key events and records what
// they report through onApplied. The sheets get raw pointers to undo and history, so TearDown
// deletes them while those members still exist.
class BatchRenameSheet : public ::testing::Test {
protected:
    // A sheet over the named files of the folder, shown on a window of the test's own.
    BatchRenameController* open(const std::vector<std::string>& names, BatchRenameController::Apply apply = {})
    {
        std::vector<URL> urls;
        for (const std::string& name : names)
            urls.push_back(URL::fileURL(tree.file(name, "x")));
        window.resize(800, 600);
        window.show();
        auto* sheet = new BatchRenameController(urls, base, &undo, CopyProviders(), history.get(), std::move(apply));
        sheet->onApplied = [this](std::vector<URL> renamed) { applied.push_back(std::move(renamed)); };
        sheet->present(&window);
        sheets.push_back(sheet);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function
        // and this one returns the sheet.
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == sheet; }));
        // Items and plan may come after the sheet is shown. Waiting for both lets a test read them
        // straight after open.
        EXPECT_TRUE(test::waitUntil([&] { return !sheet->items().empty() && sheet->plan(); }));
        return sheet;
    }

    // Keys as typed into the focused control of the sheet.
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus();
        // A failed ASSERT leaves only this helper. The test that called it runs on, with nothing
        // typed.
        ASSERT_EQ(QApplication::focusWidget(), field);
        // Each character as a keyboard with a layout for it sends it, other scripts' digits too.
        for (const QChar c : text) {
            // The focus is read again for each character, so if a key moves it, the rest goes
            // where real typing would go.
            QWidget* focus = QApplication::focusWidget();
            // Qt's key codes for ASCII letters and digits equal the upper-case character: 'a'
            // gives 0x41, Key_A. Other characters have only their text to go by, as '٣' does with
            // Key_unknown.
            const auto key = c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Press, focus, key, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, focus, key, QString(c), Qt::NoModifier);
        }
    }

    // A key to whatever has the focus in the sheet.
    static void press(BatchRenameController* sheet, Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        // Without a focused widget inside this sheet the key goes to the sheet itself, so it never
        // lands in another window.
        QTest::keyClick(focus && focus->window() == sheet ? focus : sheet, key);
    }

    // Types a find text and waits for its preview.
    static void find(BatchRenameController* sheet, const QString& text)
    {
        int shown = 0;
        // Connected before typing, so a preview that comes while the keys are being handled is
        // counted too.
        const auto connection = QObject::connect(sheet, &BatchRenameController::previewShown, [&shown] { ++shown; });
        type(sheet->controls().find(), text);
        // The signal alone is not enough: the button must also agree with the plan, on when there
        // are steps and off when there are none.
        EXPECT_TRUE(test::waitUntil([&] { return shown > 0 && sheet->renameButton()->isEnabled() == !sheet->plan()->steps.empty(); }));
        // The lambda holds a reference to the local counter, which must not be called once this
        // function returns.
        QObject::disconnect(connection);
    }

    // Whether the sheet has gone, deleted as it asked.
    bool gone(std::size_t index)
    {
        // A deleteLater request waits as a DeferredDelete event. Sending those events here carries
        // it out, and the QPointer then reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sheets.at(index).isNull();
    }

    void TearDown() override
    {
        // A sheet that already deleted itself is a null pointer here, and deleting null does
        // nothing.
        for (const QPointer<BatchRenameController>& sheet : sheets)
            delete sheet.data();
        // The log is made from the temporary tree, so pending writes have to end before that
        // member is destroyed.
        OperationLog::waitForWrites();
    }

    // Declared first because base and history are initialised from it. Members are destroyed in
    // reverse order, so the folder outlives both.
    test::TempTree tree;
    URL base = URL::fileURL(tree.root(), true);
    UndoManager undo;
    std::unique_ptr<OperationLog> history = test::privateLog(tree);
    QWidget window;
    std::vector<QPointer<BatchRenameController>> sheets;
    // One entry for each onApplied call, so its size also shows how often the sheets reported.
    std::vector<std::vector<URL>> applied;
};

TEST_F(BatchRenameSheet, TheStartFieldKeepsSixAsciiDigitsAndAnEmptyOneNumbersFromOne)
{
    BatchRenameController* sheet = open({"a.txt", "b.txt"});
    sheet->controls().mode()->setCurrentIndex(int(Mode::format));
    QLineEdit* start = sheet->controls().start();
    struct Case {
        QString typed;
        QString kept;
        int startNumber;
    };
    // In the first case 'a' and '٣' are dropped without using up a place, which leaves the six
    // digits 1, 2, 4, 5, 6, 7. A typed 0 stays 0 and is not taken for an empty field, and 0042 is
    // read as decimal 42.
    const Case cases[] = {
        {QStringLiteral("12a٣4567"), QStringLiteral("124567"), 124567},
        {QString(), QString(), 1},
        {QStringLiteral("0"), QStringLiteral("0"), 0},
        {QStringLiteral("x0042"), QStringLiteral("0042"), 42},
    };
    for (const Case& c : cases) {
        start->setFocus();
        // Each case starts from an emptied field. For the empty case this clearing is the whole
        // input.
        start->selectAll();
        press(sheet, Qt::Key_Backspace);
        type(start, c.typed);
        EXPECT_EQ(start->text(), c.kept) << c.typed.toStdString();
        EXPECT_EQ(sheet->controls().rules().startNumber, c.startNumber) << c.typed.toStdString();
    }
}

TEST_F(BatchRenameSheet, FormatHidesChangeExtensionsTooAndFocusesThePattern)
{
    BatchRenameController* sheet = open({"a.txt", "b.txt"});
    RenameRuleControls& controls = sheet->controls();
    controls.includeExtension()->setChecked(true);
    const struct {
        Mode mode;
        QWidget* focused;
        bool extensionShown;
    } cases[] = {
        {Mode::format, controls.templateField(), false},
        {Mode::add, controls.addition(), true},
        {Mode::changeCase, controls.caseMenu(), true},
        {Mode::replace, controls.find(), true},
    };
    for (const auto& c : cases) {
        // The mode's value serves as the menu index, so the menu's entries must stand in the order
        // of the enum.
        controls.mode()->setCurrentIndex(int(c.mode));
        EXPECT_EQ(sheet->focusWidget(), c.focused) << int(c.mode);
        // isVisibleTo asks whether the box would show along with the sheet, whatever the state of
        // the window around it.
        EXPECT_EQ(controls.includeExtension()->isVisibleTo(sheet), c.extensionShown) << int(c.mode);
        EXPECT_EQ(controls.templateField()->isVisibleTo(sheet), c.mode == Mode::format) << int(c.mode);
        EXPECT_EQ(controls.find()->isVisibleTo(sheet), c.mode == Mode::replace) << int(c.mode);
        // Hidden, the box keeps its state for when it shows again.
        EXPECT_TRUE(controls.includeExtension()->isChecked()) << int(c.mode);
    }
}

TEST_F(BatchRenameSheet, RefusedRenamesShowInOrangeAfterTheRenames)
{
    // With p replaced by q, p4.txt and p5.txt would become these two names, which are taken before
    // the preview is made.
    tree.file("q4.txt", "taken");
    tree.file("q5.txt", "taken");
    BatchRenameController* sheet = open({"p1.txt", "p2.txt", "p3.txt", "p4.txt", "p5.txt"});
    find(sheet, QStringLiteral("p"));
    type(sheet->controls().replacement(), QStringLiteral("q"));
    // Three steps mark the final preview: p alone, with no replacement typed, turns p1.txt into
    // 1.txt and collides with nothing, giving five.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->plan() && sheet->plan()->steps.size() == 3; }));

    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("3 items will be renamed · 2 can’t be renamed"));
    EXPECT_EQ(sheet->summary()->palette().color(QPalette::WindowText), SystemColors::orange());
    EXPECT_TRUE(sheet->renameButton()->isEnabled());
    std::vector<std::string> rows;
    // The rows hold refused items as well, marked by their problem, while the plan's steps counted
    // above hold only the three renames.
    for (const PlanStep& step : sheet->rows())
        rows.push_back(step.source->lastPathComponent() + (step.problem ? " refused" : ""));
    EXPECT_EQ(rows, (std::vector<std::string> {"p1.txt", "p2.txt", "p3.txt", "p4.txt refused", "p5.txt refused"}));
}

TEST_F(BatchRenameSheet, ARuleThatChangesNoNameKeepsRenameOff)
{
    BatchRenameController* sheet = open({"ab.txt", "cd.txt"});
    // Only ab.txt contains an a, so the summary has to use the singular.
    find(sheet, QStringLiteral("a"));
    ASSERT_TRUE(sheet->renameButton()->isEnabled());
    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("1 item will be renamed"));
    EXPECT_NE(sheet->summary()->palette().color(QPalette::WindowText), SystemColors::orange());

    // Typing does not clear the field, so these letters may join the a already there. Neither zzz
    // nor azzz occurs in a name.
    find(sheet, QStringLiteral("zzz"));
    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("No names change"));
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    // Return presses nothing: the files stay as they are.
    press(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isApplying());
    EXPECT_TRUE(sheet->isVisible());
}

// Rename waits for the preview of the rule as it is now: a Return typed before it came applies
// nothing, not even the plan of the rule before the edit.
TEST_F(BatchRenameSheet, ReturnBeforeTheNewPreviewCameRenamesNothing)
{
    BatchRenameController* sheet = open({"ab.txt", "cd.txt"});
    find(sheet, QStringLiteral("a"));
    ASSERT_TRUE(sheet->renameButton()->isEnabled());
    type(sheet->controls().replacement(), QStringLiteral("z"));
    // Checked without a wait in between: the edit itself has to turn the button off, while the
    // plan for the earlier rule may still be held.
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    press(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isApplying());
    ASSERT_TRUE(test::waitUntil([&] { return sheet->renameButton()->isEnabled(); }));
    EXPECT_EQ(sheet->plan()->steps.front().destination->lastPathComponent(), "zb.txt");
    // The wait above let events run, so a rename started by that Return would have had time to
    // show on disk.
    EXPECT_TRUE(exists(tree.path("ab.txt")));
    EXPECT_TRUE(applied.empty());
}

TEST_F(BatchRenameSheet, EscapeWhileRenamingDoesNothingAndTheSheetGoesOnceApplied)
{
    auto gate = std::make_shared<OneShot<Outcome>>();
    std::vector<QString> actions;
    std::vector<std::optional<QString>> undoNames;
    // This apply ignores the plan and touches no file. It notes the names it was given and stays
    // pending until the gate is answered.
    BatchRenameController* sheet = open({"a1.txt", "a2.txt", "a3.txt"},
                                        [gate, &actions, &undoNames](Plan, QString action, std::optional<QString> undoName,
                                                                      UndoManager*, CopyProviders, OperationLog*) {
                                            actions.push_back(action);
                                            undoNames.push_back(undoName);
                                            return heldApply(gate);
                                        });
    find(sheet, QStringLiteral("a"));
    press(sheet, Qt::Key_Return);
    ASSERT_TRUE(sheet->isApplying());
    EXPECT_EQ(actions, std::vector<QString> {QStringLiteral("Rename")});
    EXPECT_EQ(undoNames, std::vector<std::optional<QString>> {QStringLiteral("Rename 3 Items")});
    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("Renaming…"));
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->controls().find()->isEnabled());

    press(sheet, Qt::Key_Escape);
    sheet->close();
    // Queued events get their turn first, so a close that was merely posted would show in the
    // checks below.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(applied.empty());

    const URL renamed = URL::fileURL(tree.path("b1.txt"));
    // No b1.txt exists on disk. The sheet is expected to pass on the URLs of the outcome just as
    // the apply returned them.
    gate->answer(Outcome {1, {}, {renamed}});
    // The sheet deletes itself once it closes, which may already happen inside the wait.
    const QPointer<BatchRenameController> watched(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return !applied.empty(); }));
    EXPECT_TRUE(!watched || !watched->isVisible());
    EXPECT_EQ(applied, std::vector<std::vector<URL>> {{renamed}});
    EXPECT_TRUE(test::waitUntil([&] { return gone(0); }));
}

TEST_F(BatchRenameSheet, SevenFailuresListTheFirstFiveOnTheWindow)
{
    auto kept = std::make_shared<std::optional<Outcome>>();
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i)
        names.push_back("f" + std::to_string(i) + ".txt");
    BatchRenameController* sheet = open(names, [kept](Plan plan, QString action, std::optional<QString> undoName,
                                                      UndoManager* undo, CopyProviders copies, OperationLog* log) {
        // The real executor does the renaming here, wrapped only so that the test can compare its
        // outcome with what the sheet shows.
        return recordedApply(PlanExecutor::apply(std::move(plan), std::move(action), std::move(undoName), undo,
                                                 std::move(copies), log),
                             kept);
    });
    find(sheet, QStringLiteral("f"));
    type(sheet->controls().replacement(), QStringLiteral("g"));
    ASSERT_TRUE(test::waitUntil([&] {
        // A count of eight would also fit the preview for f with no replacement, where f1.txt
        // becomes 1.txt, so the first new name is checked too.
        return sheet->plan() && sheet->plan()->steps.size() == 8
            && sheet->plan()->steps.front().destination->lastPathComponent() == "g1.txt";
    }));
    // Seven of the new names are taken after the preview was made.
    for (int i = 1; i <= 7; ++i)
        tree.file("g" + std::to_string(i) + ".txt", "taken");

    std::vector<std::pair<Alert, SheetPresenter::Presentation>> alerts;
    // Answers each alert with 0 at once while in scope, so none waits for a click. It refers to
    // alerts, which is declared earlier and so outlives it.
    SheetPresenter::ScopedAnswerer answerer([&alerts](const Alert& alert, SheetPresenter::Presentation presentation) {
        alerts.emplace_back(alert, presentation);
        return std::optional<int>(0);
    });
    press(sheet, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
    ASSERT_TRUE(kept->has_value());
    const std::vector<QString>& failures = (*kept)->failures;
    ASSERT_EQ(failures.size(), 7u);
    // Taking begin() + 5 is valid only because the size was asserted to be seven just before.
    const QStringList firstFive(failures.begin(), failures.begin() + 5);
    EXPECT_EQ(alerts.front().first.message, QStringLiteral("Some items couldn’t be renamed."));
    EXPECT_EQ(alerts.front().first.informativeText, firstFive.join(QLatin1Char('\n')));
    EXPECT_EQ(alerts.front().second, SheetPresenter::Presentation::sheet);
    // The sheet went first, and the opener heard where the items are now.
    EXPECT_FALSE(sheets.front() && sheets.front()->isVisible());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied.front(), (*kept)->results);
    // g8.txt was left free, so f8.txt is renamed although seven others fail, and f1.txt keeps its
    // name because g1.txt was taken.
    EXPECT_TRUE(exists(tree.path("g8.txt")));
    EXPECT_TRUE(exists(tree.path("f1.txt")));
}

} // namespace
} // namespace vf
