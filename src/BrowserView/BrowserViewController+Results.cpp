/*
 * Shows search results, grouped results or a message in the pane in place of a folder. New matches
 * update the rows in place when the listing allows it; otherwise replaceResults rebuilds listing,
 * model and selection in a fixed order. The tally in m_results tells flat matches from grouped
 * summaries, which decides expansion and sorting. Folder names are localized by an asynchronous
 * task that applies its answer only while the same results are still shown.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/MediaInfoLoader.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneSides.h"
#include "Footprints/FolderSizer.h"
#include "Platform/Spawn.h"

namespace vf {

void BrowserViewController::showResults(const std::vector<FileEntry>& entries, std::int64_t total)
{
    const auto* matched = std::get_if<PaneResults::Matched>(&m_results.tally);
    // A pending selection forces a rebuild, because replaceResults is what applies and clears it.
    if (m_ordering.isShowingResults() && !pending.selection && matched && !m_loading.error
        && updateResultsInPlace(entries)) {
        localizeResultNames();
        // matched points into m_results.tally, so the totals are compared before the tally is
        // overwritten.
        if (matched->total == total)
            return;
        m_results.tally = PaneResults::Matched {total};
        contentDidChange();
        return;
    }
    // fill runs before replaceResults returns, so entries can be captured by reference.
    replaceResults(PaneResults::Matched {total}, [this, &entries] {
        // Without a chosen order the results keep the search's.
        m_listing.replace(entries, false, true, [this](FileNodes& nodes) { m_ordering.sort(nodes); });
    });
}

void BrowserViewController::replaceResults(PaneResults::Tally tally, const std::function<void()>& fill)
{
    // Read before the listing is refilled, because the model reset drops the selection; a pending
    // selection takes precedence over the current one.
    const std::vector<URL> keep = pending.selection ? *pending.selection : selectedURLs();
    enterResults();
    m_loading.showResults(true);
    m_facts->cancelPending();
    m_results.tally = std::move(tally);
    fill();
    localizeResultNames();
    m_model->setFoldersExpand(false);
    m_model->reset(m_listing.rows());
    // Groups show their members.
    if (m_outline && std::holds_alternative<PaneResults::Summary>(m_results.tally))
        m_outline->expandAll();
    pushContent(false);
    // Selecting waits until the model and the content hold the new rows.
    select(keep, false);
    pending.selection.reset();
    updateEmptyState();
    contentDidChange();
    selectionDidChange();
}

bool BrowserViewController::updateResultsInPlace(const std::vector<FileEntry>& entries)
{
    // In results this is true only once an order is chosen; without a choice the search's order is
    // kept.
    const bool sorted = !(m_ordering.isShowingResults() && !m_ordering.choice());
    const std::optional<FileNodes> updated = m_listing.updateResults(entries, sorted);
    // No value means the entries could not be taken in place and the caller must rebuild; an empty
    // set, handled below, means no row needs redrawing.
    if (!updated)
        return false;
    const ListOutline outline(*m_model, m_outline);
    const std::vector<URL> selection = selectedURLs();
    bool selectedChanged = false;
    for (const auto& node : *updated) {
        const std::optional<int> row = outline.row(*node);
        if (!row)
            continue;
        // The row being renamed keeps its editor.
        if (m_inlineRename.except({*row}, outline).empty())
            continue;
        m_model->refresh(node.get());
        selectedChanged = selectedChanged || std::find(selection.begin(), selection.end(), node->entry.url()) != selection.end();
    }
    if (updated->empty())
        return true;
    pushContent(false);
    contentDidChange();
    if (selectedChanged)
        selectionDidChange();
    return true;
}

void BrowserViewController::showGroups(const std::vector<ResultGroup>& groups, const QString& summary)
{
    replaceResults(PaneResults::Summary {summary}, [this, &groups] { m_listing.replaceGroups(groups); });
}

void BrowserViewController::showMessage(const QString& symbol, const QString& title, const QString& message)
{
    noteNavigationContextChanged();
    // The rename editor is closed before its row is cleared away.
    cancelInlineRename();
    enterResults();
    m_loading.showResults(false);
    m_facts->cancelPending();
    m_listing.clear();
    m_results.tally = PaneResults::Summary {};
    m_model->reset({});
    pushContent(false);
    show(EmptyState {true, symbol, title, message, {}});
    contentDidChange();
    selectionDidChange();
}

void BrowserViewController::updateMessage(const QString& symbol, const QString& title, const QString& message)
{
    // Only the message changes; listing, tally and selection stay as they are.
    show(EmptyState {true, symbol, title, message, {}});
}

void BrowserViewController::localizeResultNames()
{
    std::vector<std::shared_ptr<FileNode>> nodes;
    for (const auto& node : m_listing.nodes()) {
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
    // The generation is noted now so the task can tell later whether the listing was replaced.
    spawn(localizeNames(QPointer(this), m_listing.generation(), std::move(nodes)),
          "BrowserViewController.localizeResultNames");
}

QCoro::Task<void> BrowserViewController::localizeNames(QPointer<BrowserViewController> self, std::int64_t generation,
                                                       std::vector<std::shared_ptr<FileNode>> nodes)
{
    std::vector<FileEntry> sent;
    sent.reserve(nodes.size());
    for (const auto& node : nodes)
        sent.push_back(node->entry);
    std::vector<FileEntry> localized = co_await FileEntry::localizedNames(sent);
    // Dropped when the results changed or were left meanwhile, or a rename is being edited.
    if (!self || !self->m_ordering.isShowingResults() || self->m_listing.generation() != generation
        || self->m_inlineRename.isEditing())
        co_return;
    bool changed = false;
    for (std::size_t i = 0; i < nodes.size() && i < localized.size(); ++i) {
        // Answers are matched to nodes by position and used only where the node still holds the
        // entry that was sent. If three were sent and the second changed meanwhile, the first and
        // third can still take their new names.
        if (nodes[i]->entry == sent[i] && localized[i].displayName() != sent[i].displayName()) {
            nodes[i]->entry = localized[i];
            changed = true;
        }
    }
    if (changed) {
        // Match names are forgotten before the rows are sorted and shown under their new names.
        self->m_listing.forgetMatchNames();
        self->resultNamesLocalized();
    }
}

void BrowserViewController::resultNamesLocalized()
{
    // Resetting the model drops the selection, so it is noted here and restored once the new rows
    // are in.
    const std::vector<URL> selection = selectedURLs();
    // Grouped results keep the finder's order.
    if (!std::holds_alternative<PaneResults::Summary>(m_results.tally))
        m_listing.sort([this](FileNodes& nodes) { m_ordering.sort(nodes); });
    m_model->reset(m_listing.rows());
    if (m_outline && std::holds_alternative<PaneResults::Summary>(m_results.tally))
        m_outline->expandAll();
    pushContent(false);
    select(selection, false);
    contentDidChange();
}

} // namespace vf
