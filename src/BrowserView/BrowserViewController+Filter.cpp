#include "BrowserView/BrowserViewController.h"

#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"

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

void BrowserViewController::showFilter(const QString& text, bool preservingSelection)
{
    // A cleared filter gives the rows back their order; results without a chosen order keep
    // the order they were found in.
    if (text.isEmpty() && !(m_ordering.isShowingResults() && !m_ordering.choice()))
        m_sorting->resorting().schedule();
    const std::vector<URL> selection = preservingSelection ? selectedURLs() : std::vector<URL> {};
    // The selection the pane puts back is not the user's choice; the first match of what the
    // user typed is.
    const bool applying = m_isApplyingListing;
    if (preservingSelection)
        m_isApplyingListing = true;
    m_model->setFoldersExpand(m_listing.filter().isEmpty() && !m_ordering.isShowingResults());
    m_model->reset(m_listing.rows());
    if (preservingSelection)
        select(selection, false);
    else if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        // The mode shows the matches now, and its first one is selected there as in the list.
        pushContent(false);
        if (const FileNode* first = firstMatch(m_listing.rows()))
            shown->select({first->entry.url()}, true);
    } else {
        selectFirstRow();
    }
    m_isApplyingListing = applying;
    if (m_filterPill)
        m_filterPill->update(text, static_cast<int>(m_listing.rows().size()));
    m_emptyState->update();
    // The reset dropped the selection without a word: the window's status and inspector follow.
    contentDidChange();
}

void BrowserViewController::selectFirstRow()
{
    if (!m_outline)
        return;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = m_outline->indexBelow(index)) {
        const auto node = m_model->node(index);
        if (!node)
            return;
        if (node->isGroupHeader())
            continue;
        m_outline->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_outline->scrollTo(index);
        return;
    }
}

} // namespace vf
