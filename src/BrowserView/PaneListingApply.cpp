#include "BrowserView/PaneListingApply.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserRenaming.h"
#include "Browser/OffMain.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/OutlineRows.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneSorting.h"
#include "Prefs/Prefs.h"
#include "Support/PathSpelling.h"
#include "Tags/TagStore.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vf {
namespace {

// Listings at least this long are freed on the pool when another folder's rows replace them.
constexpr std::size_t kFreedApartFrom = 1 << 14;

// Moves the current row off the ascending top-level `rows` about to go, to where the selection
// would move it once its run went (the row above, else the row below). Moved by the removal
// itself, the view scrolled to it with the model between two runs and laid every row out from
// the half-spliced rows: most of the half second 1,000 trashed rows of a million held the window.
void moveCurrentOffRows(QItemSelectionModel* selection, const QAbstractItemModel& model, const std::vector<int>& rows)
{
    const QModelIndex current = selection ? selection->currentIndex() : QModelIndex();
    if (rows.empty() || !current.isValid() || current.parent().isValid())
        return;
    const auto at = std::ranges::lower_bound(rows, current.row());
    if (at == rows.end() || *at != current.row())
        return;
    auto first = at;
    while (first != rows.begin() && *std::prev(first) == *first - 1)
        --first;
    auto last = at;
    while (std::next(last) != rows.end() && *std::next(last) == *last + 1)
        ++last;
    QModelIndex to;
    if (*first > 0)
        to = model.index(*first - 1, current.column());
    else if (*last + 1 < model.rowCount())
        to = model.index(*last + 1, current.column());
    selection->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
}

// The grid's dots and the menu's tag row know a folder's tags from its first sight, whatever the
// mode: they are asked for with its listing. The items of a big folder ask for theirs as they
// are drawn.
void readTagsWith(const ListingUpdate& listing, TagStore& store)
{
    if (std::max(listing.count, listing.size()) > TagStore::maxReadWithListing)
        return;
    for (std::size_t i = 0; i < listing.size(); ++i)
        store.prefetch(listing.entry(i).locationKey());
}

// Every top-level row selected, as one block (Select All).
bool selectsEveryRow(const QTreeView& view)
{
    const QItemSelection selection = view.selectionModel()->selection();
    const int rows = view.model()->rowCount();
    return rows > 0 && selection.size() == 1 && !selection.front().parent().isValid() && selection.front().top() == 0
           && selection.front().bottom() == rows - 1;
}

} // namespace

PaneListingApply::PaneListingApply(PaneListingApplyHost& host, Parts parts) : m_host(host), m_parts(std::move(parts))
{
}

// How a listing goes in, decided once from the options, the pane's order and what the user had.
struct PaneListingApply::ApplyPlan {
    ApplyOptions options;
    // What is selected once the rows are in.
    std::vector<URL> selection;
    bool inOrder = false;
    bool anchored = false;
    // A batch that only adds rows goes in as rows inserted in place: the rows, the selection and
    // the expanded folders stay as they are, and nothing costs more than the batch and one pass
    // over the row pointers.
    bool asInsertion = false;
    // A whole listing in the pane's order is compared with the shown one: rows that came, went or
    // changed are inserted, removed or redrawn, and the rest stays.
    bool asChanges = false;
    // Large listings under a filter are matched away from the main thread; until the match
    // lands the rows keep their membership.
    bool filterInTask = false;
    // What the user had: expanded folders (a listing that replaces the rows loses them) and, for
    // a streaming read into a list the user scrolled, the row at the top.
    std::vector<std::shared_ptr<FileNode>> expanded;
    QPersistentModelIndex anchor;
    int anchorDistance = 0;
};

