#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"
#include "Transfers/TransferFailure.h"
#include "Transfers/TransferItem.h"
#include "Transfers/TransferMove.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// What the engine did with one item.
struct TransferItemResult {
    TransferItem::Outcome outcome = TransferItem::Outcome::failed;
    URL destination{};   // the item's destination, never changed by the engine
    std::vector<TransferFailure> failures{};   // in the order met
    // An existing item moved to the Trash to make room: from the destination to its Trash place.
    std::optional<TransferMove> replaced{};
    std::optional<FileIdentity> replacedIdentity{};   // read before it went to the Trash
    bool sourceRemoved = false;
    // The item placed at the destination; kept when a later step fails.
    std::optional<FileIdentity> landed{};
    // Every entry the engine created for this item, by full path, as it was when created.
    std::map<std::string, FileIdentity> created{};
};

} // namespace vf
