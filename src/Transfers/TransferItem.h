#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <cstdint>
#include <optional>

namespace vf {

// The answer to a name conflict at an item's destination.
enum class ConflictDecision { replace, keepBoth, skip, merge, stop };

// The kind of a whole job and of a conflict question.
enum class TransferMode { copy, move };

// The state of a queue job.
enum class TransferState { queued, scanning, running, paused, finished, failed, cancelled };

// Queued, scanning, running and paused jobs are still to finish.
constexpr bool isActive(TransferState state) noexcept
{
    return state == TransferState::queued || state == TransferState::scanning || state == TransferState::running
        || state == TransferState::paused;
}

// One planned item of a copy or move job. A plain value, safe to hand between threads.
struct TransferItem {
    enum class Operation {
        rename,           // moved in place on one disk by renaming
        copy,             // copied; the source stays
        copyThenDelete,   // copied, then the source removed
    };

    enum class Outcome { pending, done, partial, failed, skipped, cancelled };

    URL source{};
    URL destination{};   // the new item's own path, not its folder
    Operation operation = Operation::copy;
    std::optional<ConflictDecision> decision{};
    bool copyStyleName = false;   // the job names it as a copy; the engine does not read it
    std::int64_t bytes = 0;
    int files = 1;
    std::optional<FileIdentity> expected{};   // the source's identity when the job was planned
    Outcome outcome = Outcome::pending;

    // Whether the identity the source has now is the one planned with: anything counts when
    // nothing was recorded, a vanished source never does.
    bool means(const std::optional<FileIdentity>& current) const noexcept;
};

} // namespace vf
