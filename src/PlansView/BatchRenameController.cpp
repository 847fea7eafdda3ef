/*
 * Reads the items, computes a preview of the renames in the background after each change of the
 * rules, and applies the plan last shown. Control runs from readItems() through update() and
 * preview() to show(), and later from apply() through applyPlan() to applied(). The coroutines are
 * static and hold the sheet by QPointer, because it can be deleted while they wait; they test the
 * pointer before they touch a member. m_previewTask lets a newer preview cancel the older one, and
 * m_isApplying shuts out edits, cancelling and a second apply.
 */
#include "PlansView/BatchRenameController.h"

#include "Platform/OneShot.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "PlansView/PlanListView.h"
#include "PlansView/PlanStepsModel.h"
#include "PlansView/RenameRuleControls.h"
#include "Support/OwnThread.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetColumn.h"
#include "WindowSheets/SheetFont.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include <QComboBox>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace vf {

namespace {

constexpr int columnWidth = 640;
constexpr int listHeight = 260;

QString counted(std::int64_t n, const char* one, const char* other)
{
    // The number is written the way the user's locale does, so 1200 reads "1,200" in US English.
    return plural(n, QCoreApplication::translate("BatchRenameController", one),
                  QCoreApplication::translate("BatchRenameController", other))
        .arg(QLocale().toString(qlonglong(n)));
}

// Resumes after the delay on this thread's event loop.
auto sleepFor(std::chrono::milliseconds delay)
{
    // The timer's callback holds its own reference, so the shot lives until the timer has fired.
    auto shot = std::make_shared<OneShot<bool>>();
    auto start = [shot, delay] { QTimer::singleShot(delay, [shot] { shot->answer(true); }); };
    return OneShot<bool>::wait(shot, std::move(start));
}

} // namespace

BatchRenameController::BatchRenameController(std::vector<URL> urls, URL baseFolder, UndoManager* undo,
                                             CopyProviders copies, OperationLog* history, Apply apply, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_urls(std::move(urls))
    , m_baseFolder(std::move(baseFolder))
    , m_undo(undo)
    , m_copies(std::move(copies))
    , m_history(history)
    , m_apply(apply ? std::move(apply) : Apply(&PlanExecutor::apply))
    , m_controls(new RenameRuleControls(this))
{
    setObjectName(QStringLiteral("batchRenameSheet"));
    loadView();
}

BatchRenameController::~BatchRenameController()
{
    // A preview may outlive the sheet; cancelling tells it that its result is no longer wanted.
    if (m_previewTask)
        m_previewTask->cancel();
}

QString BatchRenameController::renameItemsTitle(std::int64_t count)
{
    return counted(count, "Rename %1 Item", "Rename %1 Items");
}

const std::vector<PlanStep>& BatchRenameController::rows() const noexcept
{
    return m_list->steps()->steps();
}

void BatchRenameController::loadView()
{
    const auto count = std::int64_t(m_urls.size());
    setWindowTitle(renameItemsTitle(count));
    auto* title = new QLabel(renameItemsTitle(count));
    title->setFont(sheetFont(15, QFont::DemiBold));
    // Edits pass false and so wait out the pause; the first preview, after reading, passes true.
    connect(m_controls, &RenameRuleControls::changed, this, [this] { update(false); });
    QWidget* list = makeList();
    QWidget* footer = makeFooter();

    auto* stack = new QVBoxLayout;
    stack->setSpacing(12);
    stack->addWidget(title);
    // Adds 4 to the regular spacing of 12, so 16 separate the title from the mode selector.
    stack->addSpacing(16 - stack->spacing());
    stack->addWidget(m_controls->mode());
    stack->addWidget(m_controls->rulesStack());
    stack->addWidget(m_controls->includeExtension());
    stack->addWidget(list);
    stack->addWidget(footer);
    QWidget* column = SheetColumn::container(stack, {list, footer, m_controls->rulesStack()}, true).view;
    column->setFixedWidth(columnWidth);
    list->setFixedHeight(listHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog takes its layout's size hint: it can't be resized by hand, and it follows its
    // content when that grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(column);

    // Needs m_summary, which makeFooter() creates, so the footer must be built before this point.
    showSummary(counted(count, "Reading %1 item…", "Reading %1 items…"), SystemColors::secondaryLabel(palette()));
    spawn(readItems(this, m_urls), "batch rename: read items");
}

QWidget* BatchRenameController::makeList()
{
    // Rows painted by the list's delegate, not a widget each: a preview may hold thousands.
    m_list = new PlanListView;
    m_list->setObjectName(QStringLiteral("step"));
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return m_list;
}

QWidget* BatchRenameController::makeFooter()
{
    m_summary = new ElidedLabel(Qt::ElideRight);
    m_summary->setFont(sheetFont(12));
    // The text's length has no say in the width: the summary gets what the buttons leave, and a
    // longer text is elided.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_renameButton = new QPushButton(tr("Rename"));
    // Return presses Rename wherever the focus is; Escape goes through reject(), as Cancel does.
    m_cancelButton->setAutoDefault(false);
    m_renameButton->setAutoDefault(false);
    m_renameButton->setDefault(true);
    m_renameButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &BatchRenameController::cancel);
    connect(m_renameButton, &QPushButton::clicked, this, &BatchRenameController::apply);

    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_summary, 1);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_renameButton);
    return footer;
}