void PaneListingApply::apply(ListingUpdate listing, const ApplyOptions& options)
{
    const std::int64_t generation = m_parts.loading.reads().generation();
    // A reload would close the name being edited: the listing waits for the edit to end.
    BrowserRenaming& renaming = m_parts.nameEditor.renaming();
    if (renaming.isEditing()) {
        renaming.hold(BrowserRenaming::HeldListing {std::move(listing), options.preservingState, options.fromTop,
                                                    options.sortedBy, generation, options.complete,
                                                    options.progressive});
        return;
    }
    renaming.dropHeldListing();
    m_isApplying = true;
    m_parts.sorting.forgetInitialSort();
    m_host.view();
    // Select All while the folder streams in takes the rows still to come too: each arriving row
    // would split the selection, and a million pieces keep the window busy for minutes; not so the
    // one match of a filter.
    const bool everyRow = outline() && m_parts.loading.hasPartialListing && m_host.filtering().currentText().isEmpty()
                          && selectsEveryRow(*outline());
    m_reselectingEveryRow = everyRow;
    const PaneSelectionFacts::Joined joined =
        everyRow && listing.isBatch ? m_parts.selectionFacts.join(listing) : PaneSelectionFacts::Joined {};
    const std::size_t rowsJoined = std::size_t(model().rowCount()) + listing.size();
    if (everyRow)
        outline()->selectionModel()->clear();

    if (!m_parts.ordering.isShowingResults())
        readTagsWith(listing, m_parts.tags);
    ApplyPlan plan = planApply(listing, options);
    keepUserState(plan);
    model().setFoldersExpand(m_parts.listing.filter().isEmpty() && !m_parts.ordering.isShowingResults());
    if (!plan.anchored)
        m_parts.loading.cancelChildren();
    putRows(std::move(listing), plan);
    m_parts.loading.isLoaded = true;
    m_parts.loading.hasPartialListing = !options.complete;
    if (!m_parts.ordering.isShowingResults())
        m_host.folderListingApplied();

    if (m_parts.loading.reads().generation() == generation)
        restoreUserState(plan);
    if (everyRow && m_parts.loading.reads().generation() == generation) {
        m_parts.selectionFacts.selectEveryTopRow();
        if (std::size_t(model().rowCount()) == rowsJoined)
            m_parts.selectionFacts.keep(joined);
    }
    m_reselectingEveryRow = false;
    if (m_parts.loading.reads().generation() == generation)
        finishApply(plan);
    m_isApplying = false;
}

PaneListingApply::ApplyPlan PaneListingApply::planApply(const ListingUpdate& listing,
                                                        const ApplyOptions& options) const
{
    ApplyPlan plan;
    plan.options = options;
    const std::optional<BrowserOrdering::Snapshot> rowsOrder = m_parts.sorting.rowsOrder();
    const std::optional<BrowserOrdering::Snapshot> snapshot = rowsOrder ? rowsOrder : m_parts.ordering.snapshot();
    plan.inOrder = options.sortedBy && snapshot && *options.sortedBy == *snapshot;
    plan.anchored = options.preservingState && options.progressive;
    plan.asInsertion = listing.isBatch && plan.anchored && plan.inOrder;
    if (m_parts.pending.selection)
        plan.selection = *m_parts.pending.selection;
    else if (options.preservingState && !plan.asInsertion)
        plan.selection = m_host.selectedURLs();
    plan.asChanges = !listing.isBatch && !options.progressive && options.preservingState && plan.inOrder;
    plan.filterInTask = options.preservingState && !m_host.filtering().currentText().isEmpty()
                        && listing.count > BrowserListing::kSynchronousFilterLimit;
    return plan;
}

void PaneListingApply::keepUserState(ApplyPlan& plan) const
{
    if (plan.options.preservingState && !plan.asInsertion) {
        for (const int row : model().expandableRows()) {
            const QModelIndex index = model().index(row, 0);
            if (outline()->isExpanded(index))
                plan.expanded.push_back(model().node(index));
        }
    }
    // A list at its top stays there: a freshly opened folder shows its first rows.
    if (plan.anchored && outline()->verticalScrollBar()->value() > 0) {
        const QModelIndex top = outline()->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            plan.anchor = top;
            plan.anchorDistance = outline()->visualRect(top).top();
        }
    }
}

