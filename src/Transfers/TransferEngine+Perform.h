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
// Called at named points of perform() ("after-landing", "after-exchange", "before-removing-source",
// "during-flush": the copy's disk has just been flushed and the original not yet compared) with
// the place of the copy, so tests can change the disk there or stop the process; none in normal
// runs.
using StepHook = void (*)(const char* point, const URL& target);
void setStepHook(StepHook hook);
} // namespace Testing

} // namespace vf::TransferEngine
