/*
 * Maps container actions to words and back, decides which states an action fits and builds the end
 * of its request path. rawValue() is the one source of the words: containerAction() searches
 * through it and endpoint() extends it.
 */
#include "ContainerEngine/ContainerAction.h"

namespace vf {

QString rawValue(ContainerAction action)
{
    switch (action) {
    case ContainerAction::start: return QStringLiteral("start");
    case ContainerAction::stop: return QStringLiteral("stop");
    case ContainerAction::restart: return QStringLiteral("restart");
    case ContainerAction::pause: return QStringLiteral("pause");
    case ContainerAction::unpause: return QStringLiteral("unpause");
    }
    return {};
}

std::optional<ContainerAction> containerAction(const QString& rawValue)
{
    // An action missing from allContainerActions would have a word but not be found by it, so a
    // new enumerator belongs in both places.
    for (const ContainerAction action : allContainerActions)
        if (vf::rawValue(action) == rawValue)
            return action;
    return std::nullopt;
}

bool applies(ContainerAction action, ContainerInfo::State to)
{
    using State = ContainerInfo::State;
    // The states removing and unknown match no action, and pause and unpause are never offered
    // together.
    switch (action) {
    case ContainerAction::start: return to == State::created || to == State::exited || to == State::dead;
    case ContainerAction::stop: return to == State::running || to == State::paused || to == State::restarting;
    case ContainerAction::restart:
        return to == State::running || to == State::paused || to == State::created || to == State::exited;
    case ContainerAction::pause: return to == State::running;
    case ContainerAction::unpause: return to == State::paused;
    }
    return false;
}

QString endpoint(ContainerAction action)
{
    // The result may already hold a query ("stop?t=10", but plain "pause"), so a further parameter
    // would have to be joined to fit.
    if (action == ContainerAction::stop || action == ContainerAction::restart)
        return rawValue(action) + QStringLiteral("?t=10");
    return rawValue(action);
}

} // namespace vf
