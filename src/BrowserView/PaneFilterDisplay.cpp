#include "BrowserView/PaneFilterDisplay.h"

#include "BrowserView/PaneModes.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserResorting.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneSorting.h"

namespace vf {

namespace {

// The first shown item that is not a group header, inside a group when the first row is one.
const FileNode* firstMatch(const FileNodes& rows)
{
    for (const std::shared_ptr<FileNode>& node : rows) {
        if (!node->isGroupHeader())
            return node.get();
        if (node->children && !node->children->empty())
            return node->children->front().get();
    }
    return nullptr;
}

} // namespace

PaneFilterDisplay::PaneFilterDisplay(PaneFilterDisplayHost& host, Parts parts) : m_host(host), m_parts(parts) {}

void PaneFilterDisplay::show(const QString& text, bool preservingSelection)
{
    const BrowserListing& listing = m_parts.listing;
    const BrowserOrdering& ordering = m_parts.ordering;
    // A cleared filter gives the rows back their order; results without a chosen order keep
    // the order they were found in.
    if (text.isEmpty() && !(ordering.isShowingResults() && !ordering.choice()))
        m_parts.sorting.resorting().schedule();
    const std::vector<URL> selection = preservingSelection ? m_host.selectedURLs() : std::vector<URL> {};
    // The selection the pane puts back is not the user's choice; the first match of what the
    // user typed is.
    const bool applying = m_parts.listingApply.isApplying();
    if (preservingSelection)
        m_parts.listingApply.setApplying(true);
    m_parts.model.setFoldersExpand(listing.filter().isEmpty() && !ordering.isShowingResults());
    m_parts.model.reset(listing.rows());
    if (preservingSelection)
        m_host.select(selection, false);
    else if (FileCollectionController* shown = m_parts.modes.shown()) {
        // The mode shows the matches now, and its first one is selected there as in the list.
        m_parts.modes.pushContent(false);
        if (const FileNode* first = firstMatch(listing.rows()))
            shown->select({first->entry.url()}, true);
    } else {
        selectFirstRow();
    }
    m_parts.listingApply.setApplying(applying);
    if (FilterPill* pill = m_host.filterPill())
        pill->update(text, static_cast<int>(listing.rows().size()));
    m_parts.emptyState.update();
    // The reset dropped the selection without a word: the window's status and inspector follow.
    m_host.contentDidChange();
}

void PaneFilterDisplay::selectFirstRow()
{
    FileOutlineView* outline = m_parts.outline;
    if (!outline)
        return;
    ListingModel& model = m_parts.model;
    for (QModelIndex index = model.index(0, 0); index.isValid(); index = outline->indexBelow(index)) {
        const auto node = model.node(index);
        if (!node)
            return;
        if (node->isGroupHeader())
            continue;
        outline->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        outline->scrollTo(index);
        return;
    }
}

} // namespace vf
