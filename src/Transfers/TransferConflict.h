#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Transfers/TransferItem.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace vf {

// An incoming item that would land where an item of the same name already is.
struct TransferConflict {
    TransferMode mode = TransferMode::copy;
    URL source{};
    URL existing{};
    int remaining = 1;   // this question and those still to come in the job's pass
    // Fires when the asking job is cancelled: a question still up goes away, answered stop.
    CancelToken cancel{};

    // Only a copy of one plain folder onto another can be merged. Looks at the disk.
    bool canMerge() const;
};

// The answer to one conflict.
struct ConflictResolution {
    ConflictDecision decision = ConflictDecision::stop;
    bool applyToAll = false;
};

// Asks how to resolve a conflict; `resolve` is called and awaited on the main thread.
struct ConflictResolver {
    using Function = std::function<QCoro::Task<ConflictResolution>(TransferConflict)>;

    Function resolve;

    // Answer at once, for every conflict, without asking.
    static const ConflictResolver keepBoth;
    static const ConflictResolver replace;
};

} // namespace vf