void PaneListingApply::putRows(ListingUpdate listing, const ApplyPlan& plan)
{
    bool applied = false;
    if (plan.asInsertion)
        applied = insertRows(listing, plan);
    else if (plan.asChanges) {
        applyChangedRows(listing, plan);
        applied = true;
    }
    if (!applied) {
        BrowserListing::Sort sort;
        if (!plan.options.progressive && plan.inOrder) {
            sort = [this](FileNodes& nodes) {
                for (const auto& node : nodes) {
                    if (node->children)
                        m_parts.ordering.sort(*node->children);
                }
            };
        } else if (!plan.inOrder || plan.asInsertion) {
            sort = [this](FileNodes& nodes) { m_parts.ordering.sort(nodes); };
        }
        // Rows of another folder that replace a long listing: its nodes are freed on the pool,
        // as freeing a million of them held the window for most of a second (Back, Forward).
        FileNodes leaving;
        if (!plan.options.preservingState && m_parts.listing.nodes().size() >= kFreedApartFrom)
            leaving = m_parts.listing.nodes();
        m_parts.listing.replace(std::move(listing), plan.options.preservingState, !plan.filterInTask, sort);
        model().reset(m_parts.listing.rows());
        if (!leaving.empty())
            releaseOffMain(std::move(leaving));
        // Storage kept for a long list's layout goes with its rows (a read stopped half-way
        // never reaches the end that lets it go).
        if (outline())
            OutlineRows::dropSpareRoom(*outline());
    }
}

bool PaneListingApply::insertRows(ListingUpdate& listing, const ApplyPlan& plan)
{
    // The last batch's rows show before its paths are indexed (settleListing), and so do those of
    // a paced list, indexed in the turns before the next hand-over (indexListing): at 3,000,000
    // rows indexing a hand-over's rows was up to half of the longest stall.
    const bool indexLater = plan.options.complete || m_parts.listing.nodes().size() >= BatchPacing::kPacedFrom;
    // A long list's new layout is built while the listing and the model take the batch.
    std::shared_ptr<OutlineRows::LayoutAhead> ahead;
    if (m_parts.modes.currentMode() == BrowserViewMode::list && outline() && listing.isBatch
        && m_parts.listing.filter().isEmpty() && m_parts.listing.rows().size() == m_parts.listing.nodes().size()
        && model().rows().size() == m_parts.listing.nodes().size() && listing.positions.size() == listing.size())
        ahead = OutlineRows::layOutAhead(*outline(), listing.positions);
    if (const auto added = m_parts.listing.insert(listing, !plan.filterInTask, indexLater)) {
        if (!plan.options.complete && indexLater && !std::exchange(m_indexing, true))
            QTimer::singleShot(0, this, &PaneListingApply::indexListing);
        if (m_parts.listing.filter().isEmpty() && m_parts.listing.rows().size() == m_parts.listing.nodes().size()
            && model().rows().size() + added->size() == m_parts.listing.rows().size()) {
            // Other view modes follow the list's rows run by run; the list alone takes them as
            // one change.
            FileOutlineView& list = *outline();
            if (m_parts.modes.currentMode() == BrowserViewMode::list
                && model().rowCount() >= OutlineRows::kOneChangeFrom
                && OutlineRows::canInsertAsOneChange(list)) {
                OutlineRows::insertAsOneChange(
                    list, listing.positions, [&] { model().insertAsOneChange(std::move(*added), listing.positions); },
                    std::move(ahead));
            } else {
                // Rows moved in place would copy the layout the one built ahead still shares.
                ahead.reset();
                OutlineRows::insertInOnePass(list, [&] { model().insert(std::move(*added), listing.positions); });
            }
        } else {
            ahead.reset();
            // Filtered rows are laid out anew: the selection goes with them, not away.
            const std::vector<URL> kept = m_parts.pending.selection ? plan.selection : m_host.selectedURLs();
            model().reset(m_parts.listing.rows());
            m_host.select(kept, false);
        }
        return true;
    }
    // Not the listing the batch was made for: the batch joins the shown entries, sorted.
    std::vector<KeyedEntry> all;
    all.reserve(m_parts.listing.nodes().size() + listing.size());
    for (const auto& node : m_parts.listing.nodes())
        all.push_back(KeyedEntry {node->entry, node->nameKey()});
    for (const auto& node : listing.nodes)
        all.push_back(KeyedEntry {node->entry, node->nameKey()});
    for (KeyedEntry& entry : listing.entries)
        all.push_back(std::move(entry));
    listing = ListingUpdate::whole(std::move(listing.folder), std::move(all));
    return false;
}

