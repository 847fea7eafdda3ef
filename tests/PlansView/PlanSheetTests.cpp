/*
 * Drives the plan sheet's controller through its phases: prompt, planning, review, applying and
 * failed. A fake stands in for the plan generator and the file commands, and its tasks stay
 * suspended until the test answers, so the state in between can be looked at. After an answer the
 * tests run the event loop, with waitUntil() where something must happen and drainQueued() where
 * nothing may. The later tests present the sheet on a real window, because focus, key presses,
 * layout and the closing of the dialog show only there.
 */
#include "PlansView/BadgeView.h"
#include "PlansView/PlanListView.h"
#include "PlansView/PlanSheetController.h"
#include "PlansView/PlanSheetWidgets.h"
#include "PlansView/PlanStepsModel.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;
using Kind = PlanSheetController::Phase::Kind;
using Outcome = PlanExecutor::Outcome;
using Answer = std::variant<Plan, std::exception_ptr>;

// Suspends until the shot is answered, then returns the plan or throws the error, which the
// awaiting controller meets as a failed generator. The shot is taken by value so that the
// suspended frame owns a share; a reference into the fake's vector would dangle once the vector
// grows.
QCoro::Task<Plan> answerWhenTold(std::shared_ptr<OneShot<Answer>> shot)
{
    Answer answer = co_await OneShot<Answer>::wait(shot);
    if (auto* error = std::get_if<std::exception_ptr>(&answer))
        std::rethrow_exception(*error);
    co_return std::get<Plan>(std::move(answer));
}

QCoro::Task<Outcome> outcomeWhenTold(std::shared_ptr<OneShot<Outcome>> shot)
{
    co_return co_await OneShot<Outcome>::wait(shot);
}

// A generator and file commands the test answers for: each request waits until told.
struct FakePlanner {
    // Each request adds one entry to instructions, itemCounts and answers, so the same index in
    // all three means the same request.
    std::vector<QString> instructions;
    std::vector<std::size_t> itemCounts;
    std::vector<std::shared_ptr<OneShot<Answer>>> answers;
    std::vector<QString> actionNames;
    std::vector<Plan> applied;
    std::shared_ptr<OneShot<Outcome>> outcome = std::make_shared<OneShot<Outcome>>();

    // The functions keep a pointer to this fake, so it has to outlive the controller they are
    // given to.
    PlanSheetController::Planner planner()
    {
        PlanSheetController::Planner p;
        p.generate = [this](PlanGenerator::Request request) {
            instructions.push_back(request.instruction);
            itemCounts.push_back(request.items.size());
            // Everything is on record before the task is handed back, so answers.back() belongs to
            // the newest request as soon as generate() has been called.
            return answerWhenTold(answers.emplace_back(std::make_shared<OneShot<Answer>>()));
        };
        p.suggestions = [](const std::vector<PlanItem>&) { return QStringList {QStringLiteral("Remove spaces")}; };
        p.apply = [this](Plan plan, QString actionName, UndoManager*) {
            applied.push_back(std::move(plan));
            actionNames.push_back(std::move(actionName));
            // The running apply gets its own share of the current shot; putting a new one into
            // outcome later does not disturb it.
            return outcomeWhenTold(outcome);
        };
        return p;
    }
};

// An empty path leaves that end unset. Only the destination of a new folder is marked as a
// directory.
PlanStep step(int id, PlanStep::Kind kind, const std::string& from, const std::string& to)
{
    PlanStep s;
    s.id = id;
    s.kind = kind;
    if (!from.empty())
        s.source = URL::fileURL(from);
    if (!to.empty())
        s.destination = URL::fileURL(to, kind == PlanStep::Kind::createFolder);
    return s;
}

// The plan's source stays at its default, which the badge shows as the built-in rules.
Plan planOf(std::vector<PlanStep> steps, const std::string& base = "/base")
{
    Plan plan;
    plan.interpretation = QStringLiteral("remove spaces");
    plan.baseFolder = URL::fileURL(base, true);
    plan.steps = std::move(steps);
    return plan;
}

