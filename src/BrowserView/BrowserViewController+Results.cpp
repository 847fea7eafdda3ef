#include "BrowserView/BrowserViewController.h"

#include "Browser/MediaInfoLoader.h"
#include "BrowserView/ListingModel.h"
#include "Footprints/FolderSizer.h"

namespace vf {

void BrowserViewController::showResults(const std::vector<FileEntry>& entries, std::int64_t total)
{
    const std::vector<URL> keep = pending.selection ? *pending.selection : selectedURLs();
    enterResults();
    m_loading.showResults(true);
    m_sizer->cancelPending();
    m_mediaInfo->cancelPending();
    m_results.tally = PaneResults::Matched {total};
    // Without a chosen order the results keep the search's.
    m_listing.replace(entries, false, true, [this](FileNodes& nodes) { m_ordering.sort(nodes); });
    m_model->setFoldersExpand(false);
    m_model->reset(m_listing.rows());
    select(keep, false);
    pending.selection.reset();
    updateEmptyState();
    contentDidChange();
    selectionDidChange();
}

void BrowserViewController::showMessage(const QString& symbol, const QString& title, const QString& message)
{
    noteNavigationContextChanged();
    cancelInlineRename();
    enterResults();
    m_loading.showResults(false);
    m_sizer->cancelPending();
    m_mediaInfo->cancelPending();
    m_listing.clear();
    m_results.tally = PaneResults::Summary {};
    m_model->reset({});
    show(EmptyState {true, symbol, title, message, {}});
    contentDidChange();
    selectionDidChange();
}

} // namespace vf
