#pragma once

#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine.h"

// Repair in place of a folder that an earlier copy left with failed entries: the folders that
// copy made are kept (their identities stay valid for later retries and for undo), every file and
// link is copied again over the copy's own earlier version, missing folders are made, and nothing
// that is not provably the engine's own is touched. Blocking; runs on the job's worker queue.
namespace vf {
class TransferControl;
class TransferProgress;
} // namespace vf

namespace vf::TransferEngine {

// Whether the repair may run: the source and the destination are folders, the destination is
// the owned folder, and every entry at a place the source also has is owned and of the same kind
// (folder or not). Reads only.
bool canRepair(const URL& source, const URL& destination, const Identities& owned);

// The repair. Refused as a whole ("The items have moved or been changed since.", with
// destinationExisted) when canRepair is false; otherwise foreign or changed entries met on the
// way, unreadable originals and failed copies come back as entry errors. `created` lists what the
// repair kept or made, as it is at the end (also when cancelled). `hooks` go to each file's copy.
CopyOutcome repairOwnedDirectory(const URL& source, const URL& destination, const Identities& owned, bool clone,
                                 TransferControl& control, TransferProgress& progress, const CopyHooks& hooks = {});

namespace Testing {
// Called with "entered-folder" and the target folder each time the repair holds a folder's
// descriptor (adopted or made), so tests can cancel or look at open descriptors there; none in
// normal runs.
void setRepairHook(StepHook hook);
} // namespace Testing

} // namespace vf::TransferEngine