// Holds one sheet and the fake it plans with. A test calls open(), then review() or generate(),
// and looks at phase(), enabled() and the widgets; completions and reported hold what the sheet
// told its owner. Tests on a window make their own controller and leave the member sheet empty.
class PlanSheet : public ::testing::Test {
protected:
    // The expected texts are American English, so the locale is fixed and not taken from the
    // machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The sheet goes, then every request it left unanswered ends: a waiting one keeps its frames.
    void TearDown() override
    {
        sheet.reset();
        // Shots a test has already answered are answered once more here; the fixture counts on the
        // second answer having no effect.
        for (const std::shared_ptr<OneShot<Answer>>& answer : fake.answers)
            answer->answer(std::make_exception_ptr(std::runtime_error("never answered")));
        fake.outcome->answer(Outcome {});
        // Lets the tasks just woken run to their end while the fake is still there.
        EXPECT_TRUE(test::drainQueued(3));
    }

    PlanSheetController& open(const std::string& base = "/base")
    {
        sheet = std::make_unique<PlanSheetController>(std::vector<URL> {}, URL::fileURL(base, true), nullptr,
                                                      fake.planner());
        // Set before start(), so that no report can be missed. The count shows a report given
        // twice, which the stored outcome alone would hide.
        sheet->completion = [this](std::optional<Outcome> outcome) {
            ++completions;
            reported = std::move(outcome);
        };
        sheet->start();
        // start() may return before the subtitle is filled in. Waiting for it keeps the tests
        // clear of the stage in which a request is still held back for its items.
        EXPECT_TRUE(waitUntil([&] { return !sheet->widgets().subtitle->text().isEmpty(); }));
        return *sheet;
    }

    // Types a request, plans it and answers with the plan; true once it is reviewed.
    bool review(Plan plan, const QString& request = QStringLiteral("remove spaces"))
    {
        sheet->widgets().field->setText(request);
        QTest::mouseClick(sheet->widgets().planButton, Qt::LeftButton);
        // back() on an empty vector is undefined, so a click that asked for nothing ends the
        // helper here.
        if (fake.answers.empty())
            return false;
        fake.answers.back()->answer(std::move(plan));
        // Planning begins within the click, so in a second call this wait cannot end on the review
        // of the plan before.
        return waitUntil([&] { return sheet->phase().kind == Kind::review; });
    }

    // Clicks a row's check box as the list's delegate does.
    void click(int row, bool on)
    {
        PlanStepsModel* model = sheet->widgets().list->steps();
        // A failed ASSERT leaves only this helper, not the test that called it; the check of
        // enabled() after it is what then shows the difference.
        ASSERT_TRUE(model->setData(model->index(row), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }

    // Reads the plan held by the phase, not the copy in the list's model.
    std::vector<bool> enabled() const
    {
        std::vector<bool> on;
        for (const PlanStep& s : sheet->phase().plan.steps)
            on.push_back(s.isEnabled);
        return on;
    }

    FakePlanner fake;
    // Before the sheet, so it goes after the controller that points into it.
    std::unique_ptr<PlanSheetController> sheet;
    int completions = 0;
    // Empty both before any report and after a cancel, so it means something only together with
    // completions.
    std::optional<Outcome> reported;
};

// A sheet shown in no window takes its view with it; a presented one leaves it to the window.
TEST_F(PlanSheet, AViewNeverPresentedGoesWithTheSheet)
{
    // The QPointer turns null when the widget is destroyed, so it can be asked safely after the
    // sheet is gone.
    QPointer<QWidget> view = open().view();
    sheet.reset();
    EXPECT_TRUE(view.isNull());
}

TEST_F(PlanSheet, PlanFollowsTheRequestTrimmedOfSpacesOnly)
{
    struct Case {
        QString text;
        bool planEnabled;
        bool plans;
    };
    const Case cases[] = {
        {QString(), false, false},
        {QStringLiteral("   "), false, false},
        // Line breaks enable Plan, but planning trims them too and finds nothing to send.
        {QStringLiteral("\n"), true, false},
        {QStringLiteral("  remove spaces "), true, true},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The fake goes on collecting over all the cases, so each one is measured against the
        // count before it.
        const std::size_t asked = fake.instructions.size();
        sheet->widgets().field->setText(c.text);
        EXPECT_EQ(sheet->widgets().planButton->isEnabled(), c.planEnabled);
        // Called directly even where the button is disabled: generate() has to turn down an empty
        // request by itself.
        sheet->generate();
        EXPECT_EQ(fake.instructions.size(), asked + (c.plans ? 1 : 0));
    }
    EXPECT_EQ(fake.instructions.back(), QStringLiteral("remove spaces"));
}

TEST_F(PlanSheet, PromptAndPlanningSayTheRulesMakeThePlan)
{
    open();
    const PlanSheetWidgets& w = sheet->widgets();
    EXPECT_EQ(w.summary->text(), QStringLiteral("VellFiles’s built-in rules make the plan, and it’s shown before anything changes."));
    // The heading is the sheet's own, the line below it comes from the fake's suggestions.
    EXPECT_EQ(w.overlayTexts(), (QStringList {QStringLiteral("TRY ONE OF THESE"), QStringLiteral("Remove spaces")}));
    EXPECT_FALSE(w.applyButton->isEnabled());
    EXPECT_EQ(w.field->maxLength(), 2000);

    w.field->setText(QStringLiteral("remove spaces"));
    sheet->generate();
    // No waiting here: the phase changes inside generate(), before any answer can arrive.
    EXPECT_EQ(sheet->phase().kind, Kind::planning);
    EXPECT_EQ(w.overlayTexts(), QStringList {QStringLiteral("Planning…")});
    EXPECT_FALSE(w.planButton->isEnabled());

    fake.answers.back()->answer(planOf({step(1, PlanStep::Kind::rename, "/base/a b", "/base/ab")}));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == Kind::review; }));
    EXPECT_FALSE(w.badge->isHidden());
    EXPECT_EQ(w.badge->label()->text(), QStringLiteral("Built-in rules"));
    EXPECT_FALSE(w.understood->isHidden());
    EXPECT_TRUE(w.understoodText->text().contains(QStringLiteral("Understood as ")));
}

