#pragma once

#include "Browser/CommandAlerts.h"
#include "FileOps/CreatedFolders.h"
#include "Platform/URL.h"
#include "Transfers/TransferConflict.h"
#include "Transfers/TransferMove.h"
#include "Trash/Trash.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class TransferQueue;
class UndoManager;

// Moves items out of a trash folder back to where they were: the origin from the history's
// entries first, then from the items' trash records. Missing folders on the way are made again
// and removed after the job when they stayed empty. The moves are one job of the transfer queue
// named "Put Back", undoable; each item's record goes once the item has left. Main thread.
namespace PutBack {

struct Folders {
    std::vector<TransferMove> moves;
    std::vector<CreatedFolders::Made> made;
    std::vector<CommandAlerts::Failure> failures;
};

// Looks the origins up, makes the folders, enqueues the job and explains what has no origin,
// all only while the window (if one was given) is still visible for the alerts. The history
// entries are read when called.
QCoro::Task<void> run(std::vector<URL> items, TransferQueue& queue, UndoManager* undo,
                      std::shared_ptr<AlertWindow> window, ConflictResolver conflicts, CommandAlerts alerts,
                      Trash::RecordReader records = {});

// Blocking: the moves of the items with an origin, making each origin's missing folders one
// level at a time, outermost first.
Folders makeFoldersNow(const std::vector<URL>& items, const std::map<URL, URL>& origins);
// The folders missing from `folder` upwards, outermost first; empty for "/".
std::vector<URL> missingFolders(const URL& folder);
// The explanation for items of unknown origin; none for no items.
std::optional<Alert> unknownOriginAlert(const std::vector<URL>& items);

} // namespace PutBack
} // namespace vf
