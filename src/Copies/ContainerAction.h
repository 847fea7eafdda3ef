#pragma once

#include <QString>

namespace vf {

// What can be done to a running or stopped container.
enum class ContainerAction { start, stop, restart, pause, unpause };

// The word that names the action to the engine and in stored form.
inline QString rawValue(ContainerAction action)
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

} // namespace vf