// A refusal offers what the rules can do, and nothing that would open a model's settings.
TEST_F(PlanSheet, FailureShowsTheMessageAndTheSuggestions)
{
    open();
    sheet->widgets().field->setText(QStringLiteral("please archive these"));
    sheet->generate();
    // The error carries its own suggestions, and the overlay offers those under the message and
    // the heading: three texts in all.
    fake.answers.back()->answer(std::make_exception_ptr(PlanError::notUnderstood({QStringLiteral("Remove spaces")})));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == Kind::failed; }));
    const QStringList texts = sheet->widgets().overlayTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("VellFiles’s built-in rules don’t cover this request.")));
    EXPECT_EQ(texts[1], QStringLiteral("VELLFILES CAN DO THESE WITHOUT IT"));
    EXPECT_EQ(texts[2], QStringLiteral("Remove spaces"));
    EXPECT_TRUE(sheet->widgets().badge->isHidden());
    EXPECT_FALSE(sheet->widgets().applyButton->isEnabled());

    // Every line of the wrapped texts shows: the centred overlay must not cut them to a short hint.
    QWidget* root = sheet->widgets().root;
    // The size a presented sheet opens with. The labels get their final sizes only once the layout
    // has run for a shown window.
    root->resize(680, 540);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    int wrapped = 0;
    for (const QLabel* label : sheet->widgets().overlay->findChildren<QLabel*>()) {
        if (!label->wordWrap())
            continue;
        ++wrapped;
        // heightForWidth() is the height the wrapped text needs at the width it was given; less
        // would cut lines off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        // Keeps a label from passing by being squeezed narrow and tall: a text 300 wide on one
        // line must get 300, one of 900 at least 420.
        EXPECT_GE(label->width(), std::min(420, label->fontMetrics().horizontalAdvance(label->text())))
            << label->text().toStdString();
    }
    // Makes sure the loop really measured something: the message and one more text wrap.
    EXPECT_EQ(wrapped, 2);

    // The suggestion is a request of its own.
    const auto buttons = sheet->widgets().overlay->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    EXPECT_EQ(fake.instructions.back(), QStringLiteral("Remove spaces"));
    EXPECT_EQ(sheet->phase().kind, Kind::planning);
}

