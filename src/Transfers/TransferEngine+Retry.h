#pragma once

#include "Files/FileIdentity.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferFailure.h"
#include "Transfers/TransferItem.h"
#include "Transfers/TransferItemResult.h"

#include <optional>
#include <vector>

// A second attempt at an item that an earlier attempt placed only in part: the entries that failed
// to copy or to verify are copied again (a partly copied folder is repaired in place), verified
// again when asked, and the original of a move is removed once nothing failed. It never starts
// over and writes only where the retry target recorded with a failure shows that the place, the
// folders above it and what the earlier attempt made there are unchanged. Blocks; never throws.
namespace vf {
class TransferControl;
class TransferProgress;
} // namespace vf

namespace vf::TransferEngine {

// Retries the item `index` of a job; `landed` is the identity the item landed with in the earlier
// attempt, `failures` that attempt's failures of the item. Answers done, partial, failed or
// cancelled; the result's failures are only those this retry met (or, when the source is no longer
// the planned one, the given failures unchanged).
TransferItemResult retry(int index, const TransferItem& item, const std::optional<FileIdentity>& landed,
                         const std::vector<TransferFailure>& failures, const Options& options, TransferControl& control,
                         TransferProgress& progress);

// The failures a retry works on, in the given order: copy and verify failures with a destination,
// each pair of source and destination once, and none that the repair of another one's folder
// copies anyway.
std::vector<TransferFailure> retryFailures(const std::vector<TransferFailure>& failures);

} // namespace vf::TransferEngine
