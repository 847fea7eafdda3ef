#pragma once

#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Model/DirectoryLoader.h"
#include "Model/Listing.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// How panes, columns and previews read folders: four functions over the folder loader, so a
// preview can put in its own and copies are refreshed in one place. Callable from any thread
// with an event loop; nothing blocks the caller.
struct DirectoryReader {
    // Folders with more entries are refused in previews.
    static constexpr std::size_t kPreviewLimit = 50'000;

    using ListingFunction = std::function<QCoro::Task<Listing>(URL folder, bool showHidden,
                                                               ApplicationsFolders applications, CancelToken token)>;
    using BatchesFunction =
        std::function<QCoro::Task<void>(URL folder, bool showHidden, ApplicationsFolders applications,
                                        DirectoryLoader::Receive receive, CancelToken token)>;
    using InvalidateFunction = std::function<QCoro::Task<void>(URL folder)>;
    using ItemsFunction = std::function<QCoro::Task<std::vector<std::optional<FileEntry>>>(std::vector<URL> items)>;

    // The live reader over the folder loader and the given copy providers.
    explicit DirectoryReader(CopyProviders copies);
    // A reader made of given functions: `listing` serves read and previewRead; without
    // `batches`, readBatches hands the whole listing over as one complete batch.
    DirectoryReader(InvalidateFunction invalidate, ListingFunction listing, BatchesFunction batches = {});

    // The whole listing; a cancelled token stops the read (with vf::Cancelled) at its next item.
    ListingFunction read;
    // The listing for a preview; more than kPreviewLimit entries fail with FileError tooLarge.
    ListingFunction previewRead;
    // The listing in batches, in order, the last one complete; ends with the first failure of
    // the read or of `receive`.
    BatchesFunction readBatches;
    // Whoever keeps the folder's listing must read it again; nothing for a local folder.
    InvalidateFunction invalidate;
    // Listed items read again one by one, in order; none for an item that is gone. A reader made
    // of given functions reads them from the disk.
    ItemsFunction readItems;
};

} // namespace vf
