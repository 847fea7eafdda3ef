/*
 * Answers name conflicts without asking, by two coroutines that finish at once with one decision
 * for all, and tests the disk for a possible merge.
 */
#include "Transfers/TransferConflict.h"

#include "Transfers/TransferEngine+Owned.h"

namespace vf {

namespace {

QCoro::Task<ConflictResolution> answerKeepBoth(TransferConflict)
{
    co_return ConflictResolution{ConflictDecision::keepBoth, true};
}

QCoro::Task<ConflictResolution> answerReplace(TransferConflict)
{
    co_return ConflictResolution{ConflictDecision::replace, true};
}

} // namespace

bool TransferConflict::canMerge() const
{
    // The mode comes first, so only a copy touches the disk.
    return mode == TransferMode::copy && TransferEngine::isPlainFolder(source) && TransferEngine::isPlainFolder(existing);
}

const ConflictResolver ConflictResolver::keepBoth{&answerKeepBoth};
const ConflictResolver ConflictResolver::replace{&answerReplace};

} // namespace vf
