#pragma once

#include "ContainerEngine/ContainerInfo.h"

#include <QString>

#include <array>
#include <optional>

namespace vf {

// What can be done to a running or stopped container.
enum class ContainerAction { start, stop, restart, pause, unpause };

inline constexpr std::array allContainerActions {ContainerAction::start, ContainerAction::stop,
                                                 ContainerAction::restart, ContainerAction::pause,
                                                 ContainerAction::unpause};

// The word that names the action to the engine and in stored form.
QString rawValue(ContainerAction action);
// The action named by exactly that word (letter case included), none for any other.
std::optional<ContainerAction> containerAction(const QString& rawValue);
// Whether the action is offered for a container in that state.
bool applies(ContainerAction action, ContainerInfo::State to);
// The last part of the engine's request path: stop and restart give the container 10 seconds
// before it is killed.
QString endpoint(ContainerAction action);

} // namespace vf
