/*
 * Drives the planning sheet as a small state machine: an action changes the phase and render()
 * shows it. Reading items, planning and applying are coroutines that hold the controller through a
 * QPointer and check it after each wait, because the sheet can close meanwhile. A generation
 * counter lets a newer request or a cancel drop a plan still on its way. Control runs from start()
 * through load(), generate() and plan() to review, then through apply() and applyPlan() to
 * finish(), which calls the completion and closes the panel that owns the controller once
 * presented.
 */
#include "PlansView/PlanSheetController.h"

#include "AI/AIModel.h"
#include "PlansView/BadgeView.h"
#include "PlansView/PlanListView.h"
#include "PlansView/PlanStepsModel.h"
#include "PlansView/PlanSheetWidgets.h"
#include "PlansView/SuggestionButton.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QVBoxLayout>

#include <variant>

namespace vf {
namespace {

using Kind = PlanSheetController::Phase::Kind;

// The sheet's window: Escape asks the controller (which refuses while applying), Return applies
// unless the request field has it, where it plans.
class PlanSheetPanel final : public QDialog {
public:
    // CustomizeWindowHint with only the title hint asks for a title bar without a close button, so
    // the sheet ends through its own controls.
    PlanSheetPanel(PlanSheetController& controller, QLineEdit* field)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
        , m_controller(&controller)
        , m_field(field)
    {
    }

