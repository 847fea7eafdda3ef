#include "Plans/PlanExecutor.h"

#include <set>

namespace vf {

namespace PlanExecutor {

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
        case PlanStep::Kind::createFolder:
            break;
        }
    }
    return QStringLiteral("AI Changes");
}

} // namespace PlanExecutor

} // namespace vf
