#pragma once

#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/TempTree.h"

#include <cstdint>
#include <memory>

namespace vf::test {

// An operation history sealed with a fixed key in a folder of the test's own: finished jobs are
// recorded there, never in the user's history. Two calls over one folder read the same file.
inline std::unique_ptr<OperationLog> privateLog(const TempTree& folder, const CopyProviders& copies = CopyProviders())
{
    SecureStorage::Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(11 + i);
    const URL directory = URL::fileURL(folder.root(), true);
    auto storage =
        std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
    return std::make_unique<OperationLog>(std::move(storage), copies, NotificationCenter::shared());
}

} // namespace vf::test
