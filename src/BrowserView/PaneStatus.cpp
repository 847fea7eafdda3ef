/*
 * Builds a fresh BrowserStatus from the pane's live state each time a text is asked for, and lets
 * that object word it. Nothing is cached here, so what the constructor's references point at must
 * outlive this object.
 */
#include "BrowserView/PaneStatus.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserStatus.h"
#include "Browser/PaneResults.h"

#include <algorithm>

namespace vf {

PaneStatus::PaneStatus(const PaneStatusHost& host, const BrowserLoading& loading, const BrowserListing& listing,
                       const BrowserOrdering& ordering, const PaneResults& results)
    : m_host(host), m_loading(loading), m_listing(listing), m_ordering(ordering), m_results(results)
{
}

QString PaneStatus::text() const
{
    return status(true).statusText();
}

std::optional<QString> PaneStatus::volumeSpaceDescription() const
{
    return status(false).volumeSpaceDescription();
}

// An empty listing does not count as unreadable, although none_of alone would be true for it.
BrowserStatus PaneStatus::status(bool withSelection) const
{
    BrowserStatus status;
    status.isLoaded = m_loading.isLoaded;
    status.hasError = bool(m_loading.error);
    status.hasPartialListing = m_loading.hasPartialListing;
    status.volumeSpace = m_loading.volumeSpace;
    status.nodeCount = static_cast<std::int64_t>(m_listing.nodes().size());
    status.rowCount = static_cast<std::int64_t>(m_listing.rows().size());
    // Stops at the first item with details, so an ordinary folder costs one look.
    status.detailsUnreadable = !m_listing.nodes().empty()
        && std::ranges::none_of(m_listing.nodes(), [](const auto& node) { return node->entry.hasDetails(); });
    status.filter = m_listing.filter();
    status.isShowingResults = m_ordering.isShowingResults();
    status.results = m_results;
    // Handed over as a callback, so the sum is not computed here. It refers to the host, so the
    // status must not be kept longer than the host lives.
    if (withSelection)
        status.selection = [&host = m_host] { return host.selectionSum(); };
    return status;
}

} // namespace vf
