#pragma once

#include "Dev/ProjectInfo.h"
#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/URL.h"

#include <functional>
#include <memory>
#include <vector>

namespace vf {

class FileCommands;
class UndoManager;

namespace ProjectActions {

// The question of the clean-up: the folders, their sizes, what it frees. "Move to Trash" is
// destructive and never the default; "Cancel" answers Return and Escape.
Alert cleanAlert(const std::vector<ProjectArtifact>& artifacts);

// Asks on the window as a sheet, then moves every folder of the artifacts, in order, to the
// Trash with undo on `undo` (the window's; may be none). The completion runs once, on the main
// thread: with the moved folders, or with none when nothing was moved (no artifacts, cancelled,
// the window gone, or the move failed: then its error is shown on the window). Main thread only.
void confirmClean(std::vector<ProjectArtifact> artifacts, const std::shared_ptr<AlertWindow>& window,
                  FileCommands& files, UndoManager* undo, std::function<void(std::vector<URL>)> completion);

} // namespace ProjectActions
} // namespace vf
