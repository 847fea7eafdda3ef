/*
 * Checks a source's present identity against the planned one.
 */
#include "Transfers/TransferItem.h"

namespace vf {

bool TransferItem::means(const std::optional<FileIdentity>& current) const noexcept
{
    if (!expected)
        return true;
    // Tested first, because dereferencing an empty optional is undefined.
    return current && *current == *expected;
}

} // namespace vf