    void reject() override
    {
        // The base class is used only once the controller is gone; until then cancel() decides,
        // and finish() does the closing.
        if (m_controller)
            m_controller->cancel();
        else
            QDialog::reject();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // The keypad modifier is masked out, so keypad Enter counts like Return, while Ctrl+Return
        // still carries a modifier and goes to QDialog.
        if (!enter || event->modifiers() & ~Qt::KeypadModifier)
            return QDialog::keyPressEvent(event);
        // With the field focused, its returnPressed signal has already started planning, so the
        // same key must not apply as well.
        if (m_controller && focusWidget() != m_field)
            m_controller->applyOrDone();
        // The key ends here even if nothing was applied; QDialog's own handling could click a
        // default button.
        event->accept();
    }

private:
    // Both pointers are weak and read null once their object is gone.
    QPointer<PlanSheetController> m_controller;
    QPointer<QLineEdit> m_field;
};

QString count(std::int64_t n)
{
    // Groups digits as the user's locale does: 12345 becomes "12,345" in US English.
    return QLocale().toString(n);
}

// Spaces only: line breaks typed or pasted still enable Plan, though planning trims them.
bool hasRequest(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[^ ]")));
}

// Rethrows the stored exception to sort it by type. `suggestions` is written only for a request
// that was not understood, so the caller passes in an empty list.
QString describe(const std::exception_ptr& error, QStringList& suggestions)
{
    try {
        std::rethrow_exception(error);
    } catch (const PlanError& planError) {
        if (planError.code == PlanError::Code::notUnderstood)
            suggestions = planError.suggestions;
        return planError.errorDescription();
    } catch (const std::exception& other) {
        return AIErrorText::describe(other);
    } catch (...) {
        // Something not derived from std::exception has no what() to read, so the exception
        // pointer itself is passed on.
        return AIErrorText::describe(std::current_exception());
    }
}

} // namespace

// Builds a fresh Phase, so the message and suggestions of an earlier failure do not linger beside
// the new kind.
PlanSheetController::Phase PlanSheetController::Phase::with(Kind kind, Plan plan)
{
    Phase phase;
    phase.kind = kind;
    phase.plan = std::move(plan);
    return phase;
}

PlanSheetController::Phase PlanSheetController::Phase::failure(QString message, QStringList suggestions)
{
    Phase phase;
    phase.kind = Kind::failed;
    phase.message = std::move(message);
    phase.suggestions = std::move(suggestions);
    return phase;
}

PlanSheetController::Planner PlanSheetController::Planner::system(FileCommands& files)
{
    Planner planner;
    planner.generate = [](PlanGenerator::Request request) { return PlanGenerator::generate(std::move(request)); };
    planner.suggestions = [](const std::vector<PlanItem>& items) { return PlanGenerator::suggestions(items); };
    // The lambda keeps a pointer, so `files` must outlive the planner and any apply started
    // through it.
    planner.apply = [files = &files](Plan plan, QString actionName, UndoManager* undo) {
        // The vf:: is needed: unqualified, the name would find the controller's own applyPlan
        // member first.
        return vf::applyPlan(*files, std::move(plan), std::move(actionName), undo);
    };
    return planner;
}

PlanSheetController::PlanSheetController(std::vector<URL> urls, URL baseFolder, UndoManager* undo,
                                         FileCommands& files, QObject* parent)
    : PlanSheetController(std::move(urls), std::move(baseFolder), undo, Planner::system(files), parent)
{
}

PlanSheetController::PlanSheetController(std::vector<URL> urls, URL baseFolder, UndoManager* undo, Planner planner,
                                         QObject* parent)
    : QObject(parent)
    , m_urls(std::move(urls))
    , m_base(std::move(baseFolder))
    , m_undo(undo)
    , m_planner(std::move(planner))
{
}

// m_root is weak, so a root already deleted together with its panel reads null here and is not
// deleted twice.
PlanSheetController::~PlanSheetController()
{
    // A view that was never presented has no window to take it with it.
    if (m_root && !m_root->parent())
        delete m_root.data();
}

QWidget* PlanSheetController::view()
{
    if (!m_widgets)
        loadView();
    return m_widgets->root;
}

const PlanSheetWidgets& PlanSheetController::widgets()
{
    // Called for its side effect: it builds the struct dereferenced next.
    view();
    return *m_widgets;
}

void PlanSheetController::loadView()
{
    // Set before render(), so a widgets() call made from there finds the struct instead of
    // building a second view.
    m_widgets = std::make_unique<PlanSheetWidgets>(PlanSheetWidgets::make());
    m_root = m_widgets->root;
    // QLineEdit applies the limit to setText() too, so a suggestion is cut like typed text.
    m_widgets->field->setMaxLength(instructionLimit);
    connectControls();
    render();
}

void PlanSheetController::connectControls()
{
    const PlanSheetWidgets& w = *m_widgets;
    // Both buttons follow the text: Plan needs some, and Apply needs it to match the request the
    // plan was made from.
    connect(w.field, &QLineEdit::textChanged, this, [this] {
        updatePlanButton();
        updateApplyButton();
    });
    connect(w.field, &QLineEdit::returnPressed, this, &PlanSheetController::generate);
    connect(w.planButton, &QPushButton::clicked, this, &PlanSheetController::generate);
    connect(w.cancelButton, &QPushButton::clicked, this, &PlanSheetController::cancel);
    connect(w.applyButton, &QPushButton::clicked, this, &PlanSheetController::applyOrDone);
    // The list reports a row, which is turned into a step id here; a row outside m_rows is
    // ignored. Unlike the connections above, this plain callback is not dropped with the
    // controller, hence the QPointer.
    w.list->steps()->onToggle = [self = QPointer(this)](int row, bool isOn) {
        if (self && row >= 0 && std::size_t(row) < self->m_rows.size())
            self->toggle(self->m_rows[std::size_t(row)].id, isOn);
    };
}

QDialog* PlanSheetController::present(QWidget* window)
{
    // Must come first: it fills m_widgets, whose field the panel is given.
    QWidget* content = view();
    auto* panel = new PlanSheetPanel(*this, m_widgets->field);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(tr("Ask VellFiles"));
    panel->setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    panel->resize(width, height);
    // Ownership passes from the parent given at construction to the panel, so closing the panel
    // also destroys the controller.
    setParent(panel);
    m_sheet = panel;
    SheetPresenter::presentDialog(panel, window);
    // If start() ran earlier the sheet may already be planning, and then the focus is left alone.
    if (m_phase.kind == Kind::prompt)
        m_widgets->field->setFocus(Qt::OtherFocusReason);
    return panel;
}

void PlanSheetController::start(std::optional<QString> instruction)
{
    spawn(load(QPointer(this), std::move(instruction)), "PlanSheetController.start");
}

QCoro::Task<void> PlanSheetController::load(QPointer<PlanSheetController> self, std::optional<QString> instruction)
{
    std::vector<PlanItem> items = co_await PlanItem::load(self->m_urls);
    // The sheet may have closed during the read, so no member may be used before this check.
    if (!self)
        co_return;
    self->m_items = std::move(items);
    // Must be set before generate() is called below, which would otherwise only note that it has
    // to wait.
    self->m_itemsLoaded = true;
    const PlanSheetWidgets& w = self->widgets();
    const auto n = std::int64_t(self->m_items.size());
    w.subtitle->setText(plural(n, tr("%1 item in “%2”"), tr("%1 items in “%2”", "plural"))
                            .arg(count(n), self->m_base.displayName()));
    self->render();
    // An instruction replaces whatever was typed during the read. Without one, a request that
    // waited is planned now, and the exchange clears its flag.
    if (instruction && !instruction->isEmpty()) {
        w.field->setText(instruction->left(instructionLimit));
        self->generate();
    } else if (std::exchange(self->m_generateWhenLoaded, false)) {
        self->generate();
    }
}

void PlanSheetController::updatePlanButton()
{
    if (m_widgets)
        m_widgets->planButton->setEnabled(hasRequest(m_widgets->field->text()));
}

void PlanSheetController::updateApplyButton()
{
    // A button marked "done" is left alone: after an apply with failures it must stay enabled
    // whatever is typed.
    if (m_widgets && m_phase.kind == Kind::review && !m_widgets->applyButton->property("done").toBool())
        m_widgets->applyButton->setEnabled(m_phase.plan.changeCount() > 0 && !requestChanged());
}

bool PlanSheetController::requestChanged() const
{
    // Both sides are trimmed, so a space added at the end of "sort by date" does not count as a
    // change.
    return m_widgets && m_widgets->field->text().trimmed() != m_planned;
}

void PlanSheetController::generate()
{
    const QString request = widgets().field->text().trimmed();
    // Planning during an apply would replace the phase the running work relies on, and a finished
    // sheet takes no more requests.
    if (request.isEmpty() || m_phase.kind == Kind::applying || m_finished)
        return;
    // A request typed before the items were read waits for them: without them it would plan for nothing.
    if (!m_itemsLoaded) {
        // Pressing Return again only sets the flag again; load() then plans once, with the text
        // the field holds by then.
        m_generateWhenLoaded = true;
        m_phase = Phase::with(Kind::planning);
        render();
        return;
    }
    // A newer request drops the older one's answer.
    const std::uint64_t generation = ++m_generation;
    m_phase = Phase::with(Kind::planning);
    render();
    spawn(plan(QPointer(this), generation, PlanGenerator::Request {.instruction = request, .items = m_items,
                                                                   .baseFolder = m_base,
                                                                   .now = QDateTime::currentDateTime()}),
          "PlanSheetController.generate");
}

namespace {

using Answer = std::variant<Plan, std::exception_ptr>;

// Turns a thrown error into a value, so plan() checks for a closed sheet or a newer request before
// it reports either result. `generate` is taken by value: the coroutine keeps its own function
// even if the controller and its planner go away.
QCoro::Task<Answer> ask(std::function<QCoro::Task<Plan>(PlanGenerator::Request)> generate,
                        PlanGenerator::Request request)
{
    try {
        co_return Answer(co_await generate(std::move(request)));
    } catch (...) {
        co_return Answer(std::current_exception());
    }
}

QCoro::Task<PlanSheetFacts> readFacts(Plan plan)
{
    // The closure owns the plan, so the worker does not refer to an object of the calling thread.
    auto work = [plan = std::move(plan)] { return PlanSheetFacts::of(plan); };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace

QCoro::Task<void> PlanSheetController::plan(QPointer<PlanSheetController> self, std::uint64_t generation,
                                            PlanGenerator::Request request)
{
    // Kept now because the request is moved away on the next line, and m_planned needs the words
    // later.
    const QString asked = request.instruction;
    Answer answer = co_await ask(self->m_planner.generate, std::move(request));
    // If request 2 starts while request 1 is out, m_generation is 2 and answer 1 ends here, its
    // error included.
    if (!self || self->m_generation != generation)
        co_return;
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) {
        self->failed(*error);
        co_return;
    }
    Plan made = std::get<Plan>(std::move(answer));
    PlanSheetFacts facts = co_await readFacts(made);
    // Reading the facts was a second wait, so both conditions are checked again.
    if (!self || self->m_generation != generation)
        co_return;
    // Facts, request and plan change together without a wait between them: toggle() uses m_facts
    // with the phase's plan, and updateApplyButton() compares the field with m_planned.
    self->m_facts = std::move(facts);
    self->m_planned = asked;
    self->m_phase = Phase::with(Kind::review, std::move(made));
    self->render();
    // The keyboard stays with the request: what is typed next is a new request, and Return
    // there plans it rather than applying a plan made for other words.
    if (self->m_sheet)
        self->m_widgets->field->setFocus(Qt::OtherFocusReason);
}

void PlanSheetController::failed(const std::exception_ptr& error)
{
    QStringList suggestions;
    const QString message = describe(error, suggestions);
    m_phase = Phase::failure(message, std::move(suggestions));
    render();
}

void PlanSheetController::useSuggestion(const QString& title)
{
    // generate() reads the request from the field, so the title has to be there first.
    widgets().field->setText(title);
    generate();
}

void PlanSheetController::toggle(int stepID, bool on)
{
    // Only a plan under review may change; a running apply works on its own copy.
    if (m_phase.kind != Kind::review)
        return;
    // Also without such a step: the list shows the plan again, not the click.
    switchStep(m_phase.plan, m_facts, stepID, on);
    render();
}

void PlanSheetController::applyOrDone()
{
    // Done needs the stored outcome and a button that still offers it. Every other case goes to
    // apply(), which does nothing unless its own conditions hold.
    if (m_pendingOutcome && m_phase.kind == Kind::review && widgets().applyButton->isEnabled()
        && widgets().applyButton->property("done").toBool())
        done();
    else
        apply();
}

void PlanSheetController::apply()
{
    // The Return key gets here without the button, so the conditions that disable the button are
    // checked again.
    if (m_phase.kind != Kind::review || m_phase.plan.changeCount() <= 0 || requestChanged())
        return;
    Plan plan = m_phase.plan;
    // Set before the coroutine starts: from here cancel(), generate() and toggle() refuse, and a
    // second apply() fails its review check. The phase keeps its plan for display.
    m_phase.kind = Kind::applying;
    render();
    spawn(applyPlan(QPointer(this), std::move(plan)), "PlanSheetController.apply");
}

QCoro::Task<void> PlanSheetController::applyPlan(QPointer<PlanSheetController> self, Plan plan)
{
    // The outcome is handed on even when the sheet went meanwhile: the work is done either way.
    const auto apply = self->m_planner.apply;
    // Copied while the controller certainly exists; after the wait its members may be gone.
    auto completion = self->completion;
    const QString actionName = PlanExecutor::actionName(plan);
    // The plan is passed as a copy because a result with failures puts it back under review. The
    // undo pointer is null if its manager has gone.
    Outcome outcome = co_await apply(plan, actionName, self->m_undo.data());
    if (!self) {
        if (completion)
            completion(std::move(outcome));
        co_return;
    }
    if (outcome.failures.empty()) {
        self->finish(std::move(outcome));
        co_return;
    }
    self->m_phase = Phase::with(Kind::review, std::move(plan));
    // Runs first; the failure text, colour and button below are then set over whatever it put
    // there.
    self->render();
    const PlanSheetWidgets& w = *self->m_widgets;
    const auto n = std::int64_t(outcome.failures.size());
    // Only the first failure is spelled out beside the count. The two-argument arg() fills both
    // places in one pass, so a "%1" inside the failure text stays as it is.
    w.summary->setText(plural(n, tr("%1 change failed: %2"), tr("%1 changes failed: %2", "plural"))
                           .arg(count(n), outcome.failures.front()));
    QPalette colors = w.summary->palette();
    colors.setColor(QPalette::WindowText, SystemColors::red());
    w.summary->setPalette(colors);
    w.applyButton->setText(tr("Done"));
    // applyOrDone() and updateApplyButton() read this property to tell Done from Apply.
    w.applyButton->setProperty("done", true);
    w.applyButton->setEnabled(true);
    self->m_pendingOutcome = std::move(outcome);
}

// Without a stored outcome this hands on none, just as cancel() does.
void PlanSheetController::done()
{
    finish(m_pendingOutcome);
}

void PlanSheetController::cancel()
{
    if (m_phase.kind == Kind::applying)
        return;
    // A plan still on its way now fails its generation check and cannot render into a sheet that
    // is ending.
    ++m_generation;
    finish(std::nullopt);
}

void PlanSheetController::finish(std::optional<Outcome> outcome)
{
    if (m_finished)
        return;
    // Set before the window and the completion are touched, so a call that comes back here returns
    // at once.
    m_finished = true;
    if (m_sheet) {
        // Hidden before close(): on a visible dialog QDialog's close event calls reject(), which
        // would lead back here, return early and leave the close ignored.
        m_sheet->hide();
        // The keyboard goes back to the window the sheet was on, as the window manager would.
        if (QWidget* window = m_sheet->parentWidget())
            window->activateWindow();
    }
    // Emptied before the call, so the function and what it captured are released here and not with
    // the controller.
    if (auto call = std::exchange(completion, nullptr))
        call(std::move(outcome));
    // Closing deletes the panel, and this controller with it.
    if (m_sheet)
        m_sheet->close();
}

} // namespace vf