void PaneListingApply::applyChangedRows(ListingUpdate& listing, const ApplyPlan& plan)
{
    const BrowserListing::Changes changes = m_parts.listing.update(listing.takeEntries(), !plan.filterInTask);
    for (const auto& node : m_parts.listing.nodes()) {
        if (node->children)
            m_parts.ordering.sort(*node->children);
    }
    if (m_parts.listing.filter().isEmpty() && m_parts.listing.rows().size() == m_parts.listing.nodes().size()
        && model().rows().size() + changes.inserted.size() - changes.removed.size() == m_parts.listing.rows().size())
        model().apply(m_parts.listing.rows(), changes);
    else
        model().reset(m_parts.listing.rows());
}

void PaneListingApply::restoreUserState(const ApplyPlan& plan)
{
    if (plan.options.fromTop)
        m_parts.list.scrollToTop();
    for (const auto& node : plan.expanded) {
        if (!node || m_parts.listing.node(node->entry.locationKey()) != node)
            continue;
        outline()->expand(model().indexOf(node.get()));
        if (!plan.options.progressive || !node->children) {
            std::vector<URL> inside;
            const std::string prefix = node->entry.url().path() + "/";
            for (const URL& url : plan.selection) {
                if (url.path().starts_with(prefix))
                    inside.push_back(url);
            }
            loadChildren(node, std::move(inside));
        }
    }
    // Rows inserted in place keep the selection the user made; only what waits to be
    // selected is selected again.
    if (!plan.asInsertion || m_parts.pending.selection)
        m_host.select(plan.selection, !(plan.options.progressive && !m_parts.pending.selection));
}

void PaneListingApply::finishApply(const ApplyPlan& plan)
{
    if (plan.options.complete) {
        model().dropSpareRoom();
        if (outline())
            OutlineRows::dropSpareRoom(*outline());
        // After the rows are painted: the repaint is posted at low priority, after timers due now.
        QTimer::singleShot(kSettleAfterPaintMilliseconds, this, &PaneListingApply::settleListing);
    }
    noteAppliedSelection();
    if (plan.filterInTask) {
        // The pending selection waits for the match.
    } else if (plan.options.complete) {
        m_parts.pending.selection.reset();
    } else if (m_parts.pending.selection) {
        bool allListed = true;
        for (const URL& url : *m_parts.pending.selection)
            allListed = allListed && m_parts.listing.node(url) != nullptr;
        if (allListed)
            m_parts.pending.selection.reset();
    }
    if (plan.anchor.isValid()) {
        QScrollBar* bar = outline()->verticalScrollBar();
        OutlineRows::layOutIfDue(*outline());
        bar->setValue(bar->value() + outline()->visualRect(plan.anchor).top() - plan.anchorDistance);
    }
    if (plan.filterInTask) {
        m_parts.emptyState.update();
        m_host.filtering().match(m_host.filtering().currentText(), true);
    } else {
        m_parts.nameEditor.beginPendingRename();
        m_parts.emptyState.update();
    }
    m_host.contentDidChange();
    m_host.selectionDidChange();
}

void PaneListingApply::settleListing()
{
    // At a million rows the whole rest took tens of milliseconds in one turn.
    constexpr std::size_t slotsPerTurn = 1 << 16;
    if (!m_parts.listing.settle(slotsPerTurn))
        QTimer::singleShot(0, this, &PaneListingApply::settleListing);
}

void PaneListingApply::indexListing()
{
    // A turn's share as the settling after the read takes it.
    constexpr std::size_t slotsPerTurn = 1 << 16;
    m_indexing = !m_parts.listing.indexSome(slotsPerTurn);
    if (m_indexing)
        QTimer::singleShot(0, this, &PaneListingApply::indexListing);
}

void PaneListingApply::receive(ListingUpdate listing, const ApplyOptions& options)
{
    if (!options.progressive) {
        apply(std::move(listing), options);
        return;
    }
    const std::int64_t generation = m_parts.loading.reads().generation();
    const std::size_t rows = listing.count;
    std::optional<ListingUpdate> now = m_pacing.take(std::move(listing), generation, options.complete, rows);
    if (!now) {
        m_pacedOptions = options;
        armPacedTimer();
        return;
    }
    apply(std::move(*now), options);
    m_pacing.shown();
}

void PaneListingApply::armPacedTimer()
{
    const auto wait = m_pacing.wait();
    if (!wait || std::exchange(m_pacedTimerArmed, true))
        return;
    QTimer::singleShot(*wait, this, &PaneListingApply::showPacedBatchesWhenDue);
}

