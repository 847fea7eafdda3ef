#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/URL.h"
#include "Transfers/TransferConflict.h"

#include <functional>
#include <optional>
#include <vector>

namespace vf {

class RemoteCopyStore;
class TransferQueue;
class UndoManager;

// What the shelf uses of the frontmost browser window and its active pane. The application
// builds it from the window each time the shelf asks, so the shelf never holds a window.
struct ShelfWindow {
    // The window's copy providers: what lies in a server's or a container's copy.
    CopyProviders copies;
    // The active pane shows a folder (not search results, recents or duplicates).
    bool showsFolder = false;
    // The folder new items go to: the active column's folder in column mode.
    std::optional<URL> targetDirectory;
    // The servers' copy trees of the window's remote layer.
    const RemoteCopyStore* serverCopies = nullptr;
    // The pane's server commands' copy onto a server folder.
    std::function<void(const std::vector<URL>& items, const URL& into, bool move)> serverCopy;
    TransferQueue* queue = nullptr;
    UndoManager* undo = nullptr;
    // Asks name conflicts with the conflict sheet on the window.
    ConflictResolver conflicts;
};

} // namespace vf