TEST_F(PlanSheet, ApplyIsTitledByTheChangesItMakes)
{
    using K = PlanStep::Kind;
    // An empty overlay list means that no text lies over the steps.
    struct Case {
        const char* name;
        std::vector<PlanStep> steps;
        QString title;
        bool enabled;
        QStringList overlay;
    };
    const std::vector<Case> cases = {
        {"renames", {step(1, K::rename, "/base/a", "/base/b"), step(2, K::rename, "/base/c", "/base/d"),
                     step(3, K::rename, "/base/e", "/base/f")},
         QStringLiteral("Apply 3 Changes"), true, {}},
        {"one rename", {step(1, K::rename, "/base/a", "/base/b")}, QStringLiteral("Apply 1 Change"), true, {}},
        // New folders alone change nothing the user picked.
        {"folders only", {step(1, K::createFolder, "", "/base/New"), step(2, K::createFolder, "", "/base/Old")},
         QStringLiteral("Apply"), false, {}},
        {"nothing", {}, QStringLiteral("Apply"), false,
         {QStringLiteral("Nothing to change — everything already matches.")}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on the same sheet, so each review also replaces the plan, title and
        // overlay of the case before.
        ASSERT_TRUE(review(planOf(c.steps)));
        EXPECT_EQ(sheet->widgets().applyButton->text(), c.title);
        EXPECT_EQ(sheet->widgets().applyButton->isEnabled(), c.enabled);
        EXPECT_EQ(sheet->widgets().overlayTexts(), c.overlay);
        EXPECT_EQ(sheet->widgets().list->isHidden(), c.steps.empty());
        // Apply with nothing to change does nothing.
        sheet->apply();
        EXPECT_EQ(sheet->phase().kind, c.enabled ? Kind::applying : Kind::review);
        if (c.enabled) {
            // The failure is there on purpose: it brings the sheet back to review, where a clean
            // outcome would finish it and leave the next case without a sheet.
            fake.outcome->answer(Outcome {.applied = 1, .failures = {QStringLiteral("x")}, .results = {}});
            ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == Kind::review; }));
            // The old shot is spent, and the next apply would find it answered already.
            fake.outcome = std::make_shared<OneShot<Outcome>>();
        }
    }
}

// a → b and c → a while a exists: c can only take a's name once a gave it up.
TEST_F(PlanSheet, SwitchingAStepTakesTheStepsThatNeedItsPlaceWithIt)
{
    // a and c are real files, e and f are not. The third step shares no name with the others and
    // has to stay on throughout.
    test::TempTree tree;
    tree.file("a");
    tree.file("c");
    open(tree.root());
    ASSERT_TRUE(review(planOf({step(1, PlanStep::Kind::rename, tree.path("a"), tree.path("b")),
                               step(2, PlanStep::Kind::rename, tree.path("c"), tree.path("a")),
                               step(3, PlanStep::Kind::rename, tree.path("e"), tree.path("f"))},
                              tree.root())));
    click(0, false);
    EXPECT_EQ(enabled(), (std::vector<bool> {false, false, true}));
    EXPECT_EQ(sheet->widgets().applyButton->text(), QStringLiteral("Apply 1 Change"));
    // The tie works both ways: switching off reaches the steps that need the freed name, switching
    // on reaches back to the step that frees it.
    click(1, true);
    EXPECT_EQ(enabled(), (std::vector<bool> {true, true, true}));
    // Switching the dependent one off leaves the first alone.
    click(1, false);
    EXPECT_EQ(enabled(), (std::vector<bool> {true, false, true}));
    // The list's model must follow the controller's plan, or the boxes would show another state
    // than the one applied.
    EXPECT_EQ(sheet->widgets().list->steps()->step(1).isEnabled, false);
}

// A change of letter case onto a second name of the same item blocks nothing.
TEST_F(PlanSheet, AStepOntoItsOwnItemSwitchesNothingElse)
{
    test::TempTree tree;
    tree.file("x");
    // The hard link makes x and X two names of one file, so the target of step 2 exists but is the
    // very item being renamed. This needs a file system that tells the two apart; on one that
    // ignores case, link() finds the name taken and the test stops here.
    ASSERT_EQ(::link(tree.path("x").c_str(), tree.path("X").c_str()), 0);
    open(tree.root());
    ASSERT_TRUE(review(planOf({step(1, PlanStep::Kind::rename, tree.path("X"), tree.path("y")),
                               step(2, PlanStep::Kind::rename, tree.path("x"), tree.path("X"))},
                              tree.root())));
    // The set holds step ids, not rows: id 2 is the step in row 1.
    EXPECT_TRUE(sheet->facts().ownPlace.contains(2));
    // X now keeps its name. Were it another item, the step onto X would go off too, as in the test
    // before.
    click(0, false);
    EXPECT_EQ(enabled(), (std::vector<bool> {false, true}));
    click(1, false);
    // Nor does switching it on again pull the first step back in.
    click(1, true);
    EXPECT_EQ(enabled(), (std::vector<bool> {false, true}));
}

