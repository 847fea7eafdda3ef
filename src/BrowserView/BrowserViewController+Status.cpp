/*
 * Turns the pane's current state into the text of its status line and the description of its
 * volume space. Both calls gather a fresh snapshot and let it do the wording, so nothing here can
 * go stale between calls.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserStatus.h"

#include <algorithm>

namespace vf {

namespace {

// An empty folder does not count as unreadable: the details flag needs at least one node and none
// with details. With five nodes of which one has details, it stays false.
BrowserStatus statusOf(const BrowserViewController& pane, const BrowserLoading& loading, const BrowserListing& listing,
                       const BrowserOrdering& ordering, const PaneResults& results, std::vector<FileEntry> selected)
{
    BrowserStatus status;
    status.isLoaded = loading.isLoaded;
    status.hasError = bool(loading.error);
    status.hasPartialListing = loading.hasPartialListing;
    status.volumeSpace = loading.volumeSpace;
    status.nodeCount = static_cast<std::int64_t>(listing.nodes().size());
    status.rowCount = static_cast<std::int64_t>(listing.rows().size());
    // Stops at the first item with details, so an ordinary folder costs one look.
    status.detailsUnreadable = !listing.nodes().empty()
        && std::ranges::none_of(listing.nodes(), [](const auto& node) { return node->entry.hasDetails(); });
    status.filter = listing.filter();
    status.isShowingResults = ordering.isShowingResults();
    status.results = results;
    status.selectedEntries = std::move(selected);
    // Folder sizes count once measured.
    status.folderSize = [&pane](const FileEntry& entry) {
        // The callback refers to the pane, so the snapshot must not outlive it; both callers use
        // theirs within one expression.
        const auto size = pane.knownFolderSize(entry.url());
        // An unmeasured folder gives no value, which differs from a measured size of 0 bytes.
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
    return status;
}

} // namespace

QString BrowserViewController::statusText() const
{
    return statusOf(*this, m_loading, m_listing, m_ordering, m_results, selectedEntries()).statusText();
}

std::optional<QString> BrowserViewController::volumeSpaceDescription() const
{
    // Passes an empty selection, which spares a walk over the selected items.
    return statusOf(*this, m_loading, m_listing, m_ordering, m_results, {}).volumeSpaceDescription();
}

} // namespace vf
