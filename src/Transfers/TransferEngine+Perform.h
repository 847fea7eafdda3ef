#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferItem.h"
#include "Transfers/TransferItemResult.h"

#include <optional>

namespace vf {
class TransferControl;
class TransferProgress;
}

namespace vf::TransferEngine {

// The per-item switches a job hands to the engine.
struct Options {
    bool verify = false;        // read every copied file back and compare it by SHA-256
    bool clone = true;          // clone files on copy-on-write disks
    bool sanitizeCopy = false;  // the source lies in a read-only copy whose markings must go
    std::optional<URL> sanitizationBoundary{};   // the folder that clean-up is confined to
};

// Carries out one planned item (rename in place, or copy; land; verify; clean a copy out of a
// read-only copy; replace an existing item; remove the original of a move) and answers what it
// did. Blocks; never throws. What a failed or cancelled attempt created is removed again, as far
// as it still has the identity it had when created.
TransferItemResult perform(int index, const TransferItem& item, const Options& options, TransferControl& control,
                           TransferProgress& progress);

namespace Testing {
// Called at named points of perform() with the place of the copy, so tests can change the disk
// there or stop the process; none in normal runs. The points: "mid-tree" (after each file copied
// inside a folder), "after-landing", "before-replace-flush" (before a replacement is flushed),
// "after-exchange", "after-setting-aside" (the replaced item is in the Trash, the new one not yet
// in place), "before-removing-source" and "during-flush" (a move's copy has just been flushed and
// the original not yet compared).
using StepHook = void (*)(const char* point, const URL& target);
void setStepHook(StepHook hook);
} // namespace Testing

} // namespace vf::TransferEngine