TEST_F(PlanSheet, NewFoldersFollowTheMovesIntoThem)
{
    using K = PlanStep::Kind;
    open();
    ASSERT_TRUE(review(planOf({step(1, K::createFolder, "", "/base/Pics"),
                               step(2, K::createFolder, "", "/base/Pics/2024"),
                               step(3, K::move, "/base/a.jpg", "/base/Pics/2024/a.jpg"),
                               step(4, K::move, "/base/b.txt", "/base/Docs/b.txt")})));
    // Row 2 is the only move into Pics/2024, so without it neither new folder has a use. Docs is
    // made by no step, so the last move depends on nothing.
    click(2, false);
    EXPECT_EQ(enabled(), (std::vector<bool> {false, false, false, true}));
    // A move into a folder inside the new one needs it too.
    click(2, true);
    EXPECT_EQ(enabled(), (std::vector<bool> {true, true, true, true}));
}

TEST_F(PlanSheet, FailedChangesKeepTheSheetOpenUntilDone)
{
    using K = PlanStep::Kind;
    open();
    ASSERT_TRUE(review(planOf({step(1, K::rename, "/base/a", "/base/b"), step(2, K::rename, "/base/c", "/base/d")})));
    QTest::mouseClick(sheet->widgets().applyButton, Qt::LeftButton);
    ASSERT_EQ(sheet->phase().kind, Kind::applying);
    EXPECT_EQ(fake.actionNames, std::vector<QString> {QStringLiteral("AI Rename")});
    EXPECT_FALSE(sheet->widgets().cancelButton->isEnabled());
    // Escape while applying is refused.
    sheet->cancel();
    EXPECT_EQ(completions, 0);

    const QString first = QStringLiteral("“a” couldn’t be renamed.");
    fake.outcome->answer(Outcome {.applied = 0, .failures = {first, QStringLiteral("“c” couldn’t be renamed.")}, .results = {}});
    ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == Kind::review; }));
    const PlanSheetWidgets& w = sheet->widgets();
    // The summary counts all the failures but quotes only the first.
    EXPECT_EQ(w.summary->text(), QStringLiteral("2 changes failed: ") + first);
    EXPECT_EQ(w.summary->palette().color(QPalette::WindowText), QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(w.applyButton->text(), QStringLiteral("Done"));
    EXPECT_TRUE(w.applyButton->isEnabled());
    EXPECT_EQ(completions, 0);

    // The button that applied now closes the sheet: the click reports the outcome kept from
    // before, and the count of applied plans at the end shows that nothing ran again.
    QTest::mouseClick(w.applyButton, Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->failures.size(), 2u);
    // Only once.
    sheet->done();
    sheet->cancel();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(fake.applied.size(), 1u);
}

TEST_F(PlanSheet, ANewRequestDropsTheAnswerOfTheOldOne)
{
    open();
    sheet->widgets().field->setText(QStringLiteral("remove spaces"));
    sheet->generate();
    // Changing the words during planning frees the Plan button for a second request while the
    // first still runs.
    sheet->widgets().field->setText(QStringLiteral("lowercase"));
    EXPECT_TRUE(sheet->widgets().planButton->isEnabled());
    sheet->generate();
    ASSERT_EQ(fake.answers.size(), 2u);

    // The late answer comes in first. Since it should change nothing there is no state to wait
    // for, so the queue is drained and the phase checked after it.
    fake.answers[0]->answer(planOf({step(1, PlanStep::Kind::rename, "/base/a b", "/base/ab")}));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(sheet->phase().kind, Kind::planning);
    fake.answers[1]->answer(planOf({step(7, PlanStep::Kind::rename, "/base/A", "/base/a")}));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == Kind::review; }));
    // The plans carry different ids, 1 and 7, so the first row tells which of them was taken.
    EXPECT_EQ(sheet->rows().front().id, 7);
}

