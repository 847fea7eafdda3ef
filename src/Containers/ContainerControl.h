#pragma once

#include "Containers/ContainerStore.h"
#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Platform/Alert.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The commands on containers that panes, menus and the inspector's cards share: their texts,
// which actions a set of containers allows, running one with a confirmation and a report of
// failures, and a shell inside a container in the user's terminal. This library shows nothing
// itself: alerts go to the caller's presenter and the script to the caller's terminal opener.
// Main thread only.
namespace ContainerControl {

// Shows the alert (a sheet on the window when it can take one, else modal) and calls the
// response with the index of the chosen button, or -1.
using Present = std::function<void(Alert alert, std::function<void(int button)> response)>;
// Writes the script as a command file named after the title and opens it in the terminal;
// false when nothing was opened.
using OpenCommandFile = std::function<QCoro::Task<bool>(QString name, std::string body)>;

QString title(ContainerAction action);
// The symbol of the action's buttons.
QString symbol(ContainerAction action);
QString progress(ContainerAction action);
// The actions that apply to at least one of the containers, in the fixed order.
std::vector<ContainerAction> actions(const std::vector<ContainerInfo>& containers);

// The containers the action applies to that are not busy, in the given order.
std::vector<ContainerInfo> targets(ContainerAction action, const std::vector<ContainerInfo>& containers,
                                   const ContainerStore& store);
// Asked before stopping, restarting or pausing two or more containers; none otherwise.
std::optional<Alert> confirmation(ContainerAction action, const std::vector<ContainerInfo>& targets);
// The report of failed changes; at least one failure.
Alert failureAlert(const std::vector<ContainerStore::Failure>& failures);

// Asks when the confirmation rule says so, runs the action through the store and reports what
// failed; beeps when no container takes the action.
void run(ContainerAction action, std::vector<ContainerInfo> containers, Present present, ContainerStore& store);

// The self-deleting script that opens a shell in the container at `path` (bytes; empty means
// "/") through the docker or podman client talking to the engine's socket. The id is written
// unquoted: callers pass only ids that are container ids.
std::string terminalScript(const QString& id, std::string_view path, std::string_view socket);

// Opens a shell in a running container whose id is a container id, else beeps; also beeps when
// the terminal could not be opened. Returns at once.
void openTerminalOrBeep(ContainerInfo container, std::string path, ContainerEngine engine, OpenCommandFile open);

} // namespace ContainerControl
} // namespace vf