void BatchRenameController::present(QWidget* window)
{
    m_presenter = SheetPresenter::windowOf(window);
    setAttribute(Qt::WA_DeleteOnClose);
    SheetPresenter::presentDialog(this, window);
}

void BatchRenameController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can get several show events; only the first moves the focus, so a later one doesn't
    // pull it out of the field in use.
    if (!m_appeared) {
        m_appeared = true;
        m_controls->find()->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<void> BatchRenameController::readItems(QPointer<BatchRenameController> self, std::vector<URL> urls)
{
    if (!self)
        co_return;
    std::vector<PlanItem> items = co_await PlanItem::load(std::move(urls));
    if (!self)
        co_return;
    // Replaced as a whole and never changed in place, because preview threads read the vector
    // without a lock.
    self->m_items = std::make_shared<const std::vector<PlanItem>>(std::move(items));
    if (self->m_items->empty()) {
        self->showSummary(tr("These items couldn’t be read."), SystemColors::red());
        self->m_renameButton->setEnabled(false);
        co_return;
    }
    self->update(true);
}

void BatchRenameController::update(bool now)
{
    if (m_isApplying)
        return;
    // Taken even before the items are read, so that edits made meanwhile count in the first
    // preview.
    m_rules = m_controls->rules();
    if (m_items->empty())
        return;
    // Cancelled before emplace() replaces the source, while the older preview's token can still be
    // reached through it.
    if (m_previewTask)
        m_previewTask->cancel();
    m_previewTask.emplace();
    // m_plan belongs to the older rules until show() runs, so Rename is off in between.
    m_renameButton->setEnabled(false);
    spawn(preview(this, m_previewTask->token(), m_rules, m_items, m_baseFolder, now), "batch rename: preview");
}

QCoro::Task<void> BatchRenameController::preview(QPointer<BatchRenameController> self, CancelToken token,
                                                 RenameRules rules,
                                                 std::shared_ptr<const std::vector<PlanItem>> items, URL baseFolder,
                                                 bool now)
{
    if (!now)
        co_await sleepFor(debounce);
    // This is where a burst of edits shrinks to one preview: of edits at 0, 50 and 100 ms, the
    // first two are cancelled during their pauses and only the third goes on, at about 220 ms.
    if (token.isCancelled())
        co_return;
    // The validation looks at the disk: its own thread, not the main one.
    auto work = [rules = std::move(rules), items = std::move(items), baseFolder = std::move(baseFolder)] {
        return rules.plan(*items, baseFolder);
    };
    // An empty optional ends the preview without a word; the expected inside it carries a plan, or
    // a Problem for show() to report.
    std::optional<Preview> result = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    // Everything is tested again, since a newer edit, the end of the sheet or a press of Rename
    // may have come during the wait. A result shown while applying would overwrite the "Renaming…"
    // line and the plan.
    if (!result || token.isCancelled() || !self || self->m_isApplying)
        co_return;
    self->show(std::move(*result));
}

void BatchRenameController::show(Preview preview)
{
    if (!preview) {
        // Without a plan apply() returns at once, so nothing from before the bad pattern can be
        // applied.
        m_plan.reset();
        m_list->setSteps({}, m_baseFolder);
        showSummary(preview.error().message, SystemColors::red());
        m_renameButton->setEnabled(false);
        Q_EMIT previewShown();
        return;
    }
    Plan& plan = *preview;
    std::vector<PlanStep> rows;
    rows.reserve(plan.steps.size() + plan.excluded.size());
    // Copied, not moved: the plan keeps its own steps for apply().
    rows.insert(rows.end(), plan.steps.begin(), plan.steps.end());
    rows.insert(rows.end(), plan.excluded.begin(), plan.excluded.end());
    m_list->setSteps(std::move(rows), m_baseFolder);
    const auto renamed = std::int64_t(plan.steps.size());
    const auto refused = std::int64_t(plan.excluded.size());
    QStringList parts;
    // Three steps and one refusal read "3 items will be renamed · 1 can’t be renamed", in orange.
    parts << (renamed > 0 ? counted(renamed, "%1 item will be renamed", "%1 items will be renamed")
                          : tr("No names change"));
    if (refused > 0)
        parts << counted(refused, "%1 can’t be renamed", "%1 can’t be renamed");
    showSummary(parts.join(QStringLiteral(" · ")),
                refused > 0 ? SystemColors::orange() : SystemColors::secondaryLabel(palette()));
    m_renameButton->setEnabled(renamed > 0);
    // Moved only now, because the rows and counts above are read from it.
    m_plan = std::move(plan);
    Q_EMIT previewShown();
}

void BatchRenameController::showSummary(const QString& text, const QColor& colour)
{
    QPalette palette = m_summary->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_summary->setPalette(palette);
    m_summary->setText(text);
}

void BatchRenameController::apply()
{
    if (m_isApplying || !m_plan || m_plan->steps.empty())
        return;
    // Nothing sets this back, as applied() ends the sheet; until then update() and cancel() return
    // early.
    m_isApplying = true;
    if (m_previewTask)
        m_previewTask->cancel();
    m_renameButton->setEnabled(false);
    m_controls->setInputsEnabled(false);
    m_cancelButton->setEnabled(false);
    showSummary(tr("Renaming…"), SystemColors::secondaryLabel(palette()));
    const auto count = std::int64_t(m_plan->steps.size());
    // The plan is passed by value, so plan() still answers while the renames run.
    QCoro::Task<PlanExecutor::Outcome> applying =
        m_apply(*m_plan, QStringLiteral("Rename"), renameItemsTitle(count), m_undo.data(), m_copies, m_history);
    spawn(applyPlan(this, std::move(applying)), "batch rename: apply");
}

QCoro::Task<void> BatchRenameController::applyPlan(QPointer<BatchRenameController> self,
                                                   QCoro::Task<PlanExecutor::Outcome> applying)
{
    PlanExecutor::Outcome outcome = co_await std::move(applying);
    // If the sheet has gone by now, the outcome is dropped: no callback and no alert.
    if (self)
        self->applied(outcome);
}

void BatchRenameController::applied(const PlanExecutor::Outcome& outcome)
{
    // The window and the callback move into locals first, so the steps after the sheet ends don't
    // read them from it.
    const QPointer<QWidget> window = m_presenter;
    auto done = std::move(onApplied);
    // A moved-from std::function may hold anything; clearing it rules out a second call.
    onApplied = nullptr;
    // The base class's version, because this class's reject() leads to cancel(), which returns
    // while m_isApplying is set.
    QDialog::reject();
    if (done)
        done(outcome.results);
    if (!outcome.failures.empty() && window)
        SheetPresenter::present(failureAlert(outcome.failures), window, nullptr);
    // Only present() sets the attribute, so a sheet shown another way is deleted here, from the
    // event loop because this method is still running on it.
    if (!testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

Alert BatchRenameController::failureAlert(const std::vector<QString>& failures)
{
    QStringList lines;
    // Stops at whichever comes first: 7 failures list the first 5, and 2 list both.
    for (std::size_t i = 0; i < failures.size() && i < std::size_t(failuresShown); ++i)
        lines << failures[i];
    return Alert {tr("Some items couldn’t be renamed."), lines.join(QLatin1Char('\n')), {}};
}

void BatchRenameController::cancel()
{
    if (m_isApplying)
        return;
    if (m_previewTask)
        m_previewTask->cancel();
    // Calling this class's own reject() here would come straight back to cancel() without end.
    QDialog::reject();
}

void BatchRenameController::reject()
{
    // Qt calls reject() for Escape and for closing a visible dialog; going through cancel() keeps
    // both from ending the sheet in the middle of a rename.
    cancel();
}

} // namespace vf