TEST_F(PlanSheet, CancelReportsNothingAndDropsTheRunningRequest)
{
    open();
    sheet->widgets().field->setText(QStringLiteral("remove spaces"));
    sheet->generate();
    sheet->cancel();
    EXPECT_EQ(completions, 1);
    // A cancel does call completion, but with no outcome.
    EXPECT_FALSE(reported);
    // The request still hangs when the sheet is cancelled. Its error must neither turn the phase
    // to failed nor report a second time.
    fake.answers.back()->answer(std::make_exception_ptr(PlanError::nothingSelected()));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(sheet->phase().kind, Kind::planning);
    EXPECT_EQ(completions, 1);
}

// Return pressed while the items are still being read plans for them once they are.
TEST_F(PlanSheet, ARequestBeforeTheItemsAreReadWaitsForThem)
{
    test::TempTree tree;
    const std::vector<URL> urls {URL::fileURL(tree.file("a b.txt")), URL::fileURL(tree.file("c d.txt"))};
    // Built here and not by open(), which would wait until the stage under test is over.
    sheet = std::make_unique<PlanSheetController>(urls, URL::fileURL(tree.root(), true), nullptr, fake.planner());
    sheet->start();
    sheet->widgets().field->setText(QStringLiteral("remove spaces"));
    sheet->generate();
    // Guards the premise: had the items been read by now, the checks below would pass without
    // showing any waiting.
    ASSERT_TRUE(sheet->items().empty()) << "read already: the case is not shown";
    EXPECT_EQ(sheet->phase().kind, Kind::planning);
    EXPECT_TRUE(fake.instructions.empty());
    ASSERT_TRUE(waitUntil([&] { return !fake.instructions.empty(); }));
    // One request, not two, and it carries both files.
    EXPECT_EQ(fake.itemCounts, std::vector<std::size_t> {2});
    EXPECT_EQ(fake.instructions.front(), QStringLiteral("remove spaces"));
}

// Shown on a window: the instruction it was started with is planned at once, the keyboard stays
// in the request field, Return in the list applies, and the sheet goes once applied.
TEST_F(PlanSheet, ShownOnAWindowStartsWithTheInstruction)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Held by a bare pointer and not deleted here, since a presented sheet ends by itself. The
    // QPointer panel tells when the dialog has gone, and the controller is not touched after that.
    auto* controller = new PlanSheetController({}, URL::fileURL("/base", true), nullptr, fake.planner());
    controller->completion = [this](std::optional<Outcome> outcome) {
        ++completions;
        reported = std::move(outcome);
    };
    QPointer<QDialog> panel = controller->present(&window);
    EXPECT_EQ(panel->size(), QSize(680, 540));
    EXPECT_EQ(panel->minimumSize(), QSize(560, 420));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    controller->start(QStringLiteral("remove spaces"));
    // The instruction goes out only after start() has returned to the event loop, so the request
    // has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return fake.answers.size() == 1; }));
    EXPECT_EQ(fake.instructions.front(), QStringLiteral("remove spaces"));
    fake.answers.front()->answer(planOf({step(1, PlanStep::Kind::rename, "/base/a b", "/base/ab")}));
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::review; }));
    EXPECT_EQ(QApplication::focusWidget(), controller->widgets().field);
    // Into the list, right of the row's check box and names, where a user clicks it.
    QWidget* rows = controller->widgets().list->viewport();
    // 8 from the right edge lies in the margin of 14 that the names leave free, and y 10 in the
    // first row of 30: the click moves the focus and switches no step.
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(rows->width() - 8, 10));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != controller->widgets().field; }));
    // Sent to whatever holds the focus now, as a keyboard would, and the plan is handed over
    // within the key press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(fake.applied.size(), 1u);
    // Without failures the sheet does not return to review: it reports the outcome and closes.
    fake.outcome->answer(Outcome {.applied = 1, .failures = {}, .results = {URL::fileURL("/base/ab")}});
    ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }));
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->results, std::vector<URL> {URL::fileURL("/base/ab")});
}

