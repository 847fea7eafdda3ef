/*
 * Runs a plan as one transaction, then turns what it changed into a history entry and an undo
 * step. Control passes from the read-only check through perform() and record() to the undo
 * registration, and stops early when the plan is refused or nothing changed. The outcome carries
 * failures back as sentences.
 */
#include "Plans/PlanExecutor.h"

#include "Plans/PlanTransaction.h"

#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Queue/FileCommands.h"

#include <QPointer>

#include <set>

namespace vf {

namespace PlanExecutor {

// Folder creation is noted apart and does not count as a kind: moves alone give "AI Move", moves
// with new folders "AI Organize". Mixed kinds, only new folders or no enabled steps give "AI
// Changes".
QString actionName(const Plan& plan)
{
    std::set<PlanStep::Kind> kinds;
    bool makesFolders = false;
    for (const PlanStep& step : plan.enabledSteps()) {
        if (step.kind == PlanStep::Kind::createFolder)
            makesFolders = true;
        else
            kinds.insert(step.kind);
    }
    if (kinds.size() == 1) {
        switch (*kinds.begin()) {
        case PlanStep::Kind::rename:
            return QStringLiteral("AI Rename");
        case PlanStep::Kind::trash:
            return QStringLiteral("AI Move to Trash");
        case PlanStep::Kind::move:
            return makesFolders ? QStringLiteral("AI Organize") : QStringLiteral("AI Move");
        // Never reached, because the loop keeps this kind out of the set.
        case PlanStep::Kind::createFolder:
            break;
        }
    }
    return QStringLiteral("AI Changes");
}

namespace {

// Every step counts, enabled or not: a plan that reaches into a read-only copy anywhere is refused.
bool touchesReadOnlyCopy(const Plan& plan, const CopyProviders& copies)
{
    for (const PlanStep& step : plan.steps) {
        if ((step.source && copies.contains(*step.source)) || (step.destination && copies.contains(*step.destination)))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<Outcome> apply(Plan plan, QString actionName, std::optional<QString> undoName, UndoManager* undoManager,
                           CopyProviders copies, OperationLog* log)
{
    // The coroutine suspends below, and either object may be destroyed meanwhile; a QPointer then
    // reads as null.
    const QPointer<UndoManager> undo(undoManager);
    const QPointer<OperationLog> history(log);
    // Decided before a transaction exists, so a refused plan leaves neither a history entry nor an
    // undo step.
    if (touchesReadOnlyCopy(plan, copies)) {
        Outcome refused;
        refused.failures.push_back(FileOps::insideArchiveError().message());
        co_return refused;
    }
    auto transaction = PlanTransaction::create(plan, copies, history ? &history->notifications() : nullptr);
    transaction->keepRecord(actionName);
    Outcome outcome;
    try {
        outcome = co_await transaction->perform();
    } catch (const Error& error) {
        // The phases turn every failure into a sentence; this only keeps the promise never to throw.
        outcome.failures.push_back(error.message());
    }
    // Failures are still returned, but a run that changed nothing is not recorded.
    if (!transaction->hasChanges())
        co_return outcome;
    const std::optional<QUuid> entry = co_await transaction->record(actionName, history);
    transaction->letGoOfRecord();
    // Tested after the last suspension; a co_await between the two registrations would split them
    // into separate turns.
    if (undo) {
        // Both registrations in one turn: the undo manager makes them one step.
        transaction->registerUndo(*undo, undoName.value_or(OperationLog::displayName(actionName)));
        if (entry)
            FileOps::registerLogMark(*entry, true, *undo, history);
    }
    co_return outcome;
}

} // namespace PlanExecutor

QCoro::Task<PlanExecutor::Outcome> applyPlan(FileCommands& commands, Plan plan, QString actionName, UndoManager* undo)
{
    // Without an undo name, apply() uses the history's display title.
    return PlanExecutor::apply(std::move(plan), std::move(actionName), std::nullopt, undo, commands.copies(),
                               &commands.history());
}

} // namespace vf
