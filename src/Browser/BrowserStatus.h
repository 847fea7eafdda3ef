#pragma once

#include "Browser/PaneResults.h"
#include "Browser/VolumeSpace.h"
#include "Model/FileEntry.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// A pane's status line and free-space tooltip, computed from what the pane knows at the moment
// it is asked.
class BrowserStatus {
    Q_DECLARE_TR_FUNCTIONS(BrowserStatus)

public:
    // The known size of a folder, without starting a measurement; none while unknown.
    using FolderSize = std::function<std::optional<std::int64_t>(const FileEntry&)>;

    bool isLoaded = false;            // a listing or a failure has been shown for the folder
    bool hasError = false;            // the last read of the folder failed
    bool hasPartialListing = false;   // the shown listing is an intermediate one
    std::optional<VolumeSpace> volumeSpace;
    std::int64_t nodeCount = 0;       // top-level items of the listing
    std::int64_t rowCount = 0;        // rows visible under the filter
    bool detailsUnreadable = false;   // every item is known by its name only (a folder without search permission)
    QString filter;
    bool isShowingResults = false;
    PaneResults results;              // consulted only while results are shown
    // Hands each selected entry to the function, in place: a selection of every row of a big
    // folder is visited, never copied.
    using VisitSelection = std::function<void(const std::function<void(const FileEntry&)>&)>;
    VisitSelection selection;
    FolderSize folderSize;

    // Counts, loading state, selection size and free space joined by "  ·  "; "" when there is
    // nothing to say.
    QString statusText() const;
    // Used, free and reclaimable space, one per line; none while results are shown or the
    // volume's space is unknown.
    std::optional<QString> volumeSpaceDescription() const;

    // The total size of the selected entries; none when any size is unknown.
    std::optional<std::int64_t> selectionSize() const;

private:
    struct SelectionSummary {
        std::int64_t count = 0;
        std::optional<std::int64_t> size = 0;
    };
    SelectionSummary selectionSummary() const;
};

} // namespace vf
