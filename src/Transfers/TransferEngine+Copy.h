#pragma once

#include "Platform/Copier.h"
#include "Transfers/TransferEngine.h"

#include <functional>
#include <optional>
#include <string>

// Copying: one copier run over a whole item (a file, a link or a folder tree) that records what
// failed, what it made and what it read; the restart of a partly failed cloning copy of a folder
// as one whole-tree clone; and the export copy out of read-only copies. Blocking; the job's runs
// happen on its worker queue.
namespace vf {
class TransferControl;
class TransferProgress;
} // namespace vf

namespace vf::TransferEngine {

// Whether files can be cloned from the source to the destination (a path not yet made): one
// disk, of a file system that clones (XFS, btrfs).
bool canClone(const std::string& source, const std::string& destination);

// Seams for tests: `observe` sees every report of the copier before the copy session does (to
// change the disk at a known moment), `cloneTree` stands in for the whole-tree clone and
// `canClone` for the question whether the disk can clone.
struct CopyHooks {
    std::function<void(Platform::Copier::What, Platform::Copier::Stage, const char* source, const char* destination)>
        observe{};
    int (*cloneTree)(const std::string& source, const std::string& destination) = &Platform::cloneTree;
    bool (*canClone)(const std::string& source, const std::string& destination) = &TransferEngine::canClone;
};

// One copy run: never over an existing destination, links copied as links, cloning where
// allowed and possible.
CopyOutcome copyfile(const URL& source, const URL& destination, bool clone, TransferControl& control,
                     TransferProgress& progress, const CopyHooks& hooks = {});

// A copy run that first refuses an existing destination and, for a cloning copy of a folder that
// left entry errors where everything at the destination is its own, starts again as one
// whole-tree clone (and, where that clone fails, as a plain copy). Only where the disks can
// clone: elsewhere the tree would be copied twice to report the same failed entries.
CopyOutcome copy(const URL& source, const URL& destination, bool clone, TransferControl& control,
                 TransferProgress& progress, const CopyHooks& hooks = {});

// The same two with a map of what an earlier attempt created at the destination: that folder is
// then repaired in place (repairOwnedDirectory) instead of refused; with none, as above.
CopyOutcome copyfile(const URL& source, const URL& destination, const std::optional<Identities>& replacingOwned,
                     bool clone, TransferControl& control, TransferProgress& progress);
CopyOutcome copy(const URL& source, const URL& destination, const std::optional<Identities>& replacingOwned, bool clone,
                 TransferControl& control, TransferProgress& progress);

// Copies an item of a read-only copy (server, container, archive) to a new place for a file
// promise, the clipboard or an export, and makes the result an ordinary item; answers the
// identities of everything it made. Never leaves a partial export: on any failure what it made is
// removed and FileOpsError fileWriteUnknown is thrown. A null control is a control of its own.
Identities copyForExport(const URL& source, const URL& destination, TransferControl* control = nullptr,
                         const CopyHooks& hooks = {});

} // namespace vf::TransferEngine