void PaneListingApply::showPacedBatchesWhenDue()
{
    m_pacedTimerArmed = false;
    const auto wait = m_pacing.wait();
    if (wait && wait->count() > 0)
        armPacedTimer();
    else
        showPacedBatches();
}

void PaneListingApply::showPacedBatches()
{
    std::optional<ListingUpdate> waiting = m_pacing.release(m_parts.loading.reads().generation());
    if (!waiting)
        return;
    apply(std::move(*waiting), m_pacedOptions);
    m_pacing.shown();
}

bool PaneListingApply::applyHeldListing()
{
    std::optional<BrowserRenaming::HeldListing> held =
        m_parts.nameEditor.renaming().takeHeldListing(m_parts.loading.reads().generation());
    if (held)
        apply(std::move(held->listing), {.preservingState = held->preservingState,
                                         .fromTop = held->fromTop,
                                         .sortedBy = held->sortedBy,
                                         .complete = held->complete,
                                         .progressive = held->progressive});
    BrowserFiltering& filtering = m_host.filtering();
    if (filtering.deferredText())
        filtering.match(filtering.matchingText().value_or(*filtering.deferredText()), true);
    return held.has_value();
}

void PaneListingApply::applyItems(std::vector<ListingDeltas::Read> reads)
{
    m_host.view();
    // Large listings under a filter are matched again away from the main thread.
    const bool filterInTask = !m_host.filtering().currentText().isEmpty()
                              && m_parts.listing.nodes().size() > BrowserListing::kSynchronousFilterLimit;
    // What the user sees stays: the row at the top of a scrolled list, the selection.
    QPersistentModelIndex anchor;
    int anchorDistance = 0;
    if (outline()->verticalScrollBar()->value() > 0) {
        anchor = outline()->indexAt(QPoint(1, 1));
        if (anchor.isValid())
            anchorDistance = outline()->visualRect(anchor).top();
    }
    const std::size_t rowsBefore = model().rows().size();
    const BrowserOrdering& ordering = m_parts.ordering;
    const auto before = [&ordering](const FileEntry& a, const FileEntry& b) { return ordering.isOrderedBefore(a, b); };
    const BrowserListing::Changes changes =
        ListingDeltas::apply(m_parts.listing, std::move(reads), before, !filterInTask);
    if (changes.removed.empty() && changes.inserted.empty()) {
        bool selected = false;
        for (const auto& node : changes.updated) {
            model().refresh(node.get());
            const QModelIndex index = model().indexOf(node.get());
            selected = selected || (index.isValid() && outline()->selectionModel()->isSelected(index));
        }
        if (selected)
            m_host.selectionDidChange();
        return;
    }
    m_isApplying = true;
    const FileNodes& rows = m_parts.listing.rows();
    // Rows removed in place leave the selection with a word to the pane; a reset clears it
    // silently, and what was selected is selected again: the window hears when some of it went.
    bool selectionShrank = false;
    if (m_parts.listing.filter().isEmpty() && rows.size() == m_parts.listing.nodes().size()
        && rowsBefore + changes.inserted.size() - changes.removed.size() == rows.size()) {
        deselectRows(changes.removed);
        moveCurrentOffRows(outline()->selectionModel(), model(), changes.removed);
        model().apply(rows, changes);
    } else {
        // The model still shows the rows as they were.
        const std::vector<URL> selection = m_host.selectedURLs();
        model().reset(rows);
        m_host.select(selection, false);
        selectionShrank = m_parts.selectionFacts.count() != selection.size();
    }
    if (anchor.isValid()) {
        QScrollBar* bar = outline()->verticalScrollBar();
        bar->setValue(bar->value() + outline()->visualRect(anchor).top() - anchorDistance);
    }
    m_isApplying = false;
    if (filterInTask)
        m_host.filtering().match(m_host.filtering().currentText(), true);
    if (m_host.filterPill() && !m_parts.listing.filter().isEmpty())
        m_host.filterPill()->update(m_parts.listing.filter(), static_cast<int>(m_parts.listing.rows().size()));
    noteAppliedSelection();
    m_parts.emptyState.update();
    m_host.contentDidChange();
    if (selectionShrank)
        m_host.selectionDidChange();
}

void PaneListingApply::noteAppliedSelection()
{
    m_appliedSelection.clear();
    const BrowserPendingActions& pending = m_parts.pending;
    for (const URL& url : pending.selection || pending.rename ? m_host.selectedURLs() : std::vector<URL> {})
        m_appliedSelection.insert(URL::lexicalPath(url.path()));
}

