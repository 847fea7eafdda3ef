#pragma once

#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneFilterDisplay.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneReactions.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneStatus.h"

namespace vf {

class BrowserServices;
class BrowserViewListingHost;
class PaneItemFacts;
class PaneModes;
class PaneNameEditor;
class PaneSelectionFacts;
class PaneSorting;
struct PaneState;

// A listing's way into the pane, by topic: the reads of the folder, the reactions to what changes
// it, the apply that puts it in the rows, search results in its place, what shows while there is
// none, the status line that sums it up and what shows the filter over it. Main thread only.
struct PaneListingTopics {
    // The pane's parts these are made over; they outlive them.
    struct Parts {
        BrowserServices& services;
        PaneState& state;
        BrowserPendingActions& pending;
        PaneModes& modes;
        PaneItemFacts& facts;
        PaneSelectionFacts& selectionFacts;
        PaneSorting& sorting;
        PaneNameEditor& nameEditor;
    };

    PaneListingTopics(BrowserViewListingHost& host, const Parts& parts);

    PaneReactions reactions;
    PaneEmptyState emptyState;
    PaneResultsView results;
    PaneListingApply listingApply;
    PaneReads reads;
    PaneStatus status;
    PaneFilterDisplay filterDisplay;
};

} // namespace vf
