#pragma once

#include "Browser/PaneResults.h"
#include "Browser/SelectionSum.h"
#include "Browser/VolumeSpace.h"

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
    // The selection's count and size, asked only for the status line: the pane keeps it between
    // changes of a big selection.
    std::function<SelectionSum()> selection;

    // Counts, loading state, selection size and free space joined by "  ·  "; "" when there is
    // nothing to say.
    QString statusText() const;
    // Used, free and reclaimable space, one per line; none while results are shown or the
    // volume's space is unknown.
    std::optional<QString> volumeSpaceDescription() const;

    // The total size of the selected entries; none when any size is unknown.
    std::optional<std::int64_t> selectionSize() const;

private:
    SelectionSum selectionSum() const { return selection ? selection() : SelectionSum {}; }
};

} // namespace vf