void PaneListingApply::deselectRows(const std::vector<int>& rows)
{
    QItemSelectionModel* selection = outline() ? outline()->selectionModel() : nullptr;
    if (rows.empty() || !selection || !selection->hasSelection())
        return;
    // Selected rows about to go leave the selection as one change: removed run by run, each run
    // was announced on its own, and each announcement weighed the whole selection (a second for
    // 1,000 trashed rows of a million).
    QItemSelection going;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        going.append(QItemSelectionRange(model().index(rows[i], 0), model().index(rows[end - 1], 0)));
        i = end;
    }
    selection->select(going, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void PaneListingApply::selectPendingIfListed(const std::set<std::string>& read)
{
    if (!m_parts.pending.selection || m_parts.loading.reads().task() || m_parts.nameEditor.isEditing())
        return;
    // What is neither listed nor just read may still come with a later read.
    if (!std::ranges::all_of(*m_parts.pending.selection, [&](const URL& url) {
            return m_parts.listing.node(url) != nullptr || read.contains(PathSpelling::shortSpelling(url));
        }))
        return;
    const std::vector<URL> selection = std::move(*m_parts.pending.selection);
    m_parts.pending.selection.reset();
    m_host.select(selection, true);
    m_parts.nameEditor.beginPendingRename();
}

void PaneListingApply::loadChildren(const std::shared_ptr<FileNode>& node, std::vector<URL> selecting)
{
    QPointer<PaneListingApply> self(this);
    std::weak_ptr<FileNode> weak = node;
    m_parts.loading.loadChildren(node, m_parts.prefs.showHidden(), m_parts.applications,
                                 [self, weak, selecting = std::move(selecting)](std::vector<FileEntry> entries) {
                                     if (self)
                                         self->childrenRead(weak.lock(), selecting, entries);
                                 });
}

void PaneListingApply::childrenRead(const std::shared_ptr<FileNode>& node, const std::vector<URL>& selecting,
                                    const std::vector<FileEntry>& entries)
{
    if (!node || m_parts.listing.node(node->entry.locationKey()) != node)
        return;
    m_parts.listing.replaceChildren(node, entries, [this](FileNodes& nodes) { m_parts.ordering.sort(nodes); });
    model().childrenChanged(node);
    if (!selecting.empty() && outline()) {
        QItemSelection selection;
        for (const URL& url : selecting) {
            const auto child = m_parts.listing.node(url);
            const QModelIndex index = child ? model().indexOf(child.get()) : QModelIndex();
            if (index.isValid())
                selection.select(index, index.siblingAtColumn(model().columnCount() - 1));
        }
        if (!selection.isEmpty()) {
            const bool extend = outline()->selectionModel()->hasSelection();
            outline()->selectionModel()->select(selection, extend ? QItemSelectionModel::Select
                                                                  : QItemSelectionModel::ClearAndSelect);
        }
    }
    m_parts.nameEditor.beginPendingRename();
}

std::vector<std::size_t> PaneListingApply::listedRowsOf(const std::vector<URL>& items) const
{
    const FileNodes& rows = m_parts.listing.rows();
    const bool modelShowsRows = model().rows().size() == rows.size();
    std::vector<std::size_t> found;
    bool lookedUp = true;
    for (const URL& item : items) {
        const auto node = m_parts.listing.node(item);
        if (!node)
            continue;
        // The model knows a top row's place; the listing's rows are the model's unless a filter
        // is being matched meanwhile.
        const int row = modelShowsRows ? model().indexOf(node.get()).row() : -1;
        if (row >= 0 && std::size_t(row) < rows.size() && rows[std::size_t(row)] == node)
            found.push_back(std::size_t(row));
        else if (!node->parent.lock())
            lookedUp = false;
    }
    if (lookedUp)
        return found;
    // A top row the model does not place (rows not yet handed to it): one pass over the rows.
    std::unordered_set<const FileNode*> wanted;
    for (const URL& item : items) {
        if (const auto node = m_parts.listing.node(item))
            wanted.insert(node.get());
    }
    found.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (wanted.contains(rows[i].get()))
            found.push_back(i);
    }
    return found;
}

} // namespace vf
