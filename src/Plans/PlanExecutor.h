#pragma once

#include "Copies/CopyProviders.h"
#include "Plans/PlanModel.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vf {

class FileCommands;
class OperationLog;
class UndoManager;

namespace PlanExecutor {

struct Outcome {
    int applied = 0;
    std::vector<QString> failures;   // one full sentence per failure, in order
    std::vector<URL> results;        // where each renamed/moved item is now, in order
};

// Applies plan.enabledSteps() as one transaction; records one history entry under actionName and,
// when undo is given, one undo step named undoName (or the history's display title of actionName).
// Never throws: failures come back as sentences.
QCoro::Task<Outcome> apply(Plan plan, QString actionName, std::optional<QString> undoName,
                           UndoManager* undo, CopyProviders copies, OperationLog* history);
QString actionName(const Plan& plan);   // "AI Rename", "AI Move to Trash", "AI Organize", "AI Move", "AI Changes"

} // namespace PlanExecutor

// The file-command facade's apply (a free function so Queue/ need not know Plans/).
QCoro::Task<PlanExecutor::Outcome> applyPlan(FileCommands& commands, Plan plan, QString actionName, UndoManager* undo);

// Posted (NotificationCenter, object = the transaction) after each undo or redo, never after the first apply.
inline constexpr const char* planTransactionDidFinish = "VellFilesPlanTransactionDidFinish";

} // namespace vf