// The footer's sentence is read whole at the sheet's own size: it wraps where the room beside the
// buttons is too narrow for it on one line.
TEST_F(PlanSheet, TheFooterSentenceIsShownWholeAtTheSheetsSize)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* controller = new PlanSheetController({}, URL::fileURL("/base", true), nullptr, fake.planner());
    QPointer<QDialog> panel = controller->present(&window);
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return !controller->widgets().subtitle->text().isEmpty(); }));
    // Lets the layout settle after the texts have changed, before anything is measured.
    QApplication::processEvents();
    QLabel* summary = controller->widgets().summary;
    ASSERT_FALSE(summary->text().isEmpty());
    const QFontMetrics metrics(summary->font());
    // On one line the sentence must be too wide, or the test would say nothing about wrapping.
    ASSERT_GT(metrics.horizontalAdvance(summary->text()), summary->width()) << "too long for one line here";
    // The height of 10'000 stands for no limit, so the rectangle comes back as high as the
    // sentence needs when wrapped at the label's width.
    const QRect needed = metrics.boundingRect(QRect(0, 0, summary->contentsRect().width(), 10'000),
                                              int(Qt::TextWordWrap), summary->text());
    EXPECT_LE(needed.height(), summary->contentsRect().height()) << summary->text().toStdString();
    controller->cancel();
    // The dialog has to be gone before window, its parent on the stack, is destroyed.
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
}

// A new request typed over a reviewed plan is planned, never applied in its place: Return in the
// field plans it, and Apply waits while the field says something else than the plan was made for,
// wherever Return is pressed.
TEST_F(PlanSheet, ARequestTypedOverAPlanIsPlannedAndTheOldPlanIsNotApplied)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* controller = new PlanSheetController({}, URL::fileURL("/base", true), nullptr, fake.planner());
    QPointer<QDialog> panel = controller->present(&window);
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return !controller->widgets().subtitle->text().isEmpty(); }));
    // The keys below go to the focus widget, so typing must not begin before the field has the
    // focus.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == controller->widgets().field; }));
    // Both helpers look up the focus at each call. A focus that strayed makes the keys land
    // elsewhere and the test fail, as it would for a user.
    const auto type = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), pressed, modifiers);
    };
    QPushButton* apply = controller->widgets().applyButton;

    type(QStringLiteral("delete all the text files"));
    key(Qt::Key_Return);
    ASSERT_EQ(fake.answers.size(), 1u);
    fake.answers.back()->answer(planOf({step(1, PlanStep::Kind::trash, "/base/a.txt", ""),
                                        step(2, PlanStep::Kind::trash, "/base/b.txt", "")}));
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::review; }));
    EXPECT_EQ(QApplication::focusWidget(), controller->widgets().field) << "the keyboard stays with the request";
    EXPECT_TRUE(apply->isEnabled());

    // Selects the whole request, so the next key replaces it. The single "m" shows that the first
    // change is enough to hold Apply back.
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("m"));
    EXPECT_FALSE(apply->isEnabled()) << "the request no longer says what the plan was made for";
    type(QStringLiteral("ake me a sandwich"));
    EXPECT_FALSE(apply->isEnabled());
    // Return elsewhere than the field applies what Apply would: nothing, while the words differ.
    QWidget* rows = controller->widgets().list->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(rows->width() - 8, 10));
    ASSERT_NE(QApplication::focusWidget(), controller->widgets().field);
    // From the list, Return goes the way of Apply, which is held back now; the plan stays in
    // review, neither applied nor dropped.
    key(Qt::Key_Return);
    EXPECT_TRUE(fake.applied.empty());
    EXPECT_EQ(controller->phase().kind, Kind::review);

    controller->widgets().field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == controller->widgets().field; }));
    // The same key in the field means planning, even with an older plan still under review.
    key(Qt::Key_Return);
    ASSERT_EQ(fake.instructions.size(), 2u) << "Return in the field plans the new request";
    EXPECT_EQ(fake.instructions.back(), QStringLiteral("make me a sandwich"));
    EXPECT_EQ(controller->phase().kind, Kind::planning);
    EXPECT_TRUE(fake.applied.empty()) << "nothing was applied";

    // The field and the plan agree again, which frees Apply. The list of applied plans stays
    // empty, since a finished plan still waits for the user.
    fake.answers.back()->answer(planOf({step(3, PlanStep::Kind::rename, "/base/a.txt", "/base/sandwich.txt")}));
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::review; }));
    EXPECT_TRUE(apply->isEnabled()) << "planned again, the plan may be applied";
    EXPECT_TRUE(fake.applied.empty());
    controller->cancel();
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
}

} // namespace
} // namespace vf
