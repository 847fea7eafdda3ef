/*
 * Builds the pane's listing topics over parts the pane already has and wires them to one another.
 * Each topic gets the loading, listing and ordering of the same pane state, so they all work on
 * one listing, and most also get the host to call back. Control is not passed on here: once built,
 * the topics reach each other through the references handed over in the constructor.
 */
#include "BrowserView/PaneListingTopics.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewListingHost.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneList.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneSorting.h"
#include "BrowserView/PaneState.h"

namespace vf {

namespace {

// Makes a new PaneList at each call, by value, so each topic that takes one has its own over the
// same model and widgets. The name editor has to exist by then, as its renaming() is called here.
PaneList listOf(const PaneListingTopics::Parts& parts)
{
    const PaneWidgets& widgets = parts.state.widgets;
    return PaneList(parts.state.model, widgets.outline, widgets.cells, widgets.columnLayout,
                    parts.nameEditor.renaming());
}

} // namespace

// Members are built in the order the header declares them, whatever the order written here.
// emptyState comes before results, listingApply, reads and filterDisplay, which take it; reads
// follows reactions, results and listingApply; status calls results.record(), so results must be
// complete. Moving a declaration up past one it uses would hand over an unbuilt object.
// Destruction runs in reverse, so users go before what they refer to.
PaneListingTopics::PaneListingTopics(BrowserViewListingHost& host, const Parts& parts)
    : reactions(host, parts.services, parts.state.listing, parts.state.ordering, parts.state.loading, parts.modes,
                parts.facts, parts.selectionFacts, parts.sorting, listOf(parts)),
      emptyState(parts.state.loading, parts.state.listing, parts.state.ordering),
      results(host, PaneResultsView::Parts {parts.modes, parts.pending, parts.state.loading, parts.state.listing,
                                            parts.state.ordering, parts.sorting, parts.nameEditor.renaming(),
                                            parts.facts, emptyState, listOf(parts)}),
      listingApply(host, PaneListingApply::Parts {parts.state.loading, parts.state.listing, parts.state.ordering,
                                                  parts.pending, parts.nameEditor, emptyState, parts.sorting,
                                                  parts.selectionFacts, parts.services.tags(),
                                                  parts.services.preferences(), parts.state.applications,
                                                  listOf(parts), parts.modes}),
      reads(host, PaneReads::Parts {parts.services.tags(), parts.services.preferences(), parts.state.applications,
                                    parts.state.loading, parts.state.listing, parts.state.ordering, parts.pending,
                                    parts.nameEditor, emptyState, results, parts.sorting, parts.facts, reactions,
                                    listingApply, listOf(parts), parts.services.git(), parts.services.watchHub()}),
      status(parts.selectionFacts, parts.state.loading, parts.state.listing, parts.state.ordering, results.record()),
      filterDisplay(host, PaneFilterDisplay::Parts {parts.modes, parts.state.listing, parts.state.ordering,
                                                    parts.sorting, parts.state.model, parts.state.widgets.outline,
                                                    emptyState, listingApply})
{
}

} // namespace vf
