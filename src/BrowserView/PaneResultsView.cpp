/*
 * Puts results into a pane in place of its folder's listing and takes them out again. New matches
 * first try to update the rows already shown. If that fails, or for groups, the listing is
 * refilled and the model, shown mode, selection and window are brought up to date in turn; a
 * message clears the listing instead. The kept tally tells plain matches from groups and messages,
 * and later steps choose by it whether to update in place, expand or sort. Folder names are
 * localized by a coroutine that outlives the call, so it checks the listing's generation before
 * writing back.
 */
#include "BrowserView/PaneResultsView.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserRenaming.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneSides.h"
#include "BrowserView/PaneSorting.h"
#include "Platform/Spawn.h"

#include <algorithm>
#include <utility>

namespace vf {

PaneResultsView::PaneResultsView(PaneResultsViewHost& host, Parts parts) : m_host(host), m_parts(parts) {}

void PaneResultsView::enter()
{
    // A repeated call must stop here: it would store the icon size used for results over the
    // folder's own, and leave() would then bring back the wrong one.
    if (m_parts.ordering.isShowingResults())
        return;
    m_host.cancelPendingActions();
    m_results.folderIconSize = m_parts.modes.iconSize();
    m_parts.ordering.beginResults();
    m_parts.modes.installActiveView();
    ListOutline outline(m_parts.list.model(), m_parts.list.outline());
    m_results.makeRoomForWhere(outline);
    if (ListColumnLayout* columns = m_parts.list.columnLayout())
        columns->fitNameColumn();
    // The filter is emptied in the listing and in the pill alike, so text typed for the folder
    // does not go on narrowing the results.
    m_host.filtering().cancel();
    m_parts.listing.setFilter(QString());
    m_parts.listing.applyFilter();
    if (FilterPill* pill = m_host.filterPill())
        pill->update(QString(), 0);
    m_parts.sorting.syncSortDescriptor();
}

void PaneResultsView::leave()
{
    if (!m_parts.ordering.isShowingResults())
        return;
    m_parts.ordering.endResults();
    // The folder's icon size comes back without being remembered as the user's.
    const std::optional<double> iconSize = std::exchange(m_results.folderIconSize, std::nullopt);
    if (iconSize)
        m_parts.modes.setIconSize(*iconSize);
    m_parts.modes.installActiveView();
    if (iconSize && m_parts.modes.currentMode() == BrowserViewMode::grid)
        m_parts.modes.presentations().grid(m_parts.modes).setIconSize(m_parts.modes.iconSize(), false);
    ListOutline outline(m_parts.list.model(), m_parts.list.outline());
    m_results.restoreColumns(outline);
    if (ListColumnLayout* columns = m_parts.list.columnLayout())
        columns->fitNameColumn();
    m_parts.sorting.syncSortDescriptor();
}

void PaneResultsView::show(const std::vector<FileEntry>& entries, std::int64_t total)
{
    // Null while groups or a message are shown, so matches that follow those take the full
    // replacement. A pending selection forces it as well, because only replaceResults() applies
    // and clears one.
    const auto* matched = std::get_if<PaneResults::Matched>(&m_results.tally);
    if (m_parts.ordering.isShowingResults() && !m_parts.pending.selection && matched && !m_parts.loading.error
        && updateResultsInPlace(entries)) {
        localizeResultNames();
        // With 40 found and the same items arriving again, nothing more is done; if the total is
        // now 55, the rows stay and only the tally and the window's reading of it change.
        if (matched->total == total)
            return;
        m_results.tally = PaneResults::Matched {total};
        m_host.contentDidChange();
        return;
    }
    replaceResults(PaneResults::Matched {total}, [this, &entries] {
        // Without a chosen order the results keep the search's.
        m_parts.listing.replace(entries, false, true, [this](FileNodes& nodes) { m_parts.ordering.sort(nodes); });
    });
}

void PaneResultsView::replaceResults(PaneResults::Tally tally, const std::function<void()>& fill)
{
    BrowserPendingActions& pending = m_parts.pending;
    // Read before enter() and the refill change what the pane shows. A pending selection wins over
    // the current one.
    const std::vector<URL> keep = pending.selection ? *pending.selection : m_host.selectedURLs();
    enter();
    m_parts.loading.showResults(true);
    m_parts.facts.cancelPending();
    // Set before the groups are expanded below, since that step asks the tally what is being
    // shown.
    m_results.tally = std::move(tally);
    fill();
    localizeResultNames();
    ListingModel& model = m_parts.list.model();
    model.setFoldersExpand(false);
    model.reset(m_parts.listing.rows());
    // Groups show their members.
    if (FileOutlineView* outline = m_parts.list.outline();
        outline && std::holds_alternative<PaneResults::Summary>(m_results.tally))
        outline->expandAll();
    // Laid out now rather than on the view's next pass, which came after the first paint of the
    // results: that paint showed the old rows' scroll bar, and the window was painted again.
    if (FileOutlineView* outline = m_parts.list.outline(); outline && outline->isVisible())
        outline->doItemsLayout();
    m_parts.modes.pushContent(false);
    // The model reset has dropped the selection, so it is made again once the new rows are in
    // place.
    m_host.select(keep, false);
    pending.selection.reset();
    m_parts.emptyState.update();
    m_host.contentDidChange();
    m_host.selectionDidChange();
}

bool PaneResultsView::updateResultsInPlace(const std::vector<FileEntry>& entries)
{
    const BrowserOrdering& ordering = m_parts.ordering;
    // False while results show without a chosen order, true once an order is chosen. show() has
    // already checked that results are showing.
    const bool sorted = !(ordering.isShowingResults() && !ordering.choice());
    const std::optional<FileNodes> updated = m_parts.listing.updateResults(entries, sorted);
    // No value means the rows must be replaced; an empty list means nothing differs, which counts
    // as success and notifies nobody.
    if (!updated)
        return false;
    const std::vector<URL> selection = m_host.selectedURLs();
    bool selectedChanged = false;
    for (const auto& node : *updated) {
        // The row being renamed keeps its editor.
        if (!m_parts.list.isRedrawable(*node))
            continue;
        m_parts.list.model().refresh(node.get());
        selectedChanged = selectedChanged || std::find(selection.begin(), selection.end(), node->entry.url()) != selection.end();
    }
    if (updated->empty())
        return true;
    m_parts.modes.pushContent(false);
    m_host.contentDidChange();
    // The selection itself has not moved, but an item in it has new facts to be read.
    if (selectedChanged)
        m_host.selectionDidChange();
    return true;
}

void PaneResultsView::showGroups(const std::vector<ResultGroup>& groups, const QString& summary)
{
    replaceResults(PaneResults::Summary {summary}, [this, &groups] { m_parts.listing.replaceGroups(groups); });
}

void PaneResultsView::showMessage(const QString& symbol, const QString& title, const QString& message)
{
    m_host.noteNavigationContextChanged();
    // The edit ends before the listing that holds its row is cleared.
    m_parts.modes.cancelInlineRename();
    enter();
    m_parts.loading.showResults(false);
    m_parts.facts.cancelPending();
    m_parts.listing.clear();
    // Being no Matched tally, this keeps the next show() from trying an in-place update on the
    // emptied listing.
    m_results.tally = PaneResults::Summary {};
    m_parts.list.model().reset({});
    m_parts.modes.pushContent(false);
    m_parts.emptyState.showNotice(symbol, title, message);
    m_host.contentDidChange();
    m_host.selectionDidChange();
}

void PaneResultsView::updateMessage(const QString& symbol, const QString& title, const QString& message)
{
    m_parts.emptyState.showNotice(symbol, title, message);
}

void PaneResultsView::localizeResultNames()
{
    // Shared ownership keeps the nodes alive during the wait, even if the listing drops them.
    std::vector<std::shared_ptr<FileNode>> nodes;
    for (const auto& node : m_parts.listing.nodes()) {
        if (node->isGroupHeader()) {
            if (!node->children)
                continue;
            for (const auto& child : *node->children) {
                if (child->entry.isDirectory())
                    nodes.push_back(child);
            }
        } else if (node->entry.isDirectory()) {
            nodes.push_back(node);
        }
    }
    if (nodes.empty())
        return;
    // The generation is taken now, after the listing was filled, and compared when the names
    // arrive.
    spawn(localizeNames(QPointer(this), m_parts.listing.generation(), std::move(nodes)),
          "BrowserViewController.localizeResultNames");
}

// Static, with the pane held by a QPointer, because the pane may be destroyed while the names are
// awaited.
QCoro::Task<void> PaneResultsView::localizeNames(QPointer<PaneResultsView> self, std::int64_t generation,
                                                 std::vector<std::shared_ptr<FileNode>> nodes)
{
    std::vector<FileEntry> sent;
    sent.reserve(nodes.size());
    for (const auto& node : nodes)
        sent.push_back(node->entry);
    std::vector<FileEntry> localized = co_await FileEntry::localizedNames(sent);
    // Dropped when the results changed or were left meanwhile, or a rename is being edited.
    if (!self || !self->m_parts.ordering.isShowingResults() || self->m_parts.listing.generation() != generation
        || self->m_parts.rename.isEditing())
        co_return;
    bool changed = false;
    for (std::size_t i = 0; i < nodes.size() && i < localized.size(); ++i) {
        // An entry that changed during the wait no longer equals the copy sent, so it keeps its
        // newer state. Of two folders sent, one refreshed meanwhile is skipped and the other still
        // takes its name.
        if (nodes[i]->entry == sent[i] && localized[i].displayName() != sent[i].displayName()) {
            nodes[i]->entry = localized[i];
            changed = true;
        }
    }
    if (changed) {
        self->m_parts.listing.forgetMatchNames();
        self->resultNamesLocalized();
    }
}

void PaneResultsView::resultNamesLocalized()
{
    // Saved ahead of the reset, which loses both the selection and the expanded groups; both are
    // restored below.
    const std::vector<URL> selection = m_host.selectedURLs();
    // Grouped results keep the finder's order.
    if (!std::holds_alternative<PaneResults::Summary>(m_results.tally))
        m_parts.listing.sort([this](FileNodes& nodes) { m_parts.ordering.sort(nodes); });
    m_parts.list.model().reset(m_parts.listing.rows());
    if (FileOutlineView* outline = m_parts.list.outline();
        outline && std::holds_alternative<PaneResults::Summary>(m_results.tally))
        outline->expandAll();
    m_parts.modes.pushContent(false);
    m_host.select(selection, false);
    m_host.contentDidChange();
}

} // namespace vf
